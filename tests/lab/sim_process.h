// Runs the simulated S20 sockets (simsocket.py) for a GoogleTest lab test and reads what they
// saw and sent. Header-only so that every test folder can use it without another library.
//
// A lab test runs inside the controller namespace of the network lab (lab.py run -- <test>),
// which tells it through ZOLT_LAB_* where everything is. SimProcess starts
//   ip netns exec $ZOLT_LAB_SIM_NS <python3> $ZOLT_LAB_SIM --record <tmp> --ready <tmp> args...
// and waits until the simulated sockets are bound, so the test's first datagram is never lost.
// Its destructor stops the simulator (SIGTERM, then waitpid) and removes the temporary files.
//
// Threads: a SimProcess is made, used and destroyed on one thread (the test's). Records() and
// WaitFor() only read the record file, which the simulator flushes line by line.
//
// fork + exec of the host's `ip` also works when the test itself runs under qemu-arm: the
// emulator hands execve of a host program to the host kernel.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lab {

// One datagram the simulator received (outgoing == false) or sent (outgoing == true).
struct Datagram {
  bool outgoing = false;
  double t = 0.0;        // MonotonicNow() seconds when it was received or sent
  std::string local_ip;  // "in": its destination address as sent (255.255.255.255 when
                         // broadcast); "out": the simulated socket's address it left from
  std::string peer_ip;   // "in": the sender; "out": the destination
  int peer_port = 0;
  std::vector<std::uint8_t> bytes;

  // The two command letters at bytes 4 and 5 ("qa", "dc", ...), or "" when it is too short.
  std::string Letters() const {
    if (bytes.size() < 6) return {};
    return std::string{static_cast<char>(bytes[4]), static_cast<char>(bytes[5])};
  }
};

// The datagrams the simulator received (Received) or sent (Sent), optionally only those with
// the given command letters.
inline std::vector<Datagram> Received(const std::vector<Datagram>& records,
                                      std::string_view letters = {}) {
  std::vector<Datagram> picked;
  for (const auto& d : records) {
    if (!d.outgoing && (letters.empty() || d.Letters() == letters)) picked.push_back(d);
  }
  return picked;
}
inline std::vector<Datagram> Sent(const std::vector<Datagram>& records,
                                  std::string_view letters = {}) {
  std::vector<Datagram> picked;
  for (const auto& d : records) {
    if (d.outgoing && (letters.empty() || d.Letters() == letters)) picked.push_back(d);
  }
  return picked;
}

// CLOCK_MONOTONIC in seconds: the clock of the records and of std::chrono::steady_clock.
inline double MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

namespace detail {

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string{value} : std::string{};
}

inline std::vector<std::string> Split(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in{text};
  while (std::getline(in, part, delimiter)) parts.push_back(part);
  return parts;
}

inline bool IsExecutable(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// Resolved before fork: the child may only make async-signal-safe calls.
inline std::string FindProgram(const std::string& name, const std::vector<std::string>& extra) {
  std::vector<std::string> dirs = Split(Env("PATH"), ':');
  dirs.insert(dirs.end(), extra.begin(), extra.end());
  for (const auto& dir : dirs) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  throw std::runtime_error("lab: program not found: " + name);
}

inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  if (hex.size() % 2 != 0) throw std::runtime_error("lab: odd hex length in records");
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) throw std::runtime_error("lab: bad hex in records");
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

inline std::vector<Datagram> ParseRecords(const std::string& text) {
  std::vector<Datagram> records;
  std::size_t start = 0;
  // Only whole lines: the simulator may be writing the last one right now.
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    std::vector<std::string> fields;
    std::size_t from = start;
    for (std::size_t tab = text.find('\t', from); tab != std::string::npos && tab < end;
         from = tab + 1, tab = text.find('\t', from)) {
      fields.push_back(text.substr(from, tab - from));
    }
    fields.push_back(text.substr(from, end - from));
    if (fields.size() != 6) throw std::runtime_error("lab: bad record line");
    Datagram d;
    d.outgoing = fields[0] == "out";
    d.t = std::stod(fields[1]);
    d.local_ip = fields[2];
    d.peer_ip = fields[3];
    d.peer_port = std::stoi(fields[4]);
    d.bytes = FromHex(fields[5]);
    records.push_back(std::move(d));
  }
  return records;
}

}  // namespace detail

