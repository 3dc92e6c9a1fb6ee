#include <string>

#include "httpd/pages.h"

namespace httpd {

std::string MacPageText(std::string_view title, std::string_view mac_address) {
  const std::string t(title);
  const std::string m(mac_address.empty() ? kMacPlaceholder : mac_address);

  std::string page;
  const auto line = [&page](const std::string& text) {
    page += text;
    page += '\n';
  };
  line("<html>");
  line("  <head>");
  line("    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />");
  line(
      "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1, "
      "maximum-scale=1 user-scalable=no\">");
  line("    <title>" + t + "</title> ");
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
