// A THTTPServer for the browser test: httpd_page_server <port> [<MAC address>]
// Prints "ready" once it serves; then each line "mac <text>" on standard input stores that MAC
// address (answered "ok"); end of input ends the program.
#include <cstdlib>
#include <iostream>
#include <string>

#include "httpd/httpd.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: httpd_page_server <port> [<MAC address>]\n";
    return 2;
  }
  auto server = httpd::THTTPServer::Create(std::atoi(argv[1]), 0);
  if (argc > 2) server->SetMacAddress(argv[2]);
  server->Start();
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("mac ", 0) == 0) {
      server->SetMacAddress(line.substr(4));
      std::cout << "ok" << std::endl;
    }
  }
  return 0;
}
