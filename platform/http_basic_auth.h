// The Authorization header as the HTTP server component reads it: only the Basic scheme is
// understood; its credentials are "user:password" in Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class HttpAuthScheme { kNone, kBasic, kOther };

struct HttpAuthorization {
  HttpAuthScheme scheme = HttpAuthScheme::kNone;
  std::string username;  // up to the first ':' of the decoded text
  std::string password;  // after it; empty when there is no ':'
};

// value: the header's value, or nothing when the request has no Authorization header. A value of
// blanks only counts as no header. The scheme name is compared in any case. Credentials that are
// not valid Base64 give an empty user and password.
HttpAuthorization ParseAuthorization(std::optional<std::string_view> value);

// Standard Base64 with '=' padding; blanks around the text are ignored. Nothing on a bad text.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace platform
