// TZoltCtl on stand-in workers and a stand-in clock: the exit rules of the run loop, the order of
// listen-mode commands and their workers, late answers, and Shutdown. No network but loopback
// HTTP, no root.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/zoltctl.h"
#include "fake_worker.h"
#include "raw_http.h"

namespace {

using namespace std::chrono_literals;
using app_test::FakeTime;
using app_test::FakeWorker;
using app_test::FakeWorkers;

const std::string kMac = "7A-76-19-0B-94-28";
const std::string kIp = "198.18.0.2";
const std::string kTrue = "{\"result\": true}";
const std::string kFalse = "{\"result\": false}";

// A reply of the socket, raised on the worker's listener thread.
void ScanReply(FakeWorker& worker, std::int32_t state = 0) {
  worker.Raise([state](const app::WorkerEvents& events) {
    if (events.OnScanned) events.OnScanned(kIp, kMac, state);
  });
}
void DiscoveryReply(FakeWorker& worker) {
  worker.Raise([](const app::WorkerEvents& events) {
    if (events.OnDiscovered) events.OnDiscovered(kIp);
  });
}
void ControlReply(FakeWorker& worker, std::int32_t state) {
  worker.Raise([state](const app::WorkerEvents& events) {
    if (events.OnControlled) events.OnControlled(kIp, state);
  });
}

// A socket that answers the first request of a worker and every control request.
void AnsweringSocket(FakeWorker& worker) {
  worker.on_start = [](FakeWorker& self) {
    if (self.mac_address.empty()) {
      ScanReply(self);
    } else {
      DiscoveryReply(self);
    }
  };
  worker.on_control = [](FakeWorker& self, std::int32_t state) { ControlReply(self, state); };
}

// A socket that is found but never confirms a switch.
void UnconfirmingSocket(FakeWorker& worker) {
  worker.on_start = DiscoveryReply;
}

// The progress line is written once the worker has started, and the stand-in worker may answer
// at once (its pauses take no time), so the progress line may stand anywhere among the others.
bool OutputIs(const std::string& output, const std::string& expected) {
  const std::size_t first = expected.find('\n');
  if (first == std::string::npos) return output == expected;
  const std::string progress = expected.substr(0, first + 1);
  const std::string rest = expected.substr(first + 1);
  for (std::size_t at = 0; at <= rest.size();) {
    if (output == rest.substr(0, at) + progress + rest.substr(at)) return true;
    const std::size_t line_end = rest.find('\n', at);
    at = line_end == std::string::npos ? rest.size() + 1 : line_end + 1;
  }
  return false;
}

// Every worker that was started has ended, each before the next one started.
void ExpectOneWorkerAtATime(const std::vector<std::string>& journal) {
  int running = -1;
  for (const std::string& line : journal) {
    SCOPED_TRACE(line);
    if (line.rfind("start ", 0) == 0) {
      EXPECT_EQ(running, -1) << "a worker started while another one ran";
      running = std::stoi(line.substr(6));
    } else if (line.rfind("end ", 0) == 0) {
      EXPECT_EQ(running, std::stoi(line.substr(4)));
      running = -1;
    }
  }
  EXPECT_EQ(running, -1) << "a worker is still running";
}

// The run loop's step, one at a time, for listen mode (which never ends by itself).
class SteppedCtl : public app::TZoltCtl {
 public:
  using app::TZoltCtl::DoRun;
  using app::TZoltCtl::TZoltCtl;
};

// ---- One-shot mode ----

TEST(OneShot, EndsAtTheFirstResultOrOnceTheTimeoutHasPassed) {
  const auto no_socket = [](FakeWorker&) {};
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::function<void(FakeWorker&)> socket;
    std::string output;
    // When the run has ended, on the stand-in clock: a reply comes in its own time, the time-out
    // is exact.
    std::chrono::milliseconds earliest;
    std::chrono::milliseconds latest;
    std::size_t min_controls;
  };
  const std::vector<Case> cases = {
      // The step that sees the result ends the run after its pause.
      {"scan answered",
       {"-s"},
       AnsweringSocket,
       "Scanning...\nScanned WiFi Socket: " + kIp + ", " + kMac + ", off\n",
       500ms,
       1000ms,
       0},
      // ... and the control request waits 1000 ms after the discovery.
      {"switch answered",
       {"-o", kMac},
       AnsweringSocket,
       "Discovering...\nFound WiFi Socket: " + kIp + "\nTurned On\n",
       1500ms,
       2500ms,
       1},
      // More than 2 whole seconds: the step at 3 s ends the run, without a pause.
      {"no socket", {"-s", "-t", "2"}, no_socket, "Scanning...\nnot found!\n", 3000ms, 3000ms, 0},
      // A step re-sends the control request until the end.
      {"found, never confirmed",
       {"-f", kMac, "-t", "2"},
       UnconfirmingSocket,
       "Discovering...\nFound WiFi Socket: " + kIp + "\nno response!\n",
       3000ms,
       3000ms,
       3},
      {"negative time-out",
       {"-s", "--timeout=-5"},
       no_socket,
       "Scanning...\nnot found!\n",
       0ms,
       0ms,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorkers workers;
    workers.script = c.socket;
    FakeTime time(workers);
    testing::internal::CaptureStdout();
    {
      app::TZoltCtl ctl(c.arguments, time.Parts(workers));
      ctl.Run();
    }
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(OutputIs(output, c.output)) << output;
    EXPECT_GE(time.Elapsed(), c.earliest);
    EXPECT_LE(time.Elapsed(), c.latest);
    ASSERT_EQ(workers.Count(), 1u);
    EXPECT_EQ(workers.At(0)->mac_address, c.arguments[0] == "-s" ? "" : kMac);
    const std::string controls = c.arguments[0] == "-f" ? "off 0" : "on 0";
    EXPECT_GE(workers.journal.Count(controls), c.min_controls);
    ExpectOneWorkerAtATime(workers.journal.Lines());
  }
}

// ---- Listen mode ----

class ListenTest : public ::testing::Test {
 protected:
  // Starts listen mode on a free loopback port: the first step of the run loop.
  void StartListen(std::vector<std::string> arguments, app::AnswerSink* answers = nullptr) {
    port_ = httpd_test::FreePort();
    arguments.insert(arguments.begin(), {"-q", "-l", std::to_string(port_)});
    ctl_ = std::make_unique<SteppedCtl>(arguments, time_.Parts(workers_, answers));
    ctl_->DoRun();
    ASSERT_EQ(ctl_->ListenPort(), port_);
  }
  void TearDown() override {
    if (ctl_) ctl_->Shutdown();
    ExpectOneWorkerAtATime(workers_.journal.Lines());
    ctl_.reset();
  }
  std::string Get(const std::string& target) { return httpd_test::Get(port_, target).body; }

