// The HTTP server component as clients see it, over real TCP connections on 127.0.0.1.
#include "platform/http_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "raw_http.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using namespace httpd_test;
using namespace std::chrono_literals;
using platform::HttpRequestInfo;
using platform::HttpResponseInfo;

// A component on a port of the system's choice whose handler each test sets.
class HttpServerTest : public ::testing::Test {
 protected:
  void StartServer(platform::HttpServerLimits limits = {}) {
    server_ = std::make_unique<platform::HttpServer>(
        0,
        [this](const HttpRequestInfo& request, HttpResponseInfo& response) {
          {
            std::lock_guard lock(mutex_);
            seen_.push_back(request);
          }
          if (handler_) handler_(request, response);
        },
        limits);
    server_->Start();
    port_ = server_->LocalPort();
  }
  void SetUp() override { StartServer(); }

  std::vector<HttpRequestInfo> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  std::function<void(const HttpRequestInfo&, HttpResponseInfo&)> handler_;
  std::unique_ptr<platform::HttpServer> server_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<HttpRequestInfo> seen_;
};

void WriteText(HttpResponseInfo& response, const std::string& text) {
  response.SetContentText(text);
  response.WriteContent();
}

void WriteOk(const HttpRequestInfo&, HttpResponseInfo& response) {
  WriteText(response, "ok");
}

void ExpectCommonHeaders(const RawResponse& response) {
  EXPECT_EQ(response.CountHeader("Connection"), 1u) << response.raw;
  EXPECT_EQ(response.Header("Connection"), "close");
  EXPECT_EQ(response.CountHeader("Server"), 0u) << response.raw;
}

TEST_F(HttpServerTest, TextAnswerCarriesStatusTypeLengthAndClose) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo& response) {
    WriteText(response, "{\"result\": false}");
  };
  const RawResponse response = Get(port_, "/scan");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.reason, "OK");
  EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(response.Header("Content-Length"), "17");
  EXPECT_EQ(response.body, "{\"result\": false}");
  ExpectCommonHeaders(response);
}

TEST_F(HttpServerTest, PathIsTargetUpToQueryNeitherDecodedNorNormalised) {
  Get(port_, "/on/7A%2D76/../x//y?x=1?z");
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].Method, "GET");
  EXPECT_EQ(Seen()[0].Path, "/on/7A%2D76/../x//y");
  EXPECT_FALSE(Seen()[0].AuthExists);
}

TEST_F(HttpServerTest, HeadGetsHeadersOfTheTextWithoutBody) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo& response) {
    WriteText(response, "hello");
  };
  const RawResponse response = Exchange(port_, RequestText("HEAD", "/on/7A-76"));
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].Method, "HEAD");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.Header("Content-Length"), "5");
  EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(response.body, "");
  ExpectCommonHeaders(response);
}

TEST_F(HttpServerTest, PostWithBodyReachesHandler) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo& response) { WriteText(response, "p"); };
  const RawResponse response = Exchange(port_, RequestText("POST", "/scan", "", "a=b"));
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].Method, "POST");
  EXPECT_EQ(response.body, "p");
}

TEST_F(HttpServerTest, OtherMethodsGetEmptyOkWithoutHandler) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo& response) { WriteText(response, "x"); };
  for (const std::string method : {"PUT", "DELETE", "OPTIONS", "PATCH", "get", "BREW"}) {
    SCOPED_TRACE(method);
    const RawResponse response = Exchange(port_, RequestText(method, "/on/7A-76", "", "body"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.Header("Content-Length"), "0");
    ExpectCommonHeaders(response);
  }
  EXPECT_TRUE(Seen().empty());
}

TEST_F(HttpServerTest, NonBasicAuthorizationClosesWithoutAnswer) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo& response) { WriteText(response, "x"); };
  for (const std::string header :
       {"Authorization: Bearer abc\r\n", "Authorization: Digest username=\"a\"\r\n",
        "Authorization: Basicx YTpi\r\n", "Authorization: YTpi\r\n"}) {
    SCOPED_TRACE(header);
    RawConnection connection(port_);
    connection.Send(RequestText("GET", "/", header));
    EXPECT_EQ(connection.ReceiveAll(), "");
  }
  EXPECT_TRUE(Seen().empty());
}

