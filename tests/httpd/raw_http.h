// A plain TCP client for the HTTP tests: it sends exactly the bytes given and returns exactly
// the bytes received, so that nothing a library would add or hide gets in the way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httpd_test {

// A connected socket to 127.0.0.1; closed when it goes.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void Send(const std::string& bytes);
  // The bytes in writes of at most `piece` bytes, each sent at once (no coalescing by the
  // sender) and a short pause apart, so that the server mostly reads them one by one.
  void SendInPieces(const std::string& bytes, std::size_t piece);
  // Everything up to the server's close, or what came before the time-out.
  std::string ReceiveAll(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The answer up to the end its Content-Length gives, as curl and browsers read it, without
  // waiting for the server's close; less when the connection ends first or the time-out passes.
  std::string ReceiveAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // True when the server closed the connection (read gives end of file) within the time-out.
  bool ClosedByServer(std::chrono::milliseconds timeout);

 private:
  // What comes until `complete` holds for it, the server closes or the time-out passes.
  std::string ReceiveUntil(std::chrono::milliseconds timeout,
                           const std::function<bool(const std::string&)>& complete);

  int fd_ = -1;
};

struct RawResponse {
  std::string raw;
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Header names compare in any case.
  std::size_t CountHeader(const std::string& name) const;
  std::optional<std::string> Header(const std::string& name) const;
};

// Splits a received answer; status 0 when nothing came.
RawResponse ParseResponse(const std::string& raw);

// One request of the given bytes, answer parsed, read up to the server's close.
RawResponse Exchange(std::uint16_t port, const std::string& request);
// The same, read only up to the answer's Content-Length; the client closes at once after it.
RawResponse ExchangeToLength(std::uint16_t port, const std::string& request);
// "METHOD target HTTP/1.1" with a Host header and extra header lines (each ending in CRLF).
std::string RequestText(const std::string& method, const std::string& target,
                        const std::string& extra_headers = "", const std::string& body = "");
RawResponse Get(std::uint16_t port, const std::string& target,
                const std::string& extra_headers = "");
// "Authorization: Basic <base64 of credentials>\r\n", encoded here independently of the server.
std::string BasicAuthHeader(const std::string& credentials);

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
std::uint16_t FreePort();

}  // namespace httpd_test