  FakeWorkers workers_;
  FakeTime time_{workers_};
  std::uint16_t port_ = 0;
  std::unique_ptr<SteppedCtl> ctl_;
};

TEST_F(ListenTest, CommandsRunInOrderEachWorkerAfterThePreviousHasEnded) {
  // The start-up scan hears nothing, and its end waits until the test lets it go.
  std::promise<void> release;
  workers_.script = [held = release.get_future().share()](FakeWorker& worker) {
    if (worker.number == 0) {
      worker.end_held_until = held;
    } else {
      AnsweringSocket(worker);
    }
  };
  StartListen({"-t", "10"});
  auto scan = std::async(std::launch::async, [this] { return Get("/scan"); });
  while (workers_.At(0)->StopCount() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(workers_.journal.Count("start 1"), 0u);  // not before the start-up scan has ended
  release.set_value();
  EXPECT_EQ(scan.get(), "{\"result\": true, \"ip\": \"" + kIp + "\", \"mac\": \"" + kMac +
                            "\", \"state\": \"off\"}");
  EXPECT_EQ(Get("/on/" + kMac), kTrue);
  EXPECT_EQ(Get("/off/7a:76:19:0b:94:28"), kTrue);
  EXPECT_EQ(ctl_->Worker(), nullptr);  // every "close" has ended its worker
  EXPECT_EQ(ctl_->Command(), "close");
  ASSERT_EQ(workers_.Count(), 4u);
  EXPECT_EQ(workers_.At(1)->mac_address, "");
  EXPECT_EQ(workers_.At(2)->mac_address, kMac);
  EXPECT_EQ(workers_.At(3)->mac_address, "7a:76:19:0b:94:28");
  EXPECT_EQ(workers_.journal.Count("on 2"), 1u);
  EXPECT_EQ(workers_.journal.Count("off 3"), 1u);
  for (std::size_t i = 0; i < workers_.Count(); ++i) EXPECT_FALSE(workers_.At(i)->verbose);
}

// What reached the server, in order.
class RecordingAnswers : public app::AnswerSink {
 public:
  void SetResponse(const std::string& Text) override { Add("answer " + Text); }
  void SetMacAddress(const std::string& MacAddress) override { Add("mac " + MacAddress); }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    seen_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(ListenTest, AWorkerBeingEndedNeverAnswers) {
  // The first three workers get a reply of their own kind while the next command ends them.
  workers_.script = [](FakeWorker& worker) {
    if (worker.number > 2) return;
    worker.on_stop = [](FakeWorker& self) {
      if (self.mac_address.empty()) {
        ScanReply(self, 1);
      } else {
        ControlReply(self, 1);
      }
    };
  };
  RecordingAnswers answers;
  StartListen({"-t", "10"}, &answers);
  // The commands as the server hands them over, one at a time.
  ctl_->OnCommand("", "scan");   // ends the start-up scan: its late reply only shows the MAC
  ctl_->OnCommand(kMac, "on");   // ends the scan worker: its late reply answers nobody
  ctl_->OnCommand("", "close");  // ends the switch: its late control reply answers nobody
  EXPECT_EQ(ctl_->Worker(), nullptr);
  ctl_->OnCommand("", "scan");
  ScanReply(*workers_.At(3));  // the current command's worker answers
  workers_.Settle();
  const std::string scan_off = "answer {\"result\": true, \"ip\": \"" + kIp + "\", \"mac\": \"" +
                               kMac + "\", \"state\": \"off\"}";
  EXPECT_EQ(answers.Seen(),
            (std::vector<std::string>{"mac " + kMac, "mac " + kMac, "mac " + kMac, scan_off}));
  EXPECT_EQ(workers_.journal.Count("end 2"), 1u);
  EXPECT_EQ(ctl_->Command(), "scan");
}

TEST_F(ListenTest, ARunLoopStepStopsAWorkerOnceTheTimeoutHasPassed) {
  StartListen({"-t", "2"});  // the first step ran at 0 s
  const auto steps_until_stopped = [this](const std::shared_ptr<FakeWorker>& worker) {
    int steps = 0;
    while (worker->StopCount() == 0 && steps < 100) {
      ctl_->DoRun();
      ++steps;
    }
    return steps;
  };
  // Steps at 0.5, 1.0, ... 3.0 s: more than 2 whole seconds have passed at the sixth.
  EXPECT_EQ(steps_until_stopped(workers_.At(0)), 6);
  workers_.At(0)->WaitFor();
  // A command worker is judged by its own start time: steps at 0, 0.5, ... 3.0 s after it.
  std::thread request([this] { Get("/scan"); });
  while (workers_.journal.Count("start 1") == 0) std::this_thread::yield();
  EXPECT_EQ(steps_until_stopped(workers_.At(1)), 7);
  ctl_->Shutdown();  // wakes the request, which has no answer
  request.join();
}

TEST_F(ListenTest, ShutdownWithACommandInProgress) {
  // The start-up scan ends only when the test says so: the first command waits for it.
  std::promise<void> release;
  workers_.script = [held = release.get_future().share()](FakeWorker& worker) {
    if (worker.number == 0) worker.end_held_until = held;
  };
  StartListen({"-t", "60"});
  auto answer = std::async(std::launch::async, [this] { return Get("/on/" + kMac); });
  while (workers_.At(0)->StopCount() < 1) std::this_thread::yield();  // the command ends it
  auto shutdown = std::async(std::launch::async, [this] { ctl_->Shutdown(); });
  while (workers_.At(0)->StopCount() < 2) std::this_thread::yield();  // so does Shutdown
  release.set_value();
  ASSERT_EQ(shutdown.wait_for(20s), std::future_status::ready);
  // The request has ended (answered, or its connection closed with the server).
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  // The command made its worker, but Shutdown had begun: it never ran.
  EXPECT_EQ(workers_.journal.Count("start 1"), 0u);
  EXPECT_EQ(workers_.journal.Count("end 0"), 1u);
}

}  // namespace
