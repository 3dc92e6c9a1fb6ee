/*
 * Builds the invisible-frame page whose script passes the known MAC address to the parent page or
 * reloads itself.
 */
#include <string>

#include "httpd/pages.h"

namespace httpd {

std::string MacPageText(std::string_view title, std::string_view mac_address) {
  // An empty address becomes the placeholder word, so the script's comparison below matches and
  // the page reloads every 2000 ms until an address is known.
  const std::string m(mac_address.empty() ? kMacPlaceholder : mac_address);

  std::string page;
  const auto line = [&page](const std::string& text) { AppendLine(page, text); };
  AppendPageHead(page, title);
  line("    <script>");
  line("      function init()");
  line("      {");
  line("        var mac = \"" + m + "\";");
  line("        if (mac == \"MacAddress\")");
  line("          setTimeout(\"document.location.reload();\", 2000);");
  line("        else");
  line("          parent.setMacAddress(\"" + m + "\");");
  line("        ");
  line("      }");
  line("    </script>");
  line("  </head>");
  line("  <body onload=\"init()\">");
  line("  </body>");
  line("</html>");
  return page;
}

}  // namespace httpd
