/*
 * Builds the server's HTML help page: a style block, a script, then usage text and example links
 * built from the configured loopback host, the port and a MAC address. The lines are appended
 * after AppendPageHead's output, and the head is closed here. When the page loads, its script
 * swaps the configured host for the domain the browser used, and a hidden frame requests ./mac.
 */
#include <string>

#include "build_config.h"
#include "httpd/pages.h"

namespace httpd {
namespace {

// The host name goes into a JavaScript regular-expression literal: characters with a meaning
// there are escaped, so that a configured host like "127.0.0.1" matches only itself.
std::string RegexLiteralText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string HelpPageText(std::string_view title, std::int32_t port, std::string_view mac_address) {
  const std::string t(title);
  const std::string p = std::to_string(port);
  // Without an address, the example links carry kMacPlaceholder instead.
  const std::string m(mac_address.empty() ? kMacPlaceholder : mac_address);
  const std::string host = build_config::kLoopbackHost;
  const std::string site = build_config::kWebSite;

  std::string page;
  const auto line = [&page](const std::string& text) { AppendLine(page, text); };
  AppendPageHead(page, title);
  line("    <style> ");
  line("      .title{ ");
  line("        margin-bottom:8px; ");
  line("      } ");
  line("      .section{ ");
  line("        margin-top:20px; ");
  line("        margin-bottom:8px; ");
  line("      } ");
  line("      .step1{ ");
  line("        margin-left:20px; ");
  line("      } ");
  line("      .command{ ");
  line("        margin-left:114px; ");
  line("      } ");
  line("      .copyright{ ");
  line("        margin-left:300px; ");
  line("      } ");
  line("    </style>");
  line("    <script>");
  line("      function init()");
  line("      {");
  // The host appears in the usage line and in every example link, so all of them follow the domain
  // the page was loaded from.
  line("        document.body.innerHTML = document.body.innerHTML.replace(/" +
       RegexLiteralText(host) + "/g, document.domain);");
  line("      }");
  line("      function setMacAddress(MacAddress)");
  line("      {");
  line("        var example = document.getElementById(\"example\");");
  // Touches only the example block, replacing each literal MacAddress there with the value passed
  // in.
  line("        example.innerHTML = example.innerHTML.replace(/MacAddress/g, MacAddress);");
  line("      }");
  line("    </script>");
  line("  </head>");
  line("  <body onload=\"init()\">");
  line("    <div class=\"title\">" + t + "</div>");
  line("    <div class=\"copyright\"><a href=\"" + site + "\" target=\"_blank\">" + site +
       "</a></div>");
  line("    <div class=\"section\">Supported models:</div>");
  line("      <div class=\"step1\">S20</div>");
  line("    <div class=\"section\">Usage:</div>");
  line("    <div class=\"step1\">http://" + host + ":" + p + "/Command[/MacAddress]</div> ");
  line("    <div class=\"section\">Description:</div>");
  line("    <div class=\"step1\">Command - <b>scan</b>/<b>on</b>/<b>off</b></div>");
  line("    <div class=\"command\"><b>scan</b> - Scans the WiFi socket</div>");
  line("    <div class=\"command\"><b>on</b> - Turns the WiFi socket On</div>");
  line("    <div class=\"command\"><b>off</b> - Turns the WiFi socket Off</div>");
  line("    <div class=\"step1\">MacAddress - MacAddress of WiFi socket</div>");
  line("    <div class=\"section\">Example:</div>");
  line("      <div id=\"example\"> ");
  // Each link's text repeats its href, so the host replacement at load changes both.
  line("        <div class=\"step1\"><a href=\"http://" + host + ":" + p +
       "/scan\" target=\"_blank\">http://" + host + ":" + p + "/scan</a></div> ");
  line("        <div class=\"step1\"><a href=\"http://" + host + ":" + p + "/on/" + m +
       "\" target=\"_blank\">http://" + host + ":" + p + "/on/" + m + "</a></div> ");
  line("        <div class=\"step1\"><a href=\"http://" + host + ":" + p + "/off/" + m +
       "\" target=\"_blank\">http://" + host + ":" + p + "/off/" + m + "</a></div> ");
  line("      </div>");
  // The frame has zero size, so its request for ./mac, relative to this page, shows nothing.
  line("    <iframe src=\"./mac\" width=\"0\" height=\"0\" frameborder=\"0\"></iframe>");
  line("  </body>");
  line("</html>");
  return page;
}

}  // namespace httpd
