// The result handlers: they run on the reporting worker's listener thread, one reply at a time.
#include <chrono>
#include <cstdio>

#include "app/zoltctl.h"
#include "common/utils.h"
#include "platform/application_console.h"

namespace app {

namespace {

// The socket needs a moment after the subscription before it takes a control request.
constexpr std::chrono::milliseconds kPauseBeforeControl{1000};

const char* StateWord(std::int32_t State) {
  return State == 0 ? "off" : "on";
}

}  // namespace

std::string ScanAnswer(const std::string& IpAddress, const std::string& MacAddress,
                       std::int32_t State) {
  return "{\"result\": true, \"ip\": \"" + IpAddress + "\", \"mac\": \"" + MacAddress +
         "\", \"state\": \"" + StateWord(State) + "\"}";
}

void TZoltCtl::OnDiscovered(const std::string& IpAddress) {
  utils::DebugLog("TZoltCtl.OnDiscovered(IpAddress: %s);", IpAddress);
  if (verbose_) platform::WriteLine("Found WiFi Socket: " + IpAddress);
  Discovered = true;
  const std::string command = Command();
  if (command != "on" && command != "off") return;
  parts_.Sleep(kPauseBeforeControl);
  ControlRequested = true;
  SendControl();
}

void TZoltCtl::OnControlled(std::uint64_t Generation, const std::string& IpAddress,
                            std::int32_t State) {
  utils::DebugLog("TZoltCtl.OnControlled(IpAddress: %s; State: %d);", IpAddress, State);
  // exchange: of two replies racing on different workers only one prints.
  const bool first = !Controlled.exchange(true);
  if (first && verbose_) platform::WriteLine(Command() == "on" ? "Turned On" : "Turned Off");
  if (auto worker = Worker()) worker->Stop();
  answers_.Deliver(Generation, "{\"result\": true}", std::nullopt);
}

void TZoltCtl::OnScanned(std::uint64_t Generation, const std::string& IpAddress,
                         const std::string& MacAddress, std::int32_t State) {
  utils::DebugLog("TZoltCtl.OnScanned(IpAddress: %s; MacAddress: %s; State: %d", IpAddress,
                  MacAddress, State);
  const bool first = !Scanned.exchange(true);
  if (first && listen_port_ == 0) {
    platform::WriteLine("Scanned WiFi Socket: " + IpAddress + ", " + MacAddress + ", " +
                        StateWord(State));
  }
  if (auto worker = Worker()) worker->Stop();
  if (listen_port_ != 0) {
    answers_.Deliver(Generation, ScanAnswer(IpAddress, MacAddress, State), MacAddress);
  }
}

}  // namespace app