TEST_F(HttpServerTest, BasicCredentialsAreDecoded) {
  struct Case {
    std::string header;
    std::string user;
    std::string password;
  };
  const std::vector<Case> cases = {
      {BasicAuthHeader("admin:secret"), "admin", "secret"},
      {BasicAuthHeader("admin:se:cr:et"), "admin", "se:cr:et"},  // user up to the first ':'
      {BasicAuthHeader("admin:"), "admin", ""},
      {BasicAuthHeader("admin"), "admin", ""},
      {BasicAuthHeader(":pw"), "", "pw"},
      {BasicAuthHeader("u:p\n"), "u", "p\n"},
      {"Authorization: bAsIc YWRtaW46c2VjcmV0\r\n", "admin", "secret"},  // any case
      {"Authorization: Basic\r\n", "", ""},
      {"Authorization: Basic !!not-base64!!\r\n", "", ""},
  };
  for (const Case& c : cases) Get(port_, "/", c.header);
  const auto seen = Seen();
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].header);
    EXPECT_TRUE(seen[i].AuthExists);
    EXPECT_EQ(seen[i].AuthUsername, cases[i].user);
    EXPECT_EQ(seen[i].AuthPassword, cases[i].password);
  }
}

TEST_F(HttpServerTest, HandlerThatThrowsBeforeWritingGives500WithMessage) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo&) {
    throw platform::EIdCouldNotBindSocket("Could not bind socket.");
  };
  const RawResponse response = Get(port_, "/on/7A-76");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.reason, "Internal Server Error");
  EXPECT_EQ(response.body, "Could not bind socket.");
  EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  ExpectCommonHeaders(response);
}

TEST_F(HttpServerTest, MarkupInTheMessageOf500IsEscaped) {
  // The message may echo the request, as here its path.
  handler_ = [](const HttpRequestInfo& request, HttpResponseInfo&) {
    throw std::runtime_error("Bad \"" + request.Path + "\" & 'more'");
  };
  struct Case {
    std::string target;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/on/\"<b>bold</b>-\"", "Bad \"/on/\"&lt;b&gt;bold&lt;/b&gt;-\"\" &amp; 'more'"},
      {"/&amp;<", "Bad \"/&amp;amp;&lt;\" &amp; 'more'"},
      {"/plain", "Bad \"/plain\" &amp; 'more'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const RawResponse response = Get(port_, c.target);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  }
}

TEST_F(HttpServerTest, HandlerThatThrowsAfterWritingKeepsItsAnswer) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo& response) {
    WriteText(response, "done");
    throw std::runtime_error("after");
  };
  const RawResponse response = Get(port_, "/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "done");
  EXPECT_EQ(response.raw.find("after"), std::string::npos);
}

TEST_F(HttpServerTest, HandlerThatWritesNothingGivesEmptyOk) {
  const RawResponse response = Get(port_, "/scan");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(response.Header("Content-Length"), "0");
  ExpectCommonHeaders(response);
}

TEST_F(HttpServerTest, UnauthorizedStatusWithRealmCarriesOneChallenge) {
  handler_ = [](const HttpRequestInfo&, HttpResponseInfo& response) {
    response.SetAuthRealm("ZoltCtl");
    response.SetResponseNo(401);
  };
  for (const std::string method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    const RawResponse response = Exchange(port_, RequestText(method, "/"));
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.reason, "Unauthorized");
    EXPECT_EQ(response.CountHeader("WWW-Authenticate"), 1u);
    EXPECT_EQ(response.Header("WWW-Authenticate"), "Basic realm=\"ZoltCtl\"");
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    const std::string page = "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>";
    EXPECT_EQ(response.Header("Content-Length"), std::to_string(page.size()));
    EXPECT_EQ(response.body, method == "GET" ? page : "");
    ExpectCommonHeaders(response);
  }
}

// How the bytes of a request reach the server: the limits must hold for every split.
enum class Delivery { kOnePiece, kKibPieces, kByteByByte };

