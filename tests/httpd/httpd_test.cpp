// THTTPServer over real HTTP connections: credentials, routing, commands and the hand-over of
// their answers.
#include "httpd/httpd.h"

#include <chrono>
#include <climits>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "command_server_fixture.h"
#include "platform/exception.h"

namespace {
using namespace httpd_test;
using namespace std::chrono_literals;

// The body a command request gets when no answer is handed over before its wait ends; it is also
// what a timeout of zero or less gives at once.
const std::string kFalse = "{\"result\": false}";
const std::string kTrue = "{\"result\": true}";
// The body for an on or off request whose address field fails the check; no on or off call is
// made, but the trailing close still is.
const std::string kInvalid = "Invalid MacAddress!";
const std::string kMac = "7A-76-19-0B-94-28";
// An empty address with "close": the expectations show it follows each command that finishes its
// wait, including a path with "on" that runs no command. It does not follow when the handler
// throws.
const Call kClose{"", "close"};

// The help page is what every path that is neither a command nor a MAC-page path gets. It is
// recognised by status 200 and the example div, not by the whole body.
bool IsHelpPage(const RawResponse& response) {
  return response.status == 200 && response.body.find("<div id=\"example\">") != std::string::npos;
}
bool IsMacPage(const RawResponse& response) {
  return response.status == 200 && response.body.find("parent.setMacAddress") != std::string::npos;
}

// ---- Credentials ----

TEST_F(CommandServerTest, WithoutCredentialsEveryRequestPasses) {
  // Timeout 0 makes the /scan request answer kFalse at once. Without SetAuth, any Authorization
  // header passes, even one with made-up credentials.
  StartServer(0);
  EXPECT_TRUE(IsHelpPage(Get(port_, "/")));
  EXPECT_TRUE(IsHelpPage(Get(port_, "/", BasicAuthHeader("any:thing"))));
  EXPECT_EQ(Get(port_, "/scan", BasicAuthHeader("x:y")).body, kFalse);
}

TEST_F(CommandServerTest, CredentialsMustMatchExactly) {
  StartServer(0);
  server_->SetAuth("admin", "secret");
  struct Case {
    std::string target;
    std::string header;
    int status;
  };
  // Each refused header differs from "admin:secret" in one point: it is missing, has a wrong or
  // differently cased user or password, has a trailing space, or has no colon. The targets cover
  // the help page, the MAC page and both kinds of command.
  const std::vector<Case> refused = {
      {"/", "", 401},
      {"/", BasicAuthHeader("admin:wrong"), 401},
      {"/", BasicAuthHeader("wrong:secret"), 401},
      {"/", BasicAuthHeader("Admin:secret"), 401},
      {"/", BasicAuthHeader("admin:Secret"), 401},
      {"/", BasicAuthHeader("admin:secret "), 401},
      {"/", BasicAuthHeader("admin"), 401},
      {"/mac", "", 401},
      {"/scan", BasicAuthHeader("admin:wrong"), 401},
      {"/on/" + kMac, "", 401},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.target + " " + c.header);
    const RawResponse response = Get(port_, c.target, c.header);
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.CountHeader("WWW-Authenticate"), 1u);
    // Every refusal carries exactly one challenge with the fixed realm, which the loop checks case
    // by case.
    EXPECT_EQ(response.Header("WWW-Authenticate"), "Basic realm=\"ZoltCtl\"");
    EXPECT_EQ(response.body, "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
  }
  // No refused request reaches the command handler, not even its close.
  EXPECT_TRUE(Calls().empty());

  const std::string right = BasicAuthHeader("admin:secret");
  EXPECT_TRUE(IsHelpPage(Get(port_, "/", right)));
  EXPECT_TRUE(IsMacPage(Get(port_, "/mac", right)));
  EXPECT_EQ(Get(port_, "/scan", right).body, kFalse);
  // Only /scan reaches the handler. The help and MAC pages add no calls, so the list is the scan
  // and its close.
  EXPECT_EQ(Calls(), (std::vector<Call>{{"", "scan"}, kClose}));
}

