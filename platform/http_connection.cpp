#include "platform/http_connection.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <boost/asio/error.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>

#include "platform/http_handler_call.h"
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Bytes that a refused request may still have on the way: read and dropped before closing, so
// that the client sees the answer and not a reset.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kDrainTime{1000};

// A client that went away or stalled: there is nobody to tell.
bool ClientGone(const beast::error_code& error) {
  return error == http::error::end_of_stream || error == http::error::partial_message ||
         error == beast::error::timeout || error == net::error::operation_aborted ||
         error == net::error::eof || error == net::error::connection_reset;
}

// The status that tells a client what was wrong with its request.
int StatusOfReadError(const beast::error_code& error) {
  if (error == http::error::header_limit) return 431;
  if (error == http::error::body_limit || error == http::error::buffer_overflow) return 413;
  return 400;
}

using RequestParser = http::request_parser<http::string_body>;

// The answer as it goes on the wire: the status line and headers, and the body unless only the
// headers go.
std::string BytesOf(const HttpAnswer& answer, bool headers_only) {
  http::response_serializer<http::string_body> serializer(answer);
  serializer.split(headers_only);
  std::string bytes;
  beast::error_code error;
  while (!error && !(headers_only ? serializer.is_header_done() : serializer.is_done())) {
    serializer.next(error, [&](beast::error_code&, const auto& buffers) {
      for (const auto piece : beast::buffers_range_ref(buffers)) {
        bytes.append(static_cast<const char*>(piece.data()), piece.size());
      }
      serializer.consume(beast::buffer_bytes(buffers));
    });
  }
  return bytes;
}

// True when `bytes`, the first of which follows `before`, hold a line feed that does not follow a
// carriage return.
bool HasBareLineFeed(std::string_view bytes, char before) {
  for (const char byte : bytes) {
    if (byte == '\n' && before != '\r') return true;
    before = byte;
  }
  return false;
}

// Reads until the parser has the whole head, and refuses a head of more than max_head_bytes up
// to and including the empty line that ends it, however its bytes arrive. Beast's parser takes
// the complete field lines of each call and measures its own limit within that call alone, so it
// never sees a head fed to it in many calls as a whole. Here it is offered no more than what is
// left of the limit: a head that has not ended within that is too large. Body bytes that came
// with the head stay in the buffer.
//
// A head with a line that ends in a bare LF is refused as soon as that LF comes (400). Beast
// refuses such a head too, but once it has had to wait for the rest of a line it looks for
// nothing but the CR LF CR LF that ends a head, which a client that ends its lines with LF alone
// never sends.
void ReadHead(HttpSocketStream& stream, beast::flat_buffer& buffer, RequestParser& parser,
              std::size_t max_head_bytes, beast::error_code& error) {
  std::size_t head = 0;     // bytes the parser has taken
  char last_taken = '\0';   // the last of them
  std::size_t checked = 0;  // bytes at the front of the buffer looked at for a bare LF
  for (;;) {
    const std::size_t room = max_head_bytes - head;
    const std::size_t offered = std::min(buffer.size(), room);
    const std::size_t used = parser.put(net::buffer(buffer.data(), offered), error);
    if (used > 0) last_taken = static_cast<const char*>(buffer.data().data())[used - 1];
    head += used;
    buffer.consume(used);
    checked -= std::min(checked, used);
    if (parser.is_header_done() || error != http::error::need_more) return;

    const std::string_view waiting(static_cast<const char*>(buffer.data().data()), offered - used);
    if (HasBareLineFeed(waiting.substr(checked),
                        checked == 0 ? last_taken : waiting[checked - 1])) {
      error = http::error::bad_line_ending;
      return;
    }
    checked = waiting.size();
    if (offered == room) {
      error = http::error::header_limit;
      return;
    }
    // As much as Beast's own read would ask for.
    const std::size_t got =
        stream.read_some(buffer.prepare(beast::read_size(buffer, 65536)), error);
    buffer.commit(got);
    if (error) return;
  }
}

