// The program: one application object, its run loop, and exit status 0 whenever it ends itself.
#include <string>
#include <vector>

#include "app/zoltctl.h"
#include "build_config.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  app::TZoltCtl application(std::move(arguments));
  application.Title = build_config::kTitle;
  application.Run();
  // Leaving the scope shuts the application down: its last worker is stopped and waited for
  // before main returns, so that no worker thread runs while the program's objects go.
  return 0;
}
