// sim_process.h from a C++ test: the simulated socket starts, answers, records and stops, also
// when this program runs under the ARM emulator.
#include "sim_process.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

// The port the simulated socket is expected to receive on and reply from: the listener binds it,
// the scan is sent to it, and the sent record's peer port must equal it.
constexpr std::uint16_t kPort = 10000;

// A UDP socket closed on scope exit.
class Udp {
 public:
  // Throws rather than keep a negative descriptor, so every other member may use fd_ without
  // checking it first.
  Udp() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
  }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  ~Udp() { Close(); }

  // Sets fd_ to -1 so a second Close or the destructor never closes the number again; the test
  // calls it to free the port while the simulator runs.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Turns a boolean socket option on (value 1); a refused option throws so the test stops there.
  void Option(int level, int name) {
    const int on = 1;
    if (setsockopt(fd_, level, name, &on, sizeof on) != 0) throw std::runtime_error("setsockopt");
  }

  // Binds every local address on the port and returns false instead of throwing, so the test can
  // assert on it.
  bool Bind(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }

  void SendTo(const std::vector<std::uint8_t>& bytes, const char* ip, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, ip, &addr.sin_addr);
    if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&addr),
               sizeof addr) < 0) {
      throw std::runtime_error("sendto failed");
    }
  }

  // Receives one datagram from source port `from_port`, skipping our own looped-back
  // broadcasts; false after about two seconds without one.
  bool Receive(std::uint16_t from_port, std::vector<std::uint8_t>& bytes, std::string& ip) {
    // The two seconds apply to each recvfrom, so every skipped datagram starts a new wait and the
    // total can run longer.
    timeval tv{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (;;) {
      std::array<std::uint8_t, 2048> buffer{};
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const ssize_t n =
          recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &len);
      if (n < 0) return false;
      // Our own broadcast leaves the unbound sender from an ephemeral port, so this filter drops
      // it along with any other stray datagram.
      if (ntohs(peer.sin_port) != from_port) continue;
      // recvfrom truncates anything longer than the 2048-byte buffer, so n never exceeds it.
      bytes.assign(buffer.begin(), buffer.begin() + n);
      std::array<char, INET_ADDRSTRLEN> text{};
      inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size());
      ip = text.data();
      return true;
    }
  }

 private:
  int fd_;
};

// The six-byte scan request; the test below finds it among the received records under the letters
// "qa".
const std::vector<std::uint8_t> kScan{0x68, 0x64, 0x00, 0x06, 0x71, 0x61};

class SimProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lab::InLab()) GTEST_SKIP() << "not inside the network lab";
  }
};

TEST_F(SimProcessTest, ScanIsAnsweredAndBothDirectionsAreRecorded) {
  Udp listener;
  listener.Option(SOL_SOCKET, SO_REUSEADDR);
  ASSERT_TRUE(listener.Bind(kPort));
  // The second lab address (index 1); at() throws if the lab gives fewer than two. The ",1" at the
  // end is the state the reply must carry in its last byte.
  lab::SimProcess sim{{"--socket", lab::SimIps().at(1) + ",00-11-22-33-44-55,1"}};

  // Read before the scan is sent, so a record time at or above it shows the simulator stamps with
  // this program's monotonic clock.
  const double before = lab::MonotonicNow();
  Udp sender;
  sender.Option(SOL_SOCKET, SO_BROADCAST);
  sender.SendTo(kScan, "255.255.255.255", kPort);

  std::vector<std::uint8_t> reply;
  std::string from;
  ASSERT_TRUE(listener.Receive(kPort, reply, from));
  EXPECT_EQ(from, lab::SimIps().at(1));
  ASSERT_GT(reply.size(), 13u);
  // Bytes 7 to 12 of the reply carry the MAC given in --socket.
  EXPECT_EQ(std::vector<std::uint8_t>(reply.begin() + 7, reply.begin() + 13),
            (std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(reply.back(), 1);

  // Returns whatever it read after five seconds even if the predicate never held, so the size is
  // asserted next.
  const auto records =
      sim.WaitFor([](const auto& r) { return r.size() >= 2; }, std::chrono::seconds(5));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].outgoing);
  EXPECT_EQ(records[0].bytes, kScan);
  // The received record keeps the broadcast destination, not the simulated socket's own address.
  EXPECT_EQ(records[0].local_ip, "255.255.255.255");
  EXPECT_EQ(records[0].peer_ip, lab::CtlIp());
  EXPECT_TRUE(records[1].outgoing);
  EXPECT_EQ(records[1].Letters(), "qa");
  EXPECT_EQ(records[1].bytes, reply);
  EXPECT_EQ(records[1].peer_port, kPort);
  // The records' clock is this program's monotonic clock.
  EXPECT_LE(before, records[0].t);
  EXPECT_LE(records[1].t, lab::MonotonicNow());
}

TEST_F(SimProcessTest, SimulatorKeepsNoneOfTheTestsSockets) {
  // A port the test closes must be free again at once, even while the simulator runs.
  Udp holder;
  ASSERT_TRUE(holder.Bind(kPort));
  // Started while the port is held, so the simulator is forked with that descriptor open.
  lab::SimProcess sim{{}};
  holder.Close();
  Udp again;
  // Succeeds only if no process still holds a copy of the closed descriptor.
  EXPECT_TRUE(again.Bind(kPort));
}

TEST_F(SimProcessTest, StopEndsTheSimulatorAndKeepsTheRecords) {
  lab::SimProcess sim{{}};
  const pid_t pid = sim.Pid();
  Udp sender;
  sender.Option(SOL_SOCKET, SO_BROADCAST);
  sender.SendTo(kScan, "255.255.255.255", kPort);
  // The result is ignored; this only lets both records land before Stop.
  sim.WaitFor([](const auto& r) { return r.size() >= 2; }, std::chrono::seconds(5));
  const int status = sim.Stop();
  // A simulator that ends on SIGTERM with exit code 0 was not killed by the SIGKILL fallback.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // kill with signal 0 fails once the process has been reaped.
  EXPECT_NE(kill(pid, 0), 0);
  const auto records = sim.Records();
  EXPECT_EQ(lab::Received(records, "qa").size(), 1u);
  EXPECT_EQ(lab::Sent(records, "qa").size(), 1u);
  EXPECT_EQ(lab::Sent(records, "qg").size(), 0u);
}

TEST_F(SimProcessTest, SimulatorThatCannotStartThrows) {
  // The simulator refuses the malformed socket spec and ends before writing its ready file, so
  // WaitReady throws and the constructor cleans up.
  EXPECT_THROW(lab::SimProcess({"--socket", "not-a-socket"}), std::runtime_error);
}

}  // namespace