const char* NameOf(Delivery delivery) {
  switch (delivery) {
    case Delivery::kOnePiece:
      return "one piece";
    case Delivery::kKibPieces:
      return "1 KiB pieces";
    case Delivery::kByteByByte:
      return "single bytes";
  }
  return "?";
}

// The answer, or what came of it within the time-out.
RawResponse Deliver(std::uint16_t port, const std::string& request, Delivery delivery,
                    std::chrono::milliseconds timeout = 20s) {
  RawConnection connection(port);
  if (delivery == Delivery::kOnePiece) {
    connection.Send(request);
  } else {
    connection.SendInPieces(request, delivery == Delivery::kKibPieces ? 1024 : 1);
  }
  return ParseResponse(connection.ReceiveAll(timeout));
}

enum class HeadShape {
  kShortLines,   // many field lines of some twenty bytes
  kOneLongLine,  // the request line and a single field that takes all the rest
  kTinyLines,    // "X: y", then eight-byte lines "X-a: b"
};

const char* NameOf(HeadShape shape) {
  switch (shape) {
    case HeadShape::kShortLines:
      return "short lines";
    case HeadShape::kOneLongLine:
      return "one long line";
    case HeadShape::kTinyLines:
      return "tiny lines";
  }
  return "?";
}

// A request head of exactly `size` bytes, request line to the empty line that ends it
// inclusive: `fields` first, then the lines of the shape, then one field that pads to the size.
std::string HeadOf(HeadShape shape, std::size_t size, const std::string& method = "GET",
                   const std::string& fields = "") {
  std::string head = method + " / HTTP/1.1\r\n" + fields;
  const std::string last_field = "X-Pad: \r\n\r\n";  // with its padding, and the empty line
  if (shape == HeadShape::kTinyLines) head += "X: y\r\n";
  if (shape != HeadShape::kOneLongLine) {
    const std::string line =
        shape == HeadShape::kTinyLines ? "X-a: b\r\n" : "X-Line: 0123456789abc\r\n";
    while (head.size() + line.size() + last_field.size() <= size) head += line;
  }
  if (head.size() + last_field.size() > size) throw std::logic_error("head too small");
  head += "X-Pad: " + std::string(size - head.size() - last_field.size(), 'p') + "\r\n\r\n";
  return head;
}

TEST_F(HttpServerTest, HeadIsHeldToItsLimitHoweverItArrives) {
  handler_ = WriteOk;
  const std::size_t limit = platform::HttpServerLimits{}.max_head_bytes;
  for (const HeadShape shape :
       {HeadShape::kShortLines, HeadShape::kOneLongLine, HeadShape::kTinyLines}) {
    for (const std::size_t size : {limit, limit + 1, std::size_t{20'000}, std::size_t{200'000}}) {
      for (const Delivery delivery : {Delivery::kOnePiece, Delivery::kKibPieces}) {
        SCOPED_TRACE(testing::Message()
                     << NameOf(shape) << ", " << size << " bytes in " << NameOf(delivery));
        const std::string head = HeadOf(shape, size);
        ASSERT_EQ(head.size(), size);
        const std::size_t seen = Seen().size();
        const RawResponse response = Deliver(port_, head, delivery);
        if (size <= limit) {
          EXPECT_EQ(response.status, 200) << response.raw;
          EXPECT_EQ(response.body, "ok");
          EXPECT_EQ(Seen().size(), seen + 1);
        } else {
          EXPECT_EQ(response.status, 431) << response.raw;
          EXPECT_EQ(Seen().size(), seen);  // refused before the handler
        }
      }
    }
  }
  EXPECT_EQ(Get(port_, "/").body, "ok");
}

// A field value folded over several lines (obs-fold) is joined with one blank per fold and may
// then be at most 4,096 bytes, in a head far below its own limit.
TEST_F(HttpServerTest, FoldedFieldValueIsHeldTo4096Bytes) {
  handler_ = WriteOk;
  for (const std::size_t joined : {std::size_t{4096}, std::size_t{4097}}) {
    SCOPED_TRACE(joined);
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-F: " + std::string(2000, 'a') +
                                "\r\n " + std::string(joined - 2001, 'b') + "\r\n\r\n";
    EXPECT_EQ(Exchange(port_, request).status, joined <= 4096 ? 200 : 431);
  }
}