TEST_F(CommandServerTest, UserWithEmptyPassword) {
  StartServer(0);
  server_->SetAuth("admin", "");
  // An empty password is still compared: "admin:" passes, while a request with no header is
  // refused.
  EXPECT_EQ(Get(port_, "/", BasicAuthHeader("admin:")).status, 200);
  EXPECT_EQ(Get(port_, "/", BasicAuthHeader("admin:x")).status, 401);
  EXPECT_EQ(Get(port_, "/").status, 401);
}

TEST_F(CommandServerTest, PasswordEndingInLineFeed) {
  // What an -a value without a colon gives: the password is the value and a line feed.
  StartServer(0);
  server_->SetAuth("admin", "admin\n");
  // The line feed is part of the compared password, so the value without it is refused.
  EXPECT_EQ(Get(port_, "/", BasicAuthHeader("admin:admin\n")).status, 200);
  EXPECT_EQ(Get(port_, "/", BasicAuthHeader("admin:admin")).status, 401);
}

TEST_F(CommandServerTest, CredentialsAreInPlaceBeforeTheFirstRequestIsServed) {
  // The server is made and bound but not started, so the early request can be sent before any
  // credentials exist.
  MakeServer(0);
  RawConnection early(port_);
  early.Send(RequestText("GET", "/"));
  // The sleep lets the request arrive before SetAuth. The 401 then shows that the check uses the
  // credentials set before Start, not those present when the connection was made.
  std::this_thread::sleep_for(100ms);
  server_->SetAuth("admin", "secret");
  server_->Start();
  EXPECT_EQ(ParseResponse(early.ReceiveAll()).status, 401);
}

// ---- Routing ----

TEST_F(CommandServerTest, RoutingByPath) {
  StartServer(0);
  enum Kind { kHelp, kMacPage, kCommand };
  struct Case {
    std::string target;
    Kind kind;
    std::string answer;       // for commands
    std::vector<Call> calls;  // for commands
  };
  // These cases show the routing order. A path with "mac" anywhere gets the MAC page, even after
  // "scan" or inside "macaddress". Next comes "scan", and then on or off with the second field
  // taken as the address. The query is ignored, and percent escapes are not decoded. "7A-76"
  // passes the check, but "7A7619" does not. A path like "/onx/" contains "on" but runs no
  // command, yet still waits and closes.
  const std::vector<Case> cases = {
      {"/", kHelp, "", {}},
      {"/favicon.ico", kHelp, "", {}},
      {"/index.html?scan=/on", kHelp, "", {}},
      {"/mac", kMacPage, "", {}},
      {"/macaddress", kMacPage, "", {}},
      {"/x/mac/on", kMacPage, "", {}},
      {"/scan/mac", kMacPage, "", {}},
      {"/scan/on/" + kMac, kCommand, kFalse, {{"", "scan"}, kClose}},
      {"/on/" + kMac + "?x=1", kCommand, kFalse, {{kMac, "on"}, kClose}},
      {"/off/7a:76:19:0b:94:28/", kCommand, kFalse, {{"7a:76:19:0b:94:28", "off"}, kClose}},
      {"/off/" + kMac + "/extra", kCommand, kFalse, {{kMac, "off"}, kClose}},
      {"/on/7A-76", kCommand, kFalse, {{"7A-76", "on"}, kClose}},
      {"/off/on/" + kMac, kCommand, kInvalid, {kClose}},  // field 2 is "on"
      {"/on/7A%2D76%2D19%2D0B%2D94%2D28", kCommand, kInvalid, {kClose}},
      {"/on", kCommand, kInvalid, {kClose}},
      {"/on/", kCommand, kInvalid, {kClose}},
      {"/online", kCommand, kInvalid, {kClose}},
      {"/office", kCommand, kInvalid, {kClose}},
      {"/off/7A7619", kCommand, kInvalid, {kClose}},
      {"/onx/" + kMac, kCommand, kFalse, {kClose}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::size_t before = Calls().size();
    const RawResponse response = Get(port_, c.target);
    std::vector<Call> calls = Calls();
    // Calls accumulate over the whole loop, so the calls made before this request are cut off and
    // only its own are compared.
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    switch (c.kind) {
      case kHelp:
        EXPECT_TRUE(IsHelpPage(response)) << response.raw;
        EXPECT_TRUE(calls.empty());
        break;
      case kMacPage:
        EXPECT_TRUE(IsMacPage(response)) << response.raw;
        EXPECT_TRUE(calls.empty());
        break;
      case kCommand: {
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.answer);
        EXPECT_EQ(calls, c.calls);
        break;
      }
    }
  }
}

