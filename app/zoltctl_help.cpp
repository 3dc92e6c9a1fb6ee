// The help text.
#include "app/zoltctl.h"
#include "build_config.h"
#include "common/utils.h"
#include "platform/application_console.h"

namespace app {

std::vector<std::string> HelpLines(const std::string& title_text, const std::string& file_name) {
  // Each usage and example line starts with a tab and the executable's file name; for a file name
  // "x" the scan example reads "\tx -s".
  const std::string example = "\t" + file_name;
  // The timeout and port defaults in the text are written out literally, so they must be changed
  // by hand if the members' defaults change.
  return {
      "",
      title_text,
      std::string(7, '\t') + build_config::kWebSite,
      "",
      "Supported models:",
      "\tS20",
      "",
      "",
      "Usage:",
      example + " [Options]",
      "",
      "Options:",
      "\t-s\t\t\tScans the WiFi socket",
      "\t-o MacAddress\t\tTurns the WiFi socket On",
      "\t-f MacAddress\t\tTurns the WiFi socket Off",
      "\t-p Port\t\t\tSpecifies the port to connect to on the WiFi",
      "\t\t\t\t  socket (default: 10000)",
      "\t-t Sec\t\t\tSpecifies the number of seconds to wait",
      // The default, not the -t value: the text describes the option.
      "\t\t\t\t  for response (default: 15)",
      "\t-l Port\t\t\tListens for an incoming connection",
      "\t\t\t\t  \"-l 8080\" will open port 8080 for HTTP",
      "\t-a username:password\tUse HTTP basic authentication",
      "\t-q\t\t\tQuiet mode. Suppress all warning and messages",
      "\t-h\t\t\tPrints this help summary page",
      "",
      "Example:",
      example + " -s",
      example + " -o 7A-76-19-0B-94-28",
      example + " -f 7A:76:19:0B:94:28 -t 30",
      example + " -l 8080",
      example + " -l 8080 -t 30 -a admin:tulip",
  };
}

void TZoltCtl::WriteHelp() {
  const std::string title_text = utils::TitleText();
  // Only the file name is printed, not the full path, so the examples read the same wherever the
  // executable lives.
  const std::string file_name = utils::FileNameOf(utils::ExecutablePath());
  // Each line is printed separately, so an empty string gives a blank line.
  for (const std::string& line : HelpLines(title_text, file_name)) platform::WriteLine(line);
}

}  // namespace app