// Reads the body after the head. The parser takes a body's data as it comes, but a chunk's size
// line with its extensions, and the last chunk with the trailer fields, only once they are
// whole, and Beast sets no bound on those. They are held like a head: the bytes not yet parsed
// may be at most max_unparsed_bytes, and more is refused with 413 (buffer_overflow).
void ReadBody(HttpSocketStream& stream, beast::flat_buffer& buffer, RequestParser& parser,
              std::size_t max_unparsed_bytes, beast::error_code& error) {
  parser.eager(true);  // each put parses all it can
  // What came with the head is parsed first, so that the bound holds for what is left of it,
  // however much the head's reads brought.
  if (buffer.size() > 0 && !parser.is_done()) {
    buffer.consume(parser.put(buffer.data(), error));
    if (error == http::error::need_more) error = {};
    if (error) return;
  }
  if (buffer.size() > max_unparsed_bytes) {
    error = http::error::buffer_overflow;
    return;
  }
  buffer.max_size(max_unparsed_bytes);
  http::read(stream, buffer, parser, error);
}

}  // namespace

HttpConnection::HttpConnection(HttpSocketStream& stream, const HttpCommandHandler& handler,
                               const HttpServerLimits& limits, ReleasePlace release_place)
    : stream_(stream),
      handler_(handler),
      limits_(limits),
      release_place_(std::move(release_place)) {}

HttpConnection::Ending HttpConnection::Run() {
  beast::flat_buffer buffer;
  RequestParser parser;
  // Beast's own head limit, within one parse call, refuses nothing that ReadHead lets through.
  // Its parser has one bound of its own below that: a field value folded over several lines
  // (obs-fold), its lines joined with one blank each, holds at most 4,096 bytes, and a longer
  // one is refused as a head too large (431).
  parser.header_limit(static_cast<std::uint32_t>(limits_.max_head_bytes));
  parser.body_limit(limits_.max_body_bytes);
  beast::error_code error;
  stream_.ExpiresAfter(limits_.read_timeout);  // for the whole request
  ReadHead(stream_, buffer, parser, limits_.max_head_bytes, error);
  if (!error) ReadBody(stream_, buffer, parser, limits_.max_head_bytes, error);
  if (error) {
    if (ClientGone(error)) return Ending::kClose;
    WriteMessage(BuildStatusAnswer(StatusOfReadError(error)), false);
    return Ending::kDrainThenClose;
  }
  Respond(parser.get());
  return Ending::kClose;
}

void HttpConnection::Respond(const HttpRequest& request) {
  const bool headers_only = request.method() == http::verb::head;
  if (!ReachesHandler(request)) {
    WriteMessage(BuildAnswer(HttpResponseInfo(nullptr)), headers_only);
    return;
  }
  const std::optional<HttpRequestInfo> info = ToRequestInfo(request);
  if (!info) return;  // an authorization not understood: closed without an answer

  HttpResponseInfo response([this, headers_only](const HttpResponseInfo& ready) {
    WriteMessage(BuildAnswer(ready), headers_only);
  });
  std::optional<HttpAnswer> rest = CallHandler(handler_, *info, response);
  if (rest) WriteMessage(*rest, headers_only);
}

void HttpConnection::WriteMessage(const HttpAnswer& answer, bool headers_only) {
  const std::string bytes = BytesOf(answer, headers_only);
  // The client sees the answer end with its last byte and no earlier. The bytes before it are
  // written while the connection still counts, and the kernel holds back what they leave of a
  // segment until that byte follows. The place is freed once the socket takes the last byte at
  // once, so a client that sees the end and connects again finds it free, and the thread that
  // freed it is done within moments. A failed or timed-out write only ends the connection; the
  // handler goes on.
  const std::string_view all(bytes);
  const std::string_view last = all.substr(all.empty() ? 0 : all.size() - 1);
  beast::error_code error;
  stream_.ExpiresAfter(limits_.write_timeout);
  stream_.WriteAll(all.substr(0, all.size() - last.size()), true, error);
  if (!error) stream_.WaitWritable(error);
  release_place_();
  if (!error) stream_.WriteAll(last, false, error);
}

void HttpConnection::DrainRefused() noexcept {
  std::array<char, 4096> sink;
  std::size_t drained = 0;
  stream_.ExpiresAfter(kDrainTime);
  while (drained < kDrainBytes) {
    beast::error_code error;
    drained += stream_.read_some(net::buffer(sink), error);
    if (error) break;
  }
}

void RefuseConnection(int socket) noexcept {
  try {
    const std::string bytes = BytesOf(BuildStatusAnswer(503), false);
    // The answer is small enough for the socket's send buffer: one attempt, never a wait.
    ::send(socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } catch (...) {
    // No memory for the answer: the connection is only closed.
  }
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

}  // namespace platform
