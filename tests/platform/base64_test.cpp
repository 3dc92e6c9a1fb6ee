// The Base64 decoding of Basic credentials: what it accepts and what it refuses.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http_basic_auth.h"

namespace {

struct Base64Case {
  std::string text;
  std::optional<std::string> decoded;  // nothing: refused
};

TEST(DecodeBase64, Table) {
  const std::vector<Base64Case> cases = {
      // Accepted, with full padding or none at all.
      {"", ""},
      {"YQ==", "a"},
      {"YQ", "a"},
      {"YWI=", "ab"},
      {"YWI", "ab"},
      {"YWJj", "abc"},
      {"YWRtaW46dHVsaXA=", "admin:tulip"},
      {" \tYQ== \t", "a"},  // blanks and tabs around are ignored
      {"  ", ""},
      {"AA==", std::string(1, '\0')},
      {"+/+/", "\xFB\xFF\xBF"},
      {"YR==", "a"},  // bits below the last whole byte are dropped unread
      // Wrong padding.
      {"YQ=", std::nullopt},       // padded, but not to a multiple of four
      {"YWJjZA=", std::nullopt},   // likewise, one group further
      {"YQ===", std::nullopt},     // three '='
      {"YQ======", std::nullopt},  // six '=', though the length is a multiple of four
      {"====", std::nullopt},      // padding alone
      {"Y===", std::nullopt},
      {"Y", std::nullopt},  // one character holds less than a byte
      {"YWJjZ", std::nullopt},
      {"Y=Q=", std::nullopt},  // '=' inside the text
      {"YQ==YQ==", std::nullopt},
      // Bytes outside the alphabet.
      {"YQ-_", std::nullopt},  // the URL-safe alphabet is not this one
      {"YW I=", std::nullopt},
      {"YQ==\n", std::nullopt},
      {"YQ\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DecodeBase64(c.text), c.decoded) << c.text;
}

}  // namespace