TEST_F(CommandServerTest, PathWithOnButNoCommandWaitsTheWholeTimeout) {
  // A timeout of 1 second. "/onx/" runs no command but still waits the full second. The 950 ms
  // bound leaves room for clock rounding.
  StartServer(1);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(port_, "/onx/" + kMac).body, kFalse);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 950ms);
  EXPECT_EQ(Calls(), std::vector<Call>{kClose});
}

TEST_F(CommandServerTest, PathWithOnButNoCommandTakesAnAnswerOfARunningWorker) {
  StartServer(10);
  // An answer handed over 200 ms into the 10-second wait is written, even though no command was
  // run for this path.
  AnswerLater(kTrue, 200ms);
  EXPECT_EQ(Get(port_, "/onx/" + kMac).body, kTrue);
}

// ---- The wait for the answer ----

TEST_F(CommandServerTest, AnswerHandedOverDuringTheWaitIsWritten) {
  StartServer(10);
  // The handler only schedules the answer, so it arrives 100 ms into the wait and not inside the
  // call.
  OnCommandDoes([this](const std::string&, const std::string& command) {
    if (command == "on") AnswerLater(kTrue, 100ms);
  });
  EXPECT_EQ(Get(port_, "/on/" + kMac).body, kTrue);
  EXPECT_EQ(Calls(), (std::vector<Call>{{kMac, "on"}, kClose}));
}

TEST_F(CommandServerTest, TimeoutZeroOrNegativeDoesNotWait) {
  // For 0, -1 and INT_MIN the request does not wait, so the answer due 500 ms later is not
  // delivered. TearDown and the reset handler give each timeout a fresh server.
  for (const std::int32_t timeout : {0, -1, INT_MIN}) {
    SCOPED_TRACE(timeout);
    StartServer(timeout);
    OnCommandDoes([this](const std::string&, const std::string& command) {
      if (command == "scan") AnswerLater(kTrue, 500ms);
    });
    EXPECT_EQ(Get(port_, "/scan").body, kFalse);
    TearDown();
    OnCommandDoes(nullptr);
  }
}

TEST_F(CommandServerTest, HugeTimeoutWaitsWithoutOverflow) {
  // INT_MAX seconds in milliseconds needs more than 32 bits; a wrapped count would end the wait
  // at once or wait nothing.
  for (const std::int32_t timeout : {4294968, INT_MAX}) {
    SCOPED_TRACE(timeout);
    StartServer(timeout);
    OnCommandDoes([this](const std::string&, const std::string& command) {
      if (command == "scan") AnswerLater(kTrue, 300ms);
    });
    EXPECT_EQ(Get(port_, "/scan").body, kTrue);
    TearDown();
    OnCommandDoes(nullptr);
  }
}

TEST_F(CommandServerTest, HeadRunsTheCommandAndGetsHeadersOnly) {
  StartServer(10);
  OnCommandDoes([this](const std::string&, const std::string& command) {
    // The answer is handed over inside the handler call, before the wait begins, and is still
    // taken.
    if (command == "on") server_->SetResponse(kTrue);
  });
  const RawResponse response = Exchange(port_, RequestText("HEAD", "/on/" + kMac));
  EXPECT_EQ(response.status, 200);
  // A HEAD request runs the command, and the Content-Length is that of the answer it would have
  // written: 16 bytes for kTrue.
  EXPECT_EQ(response.Header("Content-Length"), std::to_string(kTrue.size()));
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(Calls(), (std::vector<Call>{{kMac, "on"}, kClose}));
}

