// The two HTML pages of the control server, as pure functions of what they show. Every line
// ends with one line feed, the last one too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace httpd {

// The word that stands for a MAC address not known yet, on both pages and in their scripts.
inline constexpr std::string_view kMacPlaceholder = "MacAddress";

// The usage page (57 lines): title, the port listened on in its addresses, and the MAC address in
// its example links (the placeholder when mac_address is empty).
std::string HelpPageText(std::string_view title, std::int32_t port, std::string_view mac_address);

// The page that the usage page loads in its invisible frame (20 lines): it hands the MAC address
// to the usage page, or reloads itself every 2 s while none is known (mac_address empty).
std::string MacPageText(std::string_view title, std::string_view mac_address);

// Appends one line and its line feed.
void AppendLine(std::string& page, std::string_view text);
// The first five lines both pages share: the document and head openings, the character set and
// viewport, and the title.
void AppendPageHead(std::string& page, std::string_view title);

}  // namespace httpd
