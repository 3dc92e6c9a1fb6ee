/*
 * Line helpers shared by both pages: each appended line gets its own line feed, and the head
 * opening ends with the title line, leaving the head open for the page's script.
 */
#include <string>

#include "httpd/pages.h"

namespace httpd {

void AppendLine(std::string& page, std::string_view text) {
  page += text;
  page += '\n';
}

void AppendPageHead(std::string& page, std::string_view title) {
  AppendLine(page, "<html>");
  AppendLine(page, "  <head>");
  AppendLine(page, "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />");
  AppendLine(page,
             "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1, "
             "maximum-scale=1 user-scalable=no\">");
  AppendLine(page, "    <title>" + std::string(title) + "</title> ");
}

}  // namespace httpd
