// The option processing of the first run-loop step, and the two one-shot starts.
#include <utility>

#include "app/zoltctl.h"
#include "common/utils.h"
#include "platform/application_console.h"
#include "platform/options_integer.h"

namespace app {

namespace {

// Six two-digit groups and five separators, as in "7A-76-19-0B-94-28"; either '-' or ':' gives 17
// characters.
constexpr std::size_t kMacAddressTextLength = 17;

}  // namespace

void TZoltCtl::Init() {
  utils::DebugLog("TZoltCtl.Init();");
  // A non-empty result from CheckOptions means an unknown option or a missing value; the run ends
  // before any setting is changed.
  if (!CheckOptions(kOptionLetters, kOptionNames).empty()) {
    platform::WriteLine("Invalid option");
    Terminate();
    return;
  }
  // Running with no arguments at all also prints the help instead of idling.
  if (HasOption('h', "help") || ParamCount() == 0) {
    WriteHelp();
    Terminate();
    return;
  }

  verbose_ = !HasOption('q', "quiet");
  if (HasOption('t', "timeout"))
    timeout_ = platform::StrToIntDef(GetOptionValue('t', "timeout"), 15);
  if (HasOption('p', "port")) port_ = platform::StrToIntDef(GetOptionValue('p', "port"), 10000);
  if (HasOption('l', "listen")) {
    const std::string value = GetOptionValue('l', "listen");
    // "-l" with an empty or non-numeric value leaves listen_port_ at 0, and the run stays in
    // one-shot mode.
    if (!value.empty()) listen_port_ = platform::StrToIntDef(value, 0);
  }

  // Listen mode takes precedence, so "-l 8080 -s" starts the server and its scan, not a one-shot
  // scan.
  if (listen_port_ != 0) {
    StartListen();
  } else if (HasOption('s', "scan")) {
    StartScan();
  } else if (HasOption('o', "on") || HasOption('f', "off")) {
    StartSwitch();
  }
  // Otherwise nothing starts, and the run loop idles until the process is killed.
}

void TZoltCtl::StartScan() {
  if (!StartWorker("", AnswerGate::kNoRequest, "scan")) return;
  if (verbose_) platform::WriteLine("Scanning...");
}

void TZoltCtl::StartSwitch() {
  const bool on = HasOption('o', "on");
  const std::string mac_address = on ? GetOptionValue('o', "on") : GetOptionValue('f', "off");
  // Only the length is checked here; the hexadecimal check is left to the worker factory, which
  // throws.
  if (mac_address.size() != kMacAddressTextLength) {
    platform::WriteLine("Invalid MacAddress!");
    Terminate();
    return;
  }
  if (!StartWorker(mac_address, AnswerGate::kNoRequest, on ? "on" : "off")) {
    return;
  }
  if (verbose_) platform::WriteLine("Discovering...");
}

}  // namespace app