// "Transfer-Encoding: chunked" framing of a body, in chunks of 1000 bytes.
std::string Chunked(const std::string& body) {
  std::string framed;
  for (std::size_t at = 0; at < body.size(); at += 1000) {
    const std::string chunk = body.substr(at, 1000);
    std::ostringstream size;
    size << std::hex << chunk.size();
    framed += size.str() + "\r\n" + chunk + "\r\n";
  }
  return framed + "0\r\n\r\n";
}

TEST_F(HttpServerTest, BodyIsHeldToItsLimitHoweverItArrives) {
  handler_ = WriteOk;
  const platform::HttpServerLimits limits;
  // The head is at its own limit too, so that the two limits meet in one piece.
  for (const bool chunked : {false, true}) {
    for (const std::size_t size :
         {static_cast<std::size_t>(limits.max_body_bytes),
          static_cast<std::size_t>(limits.max_body_bytes + 1), std::size_t{256 * 1024}}) {
      for (const Delivery delivery : {Delivery::kOnePiece, Delivery::kKibPieces}) {
        SCOPED_TRACE(testing::Message() << (chunked ? "chunked " : "counted ") << size
                                        << " bytes in " << NameOf(delivery));
        const std::string body(size, 'b');
        const std::string framing = chunked ? "Transfer-Encoding: chunked\r\n"
                                            : "Content-Length: " + std::to_string(size) + "\r\n";
        const std::string request =
            HeadOf(HeadShape::kShortLines, limits.max_head_bytes, "POST", framing) +
            (chunked ? Chunked(body) : body);
        const std::size_t seen = Seen().size();
        const RawResponse response = Deliver(port_, request, delivery);
        if (size <= limits.max_body_bytes) {
          EXPECT_EQ(response.status, 200) << response.raw;
          EXPECT_EQ(response.body, "ok");
          EXPECT_EQ(Seen().size(), seen + 1);
        } else {
          EXPECT_EQ(response.status, 413) << response.raw.substr(0, 200);
          EXPECT_EQ(Seen().size(), seen);  // refused before the handler
        }
      }
    }
  }
  EXPECT_EQ(Get(port_, "/").body, "ok");
}

// The framing of a chunked body that the parser takes only when it is whole is held like a
// head, so that a client cannot grow the server's buffer with it: at most the head's size of
// bytes not yet parsed. That is a chunk-size line with its extensions and its CR LF, or the last
// chunk's line with the trailer fields and the blank line; after a data chunk, the CR LF that
// ends the data counts too.
TEST_F(HttpServerTest, ChunkedFramingIsBounded) {
  handler_ = WriteOk;
  const std::size_t limit = platform::HttpServerLimits{}.max_head_bytes;
  const std::string head = RequestText("POST", "/", "Transfer-Encoding: chunked\r\n");
  // "3;e=ee…e" and CR LF, `size` bytes in all; the chunk's data follows.
  const auto size_line = [](std::size_t size) {
    return "3;e=" + std::string(size - 6, 'e') + "\r\n";
  };
  // "0", CR LF, one trailer field "X-T: tt…t" with its CR LF and the blank line, `size` bytes.
  const auto last_chunk = [](std::size_t size) {
    return "0\r\nX-T: " + std::string(size - 12, 't') + "\r\n\r\n";
  };
  const std::string data_chunk = "3\r\nabc\r\n";
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"first chunk-size line at the limit", size_line(limit) + "abc\r\n0\r\n\r\n", 200},
      {"first chunk-size line one over", size_line(limit + 1) + "abc\r\n0\r\n\r\n", 413},
      {"later chunk-size line at the limit", data_chunk + size_line(limit - 2) + "abc\r\n0\r\n\r\n",
       200},
      {"later chunk-size line one over", data_chunk + size_line(limit - 1) + "abc\r\n0\r\n\r\n",
       413},
      {"chunk-size line far over", size_line(12'000) + "abc\r\n0\r\n\r\n", 413},
      {"chunk-size line never ended", "3;e=" + std::string(64 * limit, 'e'), 413},
      {"trailer at the limit", last_chunk(limit), 200},
      {"trailer one over", last_chunk(limit + 1), 413},
      {"trailer after data at the limit", data_chunk + last_chunk(limit - 2), 200},
      {"trailer after data one over", data_chunk + last_chunk(limit - 1), 413},
  };
  for (const Case& c : cases) {
    for (const Delivery delivery : {Delivery::kOnePiece, Delivery::kKibPieces}) {
      SCOPED_TRACE(testing::Message() << c.name << " in " << NameOf(delivery));
      const std::size_t seen = Seen().size();
      const RawResponse response = Deliver(port_, head + c.body, delivery);
      EXPECT_EQ(response.status, c.status) << response.raw.substr(0, 200);
      EXPECT_EQ(Seen().size(), seen + (c.status == 200 ? 1 : 0));
    }
  }
  EXPECT_EQ(Get(port_, "/").body, "ok");
}