TEST_F(CommandServerTest, UnassignedHandlerGivesEmptyAnswerForCommands) {
  // With no handler assigned, command paths answer 200 with an empty body, and even an invalid
  // address gets no kInvalid. Pages and the credential check work as usual.
  StartServer(10, /*assign_handler=*/false);
  for (const std::string& target :
       std::vector<std::string>{"/scan", "/on/" + kMac, "/off/7A7619"}) {
    SCOPED_TRACE(target);
    const RawResponse response = Get(port_, target);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
  }
  EXPECT_TRUE(IsHelpPage(Get(port_, "/")));
  EXPECT_TRUE(IsMacPage(Get(port_, "/mac")));
  server_->SetAuth("a", "b");
  EXPECT_EQ(Get(port_, "/scan").status, 401);
}

TEST_F(CommandServerTest, HandlerFailureGives500AndNoClose) {
  StartServer(1);
  OnCommandDoes([](const std::string&, const std::string& command) {
    // The handler throws only for "on", so the close after it is never reached.
    if (command == "on") throw platform::EConvertError("\"7G\" is an invalid integer");
  });
  const RawResponse response = Get(port_, "/on/7G-76-19-0B-94-28");
  EXPECT_EQ(response.status, 500);
  // The exception's message becomes the body of the 500 answer.
  EXPECT_EQ(response.body, "\"7G\" is an invalid integer");
  EXPECT_EQ(Calls(), (std::vector<Call>{{"7G-76-19-0B-94-28", "on"}}));
  // The failed command gave its turn back: the next one runs.
  OnCommandDoes(nullptr);
  EXPECT_EQ(Get(port_, "/off/" + kMac).body, kFalse);
}

TEST_F(CommandServerTest, StopWakesAWaitingCommand) {
  StartServer(60);
  // A 60-second wait; WaitForCalls confirms that the scan has run, and the sleep lets the request
  // enter its wait before Stop.
  auto answer = std::async(std::launch::async, [this] { return Get(port_, "/scan").body; });
  ASSERT_TRUE(WaitForCalls(1));
  std::this_thread::sleep_for(100ms);
  server_->Stop();
  // The 20-second limit stays far below the timeout, so a ready future shows that Stop ended the
  // wait, and the body shows kFalse was written.
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(answer.get(), kFalse);
}

// ---- Hand-over of answers ----

TEST_F(CommandServerTest, AnswerStoredBeforeAnyCommandIsNeverDelivered) {
  StartServer(1);
  // An answer stored when no command is waiting is dropped, so the later scan waits its second and
  // gets kFalse.
  server_->SetResponse("{\"result\": true, \"ip\": \"192.168.1.5\"}");  // the start-up scan
  EXPECT_EQ(Get(port_, "/scan").body, kFalse);
}

TEST_F(CommandServerTest, TwoCommandsInARowNeverSeeEachOthersAnswer) {
  StartServer(1);
  OnCommandDoes([this](const std::string&, const std::string& command) {
    if (command == "on") server_->SetResponse("first");
  });
  EXPECT_EQ(Get(port_, "/on/" + kMac).body, "first");
  // The off command's handler stores nothing. It waits its full second and never sees "first".
  EXPECT_EQ(Get(port_, "/off/" + kMac).body, kFalse);
}

TEST_F(CommandServerTest, LateAnswerStaysOutOfTheNextCommand) {
  StartServer(1);
  EXPECT_EQ(Get(port_, "/on/" + kMac).body, kFalse);
  // An answer stored after the wait has ended is dropped. Neither the next command, nor a page
  // request, nor the scan after them gets it.
  server_->SetResponse("late");  // after the wait has ended
  EXPECT_EQ(Get(port_, "/off/" + kMac).body, kFalse);
  server_->SetResponse("late again");
  EXPECT_TRUE(IsHelpPage(Get(port_, "/")));
  EXPECT_EQ(Get(port_, "/scan").body, kFalse);
}

