// The program's socket worker: zolt::TZolt behind the controller's worker interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/socket_worker.h"

namespace app {

// A WorkerFactory: TZolt::Create(Port) for an empty MacAddress, else TZolt::Create(MacAddress,
// Port), with the events assigned and Verbose copied in.
std::shared_ptr<SocketWorker> CreateZoltWorker(const std::string& MacAddress, std::int32_t Port,
                                               WorkerEvents events, bool Verbose);

}  // namespace app