// A malformed request gets 400 at once, before its handler. So does a head with a line that
// ends in a bare LF, although such a client never sends the CR LF CR LF that ends a head; a CR
// LF that arrives split between two reads is no bare LF.
TEST_F(HttpServerTest, MalformedRequestGetsBadRequestAtOnce) {
  handler_ = WriteOk;
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"not HTTP", "this is not http\r\n\r\n", 400},
      {"blank line of a bare LF", "GET / HTTP/1.1\r\nHost: x\r\n\n", 400},
      {"every line ended by a bare LF", "GET / HTTP/1.1\nHost: x\n\n", 400},
      {"a bare LF inside a field", "GET / HTTP/1.1\r\nHost: x\r\nX: a\nb\r\n\r\n", 400},
      {"lines ended by CR LF", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"a folded field", "GET / HTTP/1.1\r\nHost: x\r\nX: a\r\n b\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    for (const Delivery delivery : {Delivery::kOnePiece, Delivery::kByteByByte}) {
      SCOPED_TRACE(testing::Message() << c.name << " in " << NameOf(delivery));
      const std::size_t seen = Seen().size();
      // Well within the 10 s read time-out, which would end a request still waited for.
      const RawResponse response = Deliver(port_, c.request, delivery, 5s);
      EXPECT_EQ(response.status, c.status) << response.raw;
      EXPECT_EQ(Seen().size(), seen + (c.status == 200 ? 1 : 0));
    }
  }
}

TEST_F(HttpServerTest, SilentOrHalfSentClientsDoNotBlockOthers) {
  handler_ = WriteOk;
  RawConnection silent(port_);
  RawConnection half(port_);
  half.Send("GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(Get(port_, "/").body, "ok");
  EXPECT_EQ(Seen().size(), 1u);
}

TEST(HttpServerLimitsTest, StalledClientIsClosedAfterReadTimeout) {
  platform::HttpServerLimits limits;
  limits.read_timeout = 300ms;
  platform::HttpServer server(
      0, [](const HttpRequestInfo&, HttpResponseInfo&) {}, limits);
  server.Start();
  RawConnection silent(server.LocalPort());
  silent.Send("GET / HTTP/1.1\r\n");
  EXPECT_TRUE(silent.ClosedByServer(20s));
}

TEST(HttpServerLimitsTest, AnswerTheClientDoesNotTakeIsDroppedAfterWriteTimeout) {
  platform::HttpServerLimits limits;
  limits.write_timeout = 300ms;
  std::promise<void> written;
  platform::HttpServer server(
      0,
      [&](const HttpRequestInfo&, HttpResponseInfo& response) {
        // Far more than the socket buffers hold, for a client that reads nothing.
        WriteText(response, std::string(32 * 1024 * 1024, 'x'));
        written.set_value();
      },
      limits);
  server.Start();
  RawConnection stalled(server.LocalPort());
  stalled.Send(RequestText("GET", "/"));
  EXPECT_EQ(written.get_future().wait_for(20s), std::future_status::ready);
}

TEST(HttpServerLimitsTest, HandlersThatBlockRunAtTheSameTimeRoundAfterRound) {
  constexpr int kClients = 3;
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  platform::HttpServer server(0, [&](const HttpRequestInfo&, HttpResponseInfo& response) {
    // Each handler waits until all of its round are in their handlers at once.
    std::unique_lock lock(mutex);
    const int round = waiting / kClients;
    ++waiting;
    changed.notify_all();
    const bool together =
        changed.wait_for(lock, 10s, [&] { return waiting >= (round + 1) * kClients; });
    lock.unlock();
    WriteText(response, together ? "together" : "alone");
  });
  server.Start();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::future<RawResponse>> answers;
    for (int i = 0; i < kClients; ++i) {
      answers.push_back(
          std::async(std::launch::async, [&] { return Get(server.LocalPort(), "/"); }));
    }
    for (auto& answer : answers) EXPECT_EQ(answer.get().body, "together");
  }
}

