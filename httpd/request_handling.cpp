// OnCommandGet: credentials, routing, and the command requests with their wait for the answer.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utils.h"
#include "httpd/httpd_impl.h"

namespace httpd {
namespace {

constexpr const char* kNoAnswer = "{\"result\": false}";
constexpr const char* kInvalidMacAddress = "Invalid MacAddress!";

bool Holds(std::string_view path, std::string_view part) {
  return path.find(part) != std::string_view::npos;
}

// Timeout seconds as milliseconds: negative means no wait; the product of any 32-bit value fits
// 64 bits, and the event caps what no clock could reach.
std::uint64_t WaitMilliseconds(std::int32_t timeout) {
  if (timeout <= 0) return 0;
  return static_cast<std::uint64_t>(timeout) * 1000u;
}

}  // namespace

bool THTTPServer::Impl::CredentialsPass(const platform::HttpRequestInfo& ARequestInfo) const {
  std::lock_guard lock(auth_mutex);
  if (User.empty() && Password.empty()) return true;
  return ARequestInfo.AuthUsername == User && ARequestInfo.AuthPassword == Password;
}

void THTTPServer::Impl::OnCommandGet(const platform::HttpRequestInfo& ARequestInfo,
                                     platform::HttpResponseInfo& AResponseInfo) {
  const std::string& path = ARequestInfo.Path;
  utils::DebugLog("uri: %s", path);

  if (!CredentialsPass(ARequestInfo)) {
    SendStatus(AResponseInfo, 401);
    return;
  }
  if (!Holds(path, "/scan") && !Holds(path, "/on") && !Holds(path, "/off") &&
      !Holds(path, "/mac")) {
    SendHelpPage(AResponseInfo);
    return;
  }
  if (Holds(path, "/mac")) {
    SendMacPage(AResponseInfo);
    return;
  }
  // Set by the creator before Start and not changed after, so a copy is a consistent read.
  const TOnCommandEvent on_command = owner.OnCommand;
  if (!on_command) return;

  // One command at a time, in arrival order, with its own event and answer; pages go on
  // meanwhile. The turn lasts until "close" has been handed over.
  CommandTurn turn(commands);
  if (!turn.Granted()) return;  // the server is going away

  const std::string answer = RunCommand(turn, on_command, path);
  WriteResponse(AResponseInfo, answer.empty() ? kNoAnswer : answer);
  on_command("", "close");
}

std::string THTTPServer::Impl::RunCommand(CommandTurn& turn, const TOnCommandEvent& on_command,
                                          const std::string& path) {
  if (Holds(path, "/scan")) {
    utils::DebugLog("OnCommandGet(%s):: Timeout: %ds", path, Timeout);
    on_command("", "scan");
  } else {
    const std::string mac_address =
        utils::FieldCount(path, '/') > 2 ? utils::GetField(path, 2, '/') : std::string();
    if (mac_address.find_first_of("-:") == std::string::npos) return kInvalidMacAddress;
    utils::DebugLog("OnCommandGet(%s):: Timeout: %ds", path, Timeout);
    if (Holds(path, "/on/")) {
      on_command(mac_address, "on");
    } else if (Holds(path, "/off/")) {
      on_command(mac_address, "off");
    }
    // Also without a command (a path like /onx/...) the request waits: an answer of a worker
    // that still runs counts.
  }
  // Whatever ended the wait (the answer, the time-out, Stop), the answer is looked at next.
  return turn.TakeAnswer(WaitMilliseconds(Timeout));
}

}  // namespace httpd
