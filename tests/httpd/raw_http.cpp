/*
 * Opens TCP connections to the loopback address and speaks HTTP/1.1 over them byte for byte.
 * RequestText builds a request, and RawConnection sends it. The reply is collected until the
 * server closes, a Content-Length is reached or a deadline passes, and ParseResponse splits it
 * into status, reason, headers and body. Exchange, ExchangeToLength and Get chain these steps,
 * using one fresh connection per request. Header lookups ignore case, BasicAuthHeader encodes
 * credentials without the server's help, and FreePort finds an unused port.
 */
#include "raw_http.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace httpd_test {
namespace {

// Port and address are converted to network byte order, so the same value works on any host;
// FreePort reuses this with the address changed to INADDR_ANY.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Lowers ASCII letters only (adding 32 turns 'A' into 'a'); all other bytes pass unchanged, so
// header names compare case-blind without depending on a locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  const sockaddr_in address = Loopback(port);
  // The descriptor is closed before throwing, because a constructor that throws never runs the
  // destructor.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void RawConnection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a connection the server already closed return an error instead
    // of raising SIGPIPE, which would end the whole test process; the remaining bytes are then
    // dropped.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early (an oversized request)
    sent += static_cast<std::size_t>(n);
  }
}

void RawConnection::SendInPieces(const std::string& bytes, std::size_t piece) {
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
    Send(bytes.substr(at, piece));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::string RawConnection::ReceiveAll(std::chrono::milliseconds timeout) {
  // A predicate that never holds means only the server's close, an error or the deadline ends the
  // read.
  return ReceiveUntil(timeout, [](const std::string&) { return false; });
}

std::string RawConnection::ReceiveAnswer(std::chrono::milliseconds timeout) {
  return ReceiveUntil(timeout, [](const std::string& received) {
    const auto head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    const std::optional<std::string> length =
        ParseResponse(received.substr(0, head_end + 4)).Header("Content-Length");
    // The test re-parses the head on every chunk received. For example, with the blank line found
    // at offset 100 and "Content-Length: 57", it holds once 161 bytes are in; without that header,
    // the head alone is enough.
    return received.size() >= head_end + 4 + (length ? std::stoul(*length) : 0);
  });
}

std::string RawConnection::ReceiveUntil(std::chrono::milliseconds timeout,
                                        const std::function<bool(const std::string&)>& complete) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (!complete(received)) {
    // The remaining time is recomputed on each pass, so many small reads still share one deadline.
    // Truncation to milliseconds makes a sub-millisecond remainder count as used up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Zero means the peer closed, and a negative value means an error; either ends the read with
    // what has come so far.
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

bool RawConnection::ClosedByServer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    // A poll time-out means the connection stayed open for the whole wait, so the result is false.
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Data that arrives is read and dropped, and waiting goes on; only end of file or a read error
    // counts as closed.
    if (n <= 0) return true;
  }
}

std::size_t RawResponse::CountHeader(const std::string& name) const {
  std::size_t count = 0;
  for (const auto& [key, value] : headers) count += Lower(key) == Lower(name) ? 1 : 0;
  return count;
}

std::optional<std::string> RawResponse::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (Lower(key) == Lower(name)) return value;
  }
  return std::nullopt;
}

RawResponse ParseResponse(const std::string& raw) {
  RawResponse response;
  response.raw = raw;
  const auto head_end = raw.find("\r\n\r\n");
  // Without the blank line ending the head, only raw is set and status stays 0.
  if (head_end == std::string::npos) return response;
  const std::string head = raw.substr(0, head_end);
  response.body = raw.substr(head_end + 4);
  std::size_t line_start = 0;
  bool first = true;
  // Each line ends at a CRLF or at the head's end, after which line_start passes the size and the
  // loop stops.
  while (line_start <= head.size()) {
    auto line_end = head.find("\r\n", line_start);
    if (line_end == std::string::npos) line_end = head.size();
    const std::string line = head.substr(line_start, line_end - line_start);
    if (first) {
      // "HTTP/1.1 200 OK"
      const auto space = line.find(' ');
      if (space != std::string::npos) {
        // Takes the three characters after the first space. For "HTTP/1.1 200 OK", the space is at
        // 8, giving "200"; the reason starts at 13, past the code and one more space, giving "OK".
        response.status = std::stoi(line.substr(space + 1, 3));
        if (line.size() > space + 5) response.reason = line.substr(space + 5);
      }
      first = false;
    } else {
      const auto colon = line.find(':');
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A line without a colon keeps the whole line as its name with an empty value, since substr
      // up to npos takes everything.
      response.headers.emplace_back(line.substr(0, colon), value);
    }
    line_start = line_end + 2;
  }
  return response;
}

RawResponse Exchange(std::uint16_t port, const std::string& request) {
  RawConnection connection(port);
  connection.Send(request);
  return ParseResponse(connection.ReceiveAll());
}

RawResponse ExchangeToLength(std::uint16_t port, const std::string& request) {
  RawConnection connection(port);
  connection.Send(request);
  return ParseResponse(connection.ReceiveAnswer());
}

std::string RequestText(const std::string& method, const std::string& target,
                        const std::string& extra_headers, const std::string& body) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

RawResponse Get(std::uint16_t port, const std::string& target, const std::string& extra_headers) {
  return Exchange(port, RequestText("GET", target, extra_headers));
}

std::string BasicAuthHeader(const std::string& credentials) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(credentials[k]); };
  // Each full group of three bytes becomes four characters of 6 bits each, taken from bit 18 down
  // to bit 0.
  for (; i + 2 < credentials.size(); i += 3) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) encoded += kAlphabet[(v >> shift) & 63];
  }
  if (credentials.size() - i == 1) {
    const unsigned v = byte(i) << 16;
    encoded += kAlphabet[(v >> 18) & 63];
    encoded += kAlphabet[(v >> 12) & 63];
    encoded += "==";
  } else if (credentials.size() - i == 2) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    encoded += kAlphabet[(v >> 18) & 63];
    encoded += kAlphabet[(v >> 12) & 63];
    encoded += kAlphabet[(v >> 6) & 63];
    encoded += '=';
  }
  return "Authorization: Basic " + encoded + "\r\n";
}

std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  // Binding to port 0 lets the system choose a port, and getsockname reads back the choice;
  // closing the socket at once leaves the port unused.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace httpd_test
