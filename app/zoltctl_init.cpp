// The option processing of the first run-loop step, and the two one-shot starts.
#include <utility>

#include "app/zoltctl.h"
#include "common/utils.h"
#include "platform/application_console.h"
#include "platform/options_integer.h"

namespace app {

namespace {

constexpr std::size_t kMacAddressTextLength = 17;

}  // namespace

void TZoltCtl::Init() {
  utils::DebugLog("TZoltCtl.Init();");
  if (!CheckOptions(kOptionLetters, kOptionNames).empty()) {
    platform::WriteLine("Invalid option");
    Terminate();
    return;
  }
  if (HasOption('h', "help") || ParamCount() == 0) {
    WriteHelp();
    Terminate();
    return;
  }

  Verbose = !HasOption('q', "quiet");
  if (HasOption('t', "timeout"))
    Timeout = platform::StrToIntDef(GetOptionValue('t', "timeout"), 15);
  if (HasOption('p', "port")) Port = platform::StrToIntDef(GetOptionValue('p', "port"), 10000);
  if (HasOption('l', "listen")) {
    const std::string value = GetOptionValue('l', "listen");
    if (!value.empty()) ListenPort = platform::StrToIntDef(value, 0);
  }

  if (ListenPort != 0) {
    StartListen();
  } else if (HasOption('s', "scan")) {
    StartScan();
  } else if (HasOption('o', "on") || HasOption('f', "off")) {
    StartSwitch();
  }
  // Otherwise nothing starts, and the run loop idles until the process is killed.
}

void TZoltCtl::StartScan() {
  auto worker = zolt::TZolt::Create(Port);
  BindEvents(*worker, 0, /*scan=*/true, /*discover=*/false);
  if (!StoreWorker(worker, "scan")) return;
  worker->Start();
  if (Verbose) platform::WriteLine("Scanning...");
}

void TZoltCtl::StartSwitch() {
  const bool on = HasOption('o', "on");
  const std::string mac_address = on ? GetOptionValue('o', "on") : GetOptionValue('f', "off");
  if (mac_address.size() != kMacAddressTextLength) {
    platform::WriteLine("Invalid MacAddress!");
    Terminate();
    return;
  }
  auto worker = zolt::TZolt::Create(mac_address, Port);
  BindEvents(*worker, 0, /*scan=*/false, /*discover=*/true);
  if (!StoreWorker(worker, on ? "on" : "off")) return;
  worker->Start();
  if (Verbose) platform::WriteLine("Discovering...");
}

}  // namespace app