// A started component that answers "ok", serving at most `places` connections at a time.
std::unique_ptr<platform::HttpServer> StartedOkServer(std::size_t places) {
  platform::HttpServerLimits limits;
  limits.max_connections = places;
  auto server = std::make_unique<platform::HttpServer>(0, WriteOk, limits);
  server->Start();
  return server;
}

TEST(HttpServerLimitsTest, ConnectionsOverTheCapAreRefusedWith503) {
  const auto server = StartedOkServer(2);
  const std::uint16_t port = server->LocalPort();
  {
    RawConnection first(port);
    RawConnection second(port);
    // The two silent clients hold both places, so a third one is refused.
    EXPECT_EQ(Get(port, "/").status, 503);
  }
  // The two silent clients have gone; their connections end and free their places.
  RawResponse served;
  for (int attempt = 0; attempt < 200 && served.status != 200; ++attempt) {
    served = Get(port, "/");
    if (served.status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(served.body, "ok");
}

// Keeps the calling thread, and the threads it starts meanwhile, on the one processor it runs on.
class OneProcessor {
 public:
  OneProcessor() {
    EXPECT_EQ(::sched_getaffinity(0, sizeof saved_, &saved_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~OneProcessor() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_{};
};

// A client that has seen its connection end may connect again at once, and must find the place
// of the ended connection free: with the pool one place short of full, every request of a client
// that never has two connections open is served. The client sees the end with the last byte of
// the answer when it reads up to Content-Length, as curl and browsers do, and with the server's
// close when it reads to the close. A refused request's connection is drained after its answer,
// but its client has seen the end as soon as the answer is complete.
TEST(HttpServerLimitsTest, AConnectionsPlaceIsFreeOnceItsClientSeesTheEnd) {
  // On one processor the client, woken by the end of its answer, mostly runs before the
  // connection thread goes on: a place freed only after that end is then found still taken.
  const OneProcessor one_processor;
  constexpr std::size_t kPlaces = 4;
  platform::HttpServerLimits limits;
  limits.max_connections = kPlaces;
  limits.read_timeout = 120s;  // the silent clients keep their places for the whole test
  platform::HttpServer server(0, WriteOk, limits);
  server.Start();
  const std::uint16_t port = server.LocalPort();
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (std::size_t i = 0; i + 1 < kPlaces; ++i) {
    silent.push_back(std::make_unique<RawConnection>(port));
  }

  struct Request {
    const char* name;
    std::string bytes;
    int status;
  };
  const Request requests[] = {
      {"served", RequestText("GET", "/"), 200},
      {"refused as malformed", "this is not http\r\n\r\n", 400},
  };
  struct Reading {
    const char* name;
    RawResponse (*exchange)(std::uint16_t, const std::string&);
  };
  const Reading readings[] = {
      {"read up to Content-Length", ExchangeToLength},
      {"read to the close", Exchange},
  };
  constexpr int kRequests = 1000;
  for (const Request& request : requests) {
    for (const Reading& reading : readings) {
      SCOPED_TRACE(testing::Message() << request.name << ", " << reading.name);
      int full = 0;
      for (int i = 0; i < kRequests; ++i) {
        const RawResponse answer = reading.exchange(port, request.bytes);
        if (answer.status == 503) {
          ++full;
        } else {
          EXPECT_EQ(answer.status, request.status) << answer.raw;
        }
      }
      EXPECT_EQ(full, 0) << "of " << kRequests
                         << " requests, one after the other, were told the server is full";
    }
  }
  // The silent clients still hold their places: one connection more fills the pool.
  RawConnection last(port);
  EXPECT_EQ(Get(port, "/").status, 503);
}

TEST(HttpServerLimitsTest, ARefusedConnectionStillBeingDrainedLeavesItsPlaceFree) {
  const auto server = StartedOkServer(1);
  RawConnection refused(server->LocalPort());
  refused.Send("this is not http\r\n\r\n");
  // The answer ends with the server's end of file; the client keeps its own side open, so the
  // server is still reading what it might send.
  EXPECT_EQ(ParseResponse(refused.ReceiveAll()).status, 400);
  EXPECT_EQ(Get(server->LocalPort(), "/").body, "ok");
  // The full place is still refused.
  RawConnection silent(server->LocalPort());
  EXPECT_EQ(Get(server->LocalPort(), "/").status, 503);
}

// With every connection thread taken and one place free, a new connection waits for a thread,
// and a refused request's connection, whose client has its whole answer, must not keep it
// waiting through the second of its drain: neither a drain under way when the new connection
// comes, nor one that would begin while it waits. The threads are held by two silent clients,
// a handler that has written its answer and blocks (its client has seen the end, so it holds no
// place) and the connection to be refused; the refused client reads its 400 up to
// Content-Length and keeps its socket open, so only the server can end its drain.
TEST(HttpServerLimitsTest, AConnectionWaitingForAThreadNeverWaitsOutADrain) {
  constexpr auto kDrain = 1000ms;  // how long a refused request's connection is drained
  std::promise<void> let_go;
  const std::shared_future<void> held_until = let_go.get_future().share();
  platform::HttpServerLimits limits;
  limits.max_connections = 4;
  platform::HttpServer server(
      0,
      [&](const HttpRequestInfo& request, HttpResponseInfo& response) {
        WriteText(response, request.Path);
        if (request.Path == "/hold") held_until.wait();
      },
      limits);
  server.Start();
  const std::uint16_t port = server.LocalPort();
  RawConnection silent_1(port);
  RawConnection silent_2(port);
  RawConnection held(port);
  held.Send(RequestText("GET", "/hold"));
  EXPECT_EQ(ParseResponse(held.ReceiveAnswer()).body, "/hold");

  struct Order {
    const char* name;
    bool refused_first;  // else the new connection is already waiting when the refusal comes
  };
  for (const Order order : {Order{"refused while the next one waits", false},
                            Order{"refused before the next one comes", true}}) {
    SCOPED_TRACE(order.name);
    RawConnection refused(port);  // the last thread
    const auto refuse = [&] {
      refused.Send("GET / HTTP/1.1\r\nHost: x\r\nBad Field: y\r\n\r\n");
      EXPECT_EQ(ParseResponse(refused.ReceiveAnswer()).status, 400);
    };
    if (order.refused_first) refuse();
    RawConnection next(port);
    next.Send(RequestText("GET", "/next"));
    if (!order.refused_first) {
      // Time for the listener to take the connection and start waiting for a thread.
      std::this_thread::sleep_for(200ms);
      refuse();
    }
    const auto since = std::chrono::steady_clock::now();
    EXPECT_EQ(ParseResponse(next.ReceiveAnswer()).body, "/next");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - since),
              kDrain / 2);
  }
  let_go.set_value();
}

// The descriptors this process holds open.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count - 1;  // the directory listing's own
}

bool BecomesTrueWithin(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Lowers this process's descriptor limit for its lifetime.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// Takes every descriptor left under the limit, and gives them back on request.
class DescriptorHog {
 public:
  DescriptorHog() {
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
      held_.push_back(fd);
    }
  }
  ~DescriptorHog() { GiveBack(held_.size()); }
  DescriptorHog(const DescriptorHog&) = delete;
  DescriptorHog& operator=(const DescriptorHog&) = delete;

  void GiveBack(std::size_t count) {
    for (; count > 0 && !held_.empty(); --count) {
      ::close(held_.back());
      held_.pop_back();
    }
  }

 private:
  std::vector<int> held_;
};

TEST(HttpServerDescriptorTest, ServerAnswersAgainOnceADescriptorShortageEnds) {
#ifdef ZOLTCTL_CHECKS_NEED_DESCRIPTORS
  GTEST_SKIP() << "this build's run-time checks need descriptors themselves";
#endif
  platform::HttpServer server(0, WriteOk);
  server.Start();
  const std::uint16_t port = server.LocalPort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The server meets the shortage with no descriptor left, or with one to three: enough to
  // accept a connection but perhaps not to prepare it.
  for (const std::size_t left : {0, 1, 2, 3}) {
    SCOPED_TRACE(left);
    DescriptorLimit limit(OpenDescriptors() + 64);
    {
      std::vector<int> clients;  // made before the shortage: connecting takes no descriptor
      for (int i = 0; i < 8; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
      DescriptorHog hog;
      hog.GiveBack(left);
      for (const int client : clients) {
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      }
      std::this_thread::sleep_for(300ms);  // the server accepts during the shortage
      for (const int client : clients) ::close(client);
    }
    // The clients and the shortage have gone (the limit stays low).
    RawResponse served;
    ASSERT_TRUE(BecomesTrueWithin(15s, [&] {
      RawConnection client(port);
      client.Send(RequestText("GET", "/"));
      served = ParseResponse(client.ReceiveAll(2s));
      return served.status == 200;
    })) << served.raw;
    EXPECT_EQ(served.body, "ok");
  }
}

TEST(HttpServerDescriptorTest, FinishedConnectionsReleaseTheirDescriptorsAtOnce) {
  platform::HttpServer server(0, WriteOk);
  server.Start();
  const std::size_t idle = OpenDescriptors();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(server.LocalPort(), "/").body, "ok");
  // No further connection comes to make the server tidy up.
  EXPECT_TRUE(BecomesTrueWithin(5s, [&] { return OpenDescriptors() <= idle; }))
      << OpenDescriptors() << " open, " << idle << " before";
}

TEST(HttpServerStartTest, ConnectionsQueuedBeforeStartAreServedAfterIt) {
  platform::HttpServer server(
      0, [](const HttpRequestInfo&, HttpResponseInfo& response) { WriteText(response, "late"); });
  RawConnection early(server.LocalPort());
  early.Send(RequestText("GET", "/"));
  std::this_thread::sleep_for(100ms);
  server.Start();
  EXPECT_EQ(ParseResponse(early.ReceiveAll()).body, "late");
}

TEST(HttpServerStartTest, NothingIsServedBeforeStart) {
  std::atomic<int> calls{0};
  platform::HttpServer server(0, [&](const HttpRequestInfo&, HttpResponseInfo&) { ++calls; });
  RawConnection early(server.LocalPort());
  early.Send(RequestText("GET", "/"));
  EXPECT_EQ(early.ReceiveAll(300ms), "");
  EXPECT_EQ(calls.load(), 0);
}

TEST(HttpServerBindTest, PortInUseRaisesCouldNotBindAndLeavesNothingListening) {
  // Another listener holds the port.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);

  try {
    platform::HttpServer server(port, [](const HttpRequestInfo&, HttpResponseInfo&) {});
    FAIL() << "bound a port in use";
  } catch (const platform::EIdCouldNotBindSocket& error) {
    EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
    EXPECT_EQ(error.ClassName(), "EIdCouldNotBindSocket");
  }
  ::close(holder);
  // The failed attempt holds nothing: the port binds again at once.
  platform::HttpServer again(port, [](const HttpRequestInfo&, HttpResponseInfo&) {});
  EXPECT_EQ(again.LocalPort(), port);
}

TEST(HttpServerShutdownTest, DestructionClosesOpenConnectionsPromptly) {
  auto server =
      std::make_unique<platform::HttpServer>(0, [](const HttpRequestInfo&, HttpResponseInfo&) {});
  server->Start();
  RawConnection silent(server->LocalPort());
  RawConnection half(server->LocalPort());
  half.Send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(100ms);  // both are being read now
  const auto before = std::chrono::steady_clock::now();
  server.reset();
  // Well under the 10 s read time-out: the connections were closed, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_TRUE(silent.ClosedByServer(1s));
  EXPECT_TRUE(half.ClosedByServer(1s));
}

}  // namespace