TEST_F(CommandServerTest, LateAnswerWhileTheNextCommandWaitsForItsTurnIsNobodys) {
  StartServer(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  OnCommandDoes([this, released](const std::string& mac, const std::string& command) {
    if (command == "on") server_->SetResponse("first");
    // Two calls, on and its close, mean the first command is inside its close. The handler holds
    // it there until release.
    if (command == "close" && mac.empty() && Calls().size() == 2) released.wait_for(20s);
  });
  auto first = std::async(std::launch::async, [this] { return Get(port_, "/on/" + kMac).body; });
  ASSERT_TRUE(WaitForCalls(2));  // the first command is in its "close"
  auto second = std::async(std::launch::async, [this] { return Get(port_, "/off/" + kMac).body; });
  std::this_thread::sleep_for(300ms);  // the second request waits for its turn
  // "late" arrives while the first command is closing and the second is still queued. Neither
  // takes it: the first keeps "first", and the second times out with kFalse.
  server_->SetResponse("late");        // e.g. the first command's worker while it is ended
  release.set_value();
  EXPECT_EQ(first.get(), "first");
  EXPECT_EQ(second.get(), kFalse);
}

TEST_F(CommandServerTest, CloseIsHandedOverWhenTheClientHasGone) {
  StartServer(1);
  {
    RawConnection gone(port_);
    gone.Send(RequestText("GET", "/scan"));
  }  // the client leaves before the answer
  // WaitForCalls(2) shows that the scan and its close are both still made without a client.
  ASSERT_TRUE(WaitForCalls(2));
  EXPECT_EQ(Calls(), (std::vector<Call>{{"", "scan"}, kClose}));
}

TEST_F(CommandServerTest, PageRequestDuringACommandKeepsItsAnswer) {
  StartServer(10);
  std::promise<void> page_served;
  auto page_done = page_served.get_future();
  OnCommandDoes([&](const std::string&, const std::string& command) {
    if (command != "scan") return;
    // The stored answer stays unread while the handler blocks. The three page requests below must
    // not take or clear it.
    server_->SetResponse("mine");  // handed over; the command has not read it yet
    page_done.wait_for(20s);
  });
  auto answer = std::async(std::launch::async, [this] { return Get(port_, "/scan").body; });
  ASSERT_TRUE(WaitForCalls(1));
  EXPECT_TRUE(IsHelpPage(Get(port_, "/")));
  EXPECT_TRUE(IsMacPage(Get(port_, "/mac")));
  // Without SetAuth, an unknown path with arbitrary credentials still gets a 200 page.
  EXPECT_EQ(Get(port_, "/x", BasicAuthHeader("a:b")).status, 200);
  page_served.set_value();
  EXPECT_EQ(answer.get(), "mine");
}

TEST_F(CommandServerTest, ConcurrentCommandsRunOneAfterTheOtherInArrivalOrder) {
  StartServer(10);
  std::promise<void> release;
  auto released = release.get_future().share();
  OnCommandDoes([this, released](const std::string& mac, const std::string& command) {
    if (command == "close") return;
    // Only AA-01 blocks, so the other two can only be held back by the server's ordering. The 300
    // ms sleeps fix their arrival order.
    if (mac == "AA-01") released.wait_for(20s);  // the first one holds the line
    server_->SetResponse("answer " + mac);
  });
  auto first = std::async(std::launch::async, [this] { return Get(port_, "/on/AA-01").body; });
  ASSERT_TRUE(WaitForCalls(1));
  auto second = std::async(std::launch::async, [this] { return Get(port_, "/off/AA-02").body; });
  std::this_thread::sleep_for(300ms);
  auto third = std::async(std::launch::async, [this] { return Get(port_, "/on/AA-03").body; });
  std::this_thread::sleep_for(300ms);
  // One call shows that the second and third requests are queued and not yet in the handler.
  EXPECT_EQ(Calls().size(), 1u);  // the others wait for their turn
  release.set_value();
  EXPECT_EQ(first.get(), "answer AA-01");
  EXPECT_EQ(second.get(), "answer AA-02");
  EXPECT_EQ(third.get(), "answer AA-03");
  EXPECT_EQ(Calls(),
            (std::vector<Call>{
                {"AA-01", "on"}, kClose, {"AA-02", "off"}, kClose, {"AA-03", "on"}, kClose}));
}

TEST_F(CommandServerTest, DestructionEndsWaitingAndQueuedCommands) {
  StartServer(60);
  auto waiting = std::async(std::launch::async, [this] { return Get(port_, "/scan"); });
  ASSERT_TRUE(WaitForCalls(1));
  auto queued = std::async(std::launch::async, [this] { return Get(port_, "/on/" + kMac); });
  // The sleep lets the on request queue behind the waiting scan before the server is destroyed.
  std::this_thread::sleep_for(200ms);
  const auto before = std::chrono::steady_clock::now();
  server_.reset();
  // Destruction must end both within 10 seconds, not the 60-second timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(queued.wait_for(5s), std::future_status::ready);
  // The queued command never ran.
  for (const Call& call : Calls()) EXPECT_NE(call.second, "on");
}

// ---- MAC address ----

TEST_F(CommandServerTest, MacAddressReadsWholeWhileReplaced) {
  StartServer(0);
  EXPECT_EQ(server_->MacAddress(), "");
  const std::vector<std::string> macs = {"7A-76-19-0B-94-28", "01-02-03-04-05-06"};
  std::atomic<bool> done{false};
  // The writer swaps between the two addresses as fast as it can while the pages are read.
  std::thread writer([&] {
    for (int i = 0; !done; ++i) server_->SetMacAddress(macs[static_cast<std::size_t>(i) % 2]);
  });
  for (int i = 0; i < 30; ++i) {
    const std::string body = Get(port_, "/mac").body;
    const bool whole = body.find("var mac = \"" + macs[0] + "\";") != std::string::npos ||
                       body.find("var mac = \"" + macs[1] + "\";") != std::string::npos ||
                       body.find("var mac = \"MacAddress\";") != std::string::npos;
    EXPECT_TRUE(whole) << body;
  }
  done = true;
  writer.join();
  // After the writer stops, MacAddress returns one of the two whole values.
  EXPECT_TRUE(server_->MacAddress() == macs[0] || server_->MacAddress() == macs[1]);
}

// ---- Port ----

TEST(THTTPServerPortTest, PortAboveSixteenBitsListensOnItsLowBits) {
  // Port keeps the configured value, which is 65536 above the port actually bound, and the server
  // answers on that low port.
  auto server = CreateOnFreePort(3, 65536);
  const std::uint16_t port = server->BoundPort();
  EXPECT_EQ(server->Port(), 65536 + port);
  EXPECT_EQ(server->Timeout(), 3);
  server->Start();
  EXPECT_EQ(Get(port, "/favicon.ico").status, 200);
}

TEST(THTTPServerPortTest, Port65616ListensOn80) {
  // Only where port 80 can be had (as root, and nothing else listening there).
  std::unique_ptr<httpd::THTTPServer> server;
  try {
    // 65616 - 65536 = 80. Binding fails here without the right to use port 80 or when it is taken.
    server = httpd::THTTPServer::Create(65616, 0);
  } catch (const platform::EIdCouldNotBindSocket&) {
    GTEST_SKIP() << "port 80 is in use or not permitted here";
  }
  EXPECT_EQ(server->BoundPort(), 80);
  server->Start();
  EXPECT_EQ(Get(80, "/scan").status, 200);
}

TEST(THTTPServerPortTest, PortInUseFailsWithCouldNotBind) {
  // Port 0 binds any free port, and holder keeps that port in use for the second Create.
  const auto holder = httpd::THTTPServer::Create(0, 0);
  try {
    httpd::THTTPServer::Create(holder->BoundPort(), 0);
    FAIL() << "bound a port in use";
  } catch (const platform::EIdCouldNotBindSocket& error) {
    // The failure is a EIdCouldNotBindSocket with this fixed message.
    EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
  }
}

}  // namespace