// True inside the network lab (the test was started through lab.py run).
inline bool InLab() {
  return !detail::Env("ZOLT_LAB_SIM_NS").empty() && !detail::Env("ZOLT_LAB_SIM").empty();
}

// The addresses a simulated socket may use ("198.18.0.2" ...), empty outside the lab.
inline std::vector<std::string> SimIps() {
  return detail::Split(detail::Env("ZOLT_LAB_SIM_IPS"), ',');
}

// The controller namespace's own address ("198.18.0.1"), empty outside the lab.
inline std::string CtlIp() {
  return detail::Env("ZOLT_LAB_CTL_IP");
}

class SimProcess {
 public:
  // args: simsocket.py options such as {"--socket", "198.18.0.3,00-11-22-33-44-55,1"}.
  // Throws std::runtime_error outside the lab, when the simulator cannot start or is not ready
  // within ready_timeout.
  explicit SimProcess(std::vector<std::string> args,
                      std::chrono::milliseconds ready_timeout = std::chrono::seconds(20)) {
    if (!InLab()) throw std::runtime_error("lab: not inside the network lab");
    MakeTempDir();
    try {
      Start(std::move(args));
      WaitReady(ready_timeout);
    } catch (...) {
      Stop();
      RemoveTempDir();
      throw;
    }
  }

  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  ~SimProcess() {
    Stop();
    RemoveTempDir();
  }

  // Every datagram recorded so far, in order.
  std::vector<Datagram> Records() const {
    std::ifstream in{record_path_, std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    return detail::ParseRecords(text.str());
  }

  // Polls the records until pred holds or timeout passes; returns the last records read either
  // way, so the test asserts on them itself.
  std::vector<Datagram> WaitFor(std::function<bool(const std::vector<Datagram>&)> pred,
                                std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::vector<Datagram> records = Records();
      if (pred(records) || std::chrono::steady_clock::now() >= deadline) return records;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Stops the simulator now (the destructor does it otherwise); the records stay readable.
  // Returns its exit status as waitpid gives it, or -1 if it was already stopped.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || (done < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return status;
  }

  pid_t Pid() const { return pid_; }
  const std::string& RecordPath() const { return record_path_; }

 private:
  void MakeTempDir() {
    std::string base = detail::Env("TMPDIR");
    if (base.empty()) base = "/tmp";
    std::string pattern = base + "/zolt-sim-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
      throw std::runtime_error("lab: mkdtemp failed: " + std::string{std::strerror(errno)});
    }
    dir_ = buffer.data();
    record_path_ = dir_ + "/records.tsv";
    ready_path_ = dir_ + "/ready";
  }

  void RemoveTempDir() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }

  void Start(std::vector<std::string> args) {
    std::string python = detail::Env("ZOLT_LAB_PYTHON");
    if (!detail::IsExecutable(python)) python = detail::FindProgram("python3", {"/usr/bin"});
    std::vector<std::string> argv{detail::FindProgram("ip", {"/usr/sbin", "/sbin", "/usr/bin"}),
                                  "netns",
                                  "exec",
                                  detail::Env("ZOLT_LAB_SIM_NS"),
                                  python,
                                  detail::Env("ZOLT_LAB_SIM"),
                                  "--record",
                                  record_path_,
                                  "--ready",
                                  ready_path_};
    for (auto& arg : args) argv.push_back(std::move(arg));
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("lab: fork failed: " + std::string{std::strerror(errno)});
    if (pid == 0) {
      // Only async-signal-safe calls from here on. The simulator must not keep the test's own
      // sockets alive (a port the test closes must really be free), so every descriptor but
      // the standard three is closed.
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // an aborted test does not leave it running
      if (getppid() != parent) _exit(127);
      CloseInheritedDescriptors();
      execv(raw[0], raw.data());
      _exit(127);
    }
    pid_ = pid;
  }

  static void CloseInheritedDescriptors() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
    const long limit = sysconf(_SC_OPEN_MAX);
    const int last = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
    for (int fd = 3; fd < last; ++fd) close(fd);
  }

  void WaitReady(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (access(ready_path_.c_str(), F_OK) != 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("lab: the simulated socket ended before it was ready (status " +
                                 std::to_string(status) + ")");
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        throw std::runtime_error("lab: the simulated socket was not ready in time");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  pid_t pid_ = -1;
  std::string dir_;
  std::string record_path_;
  std::string ready_path_;
};

}  // namespace lab
