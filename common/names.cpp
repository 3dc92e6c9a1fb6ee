// The running executable's path and the names shown to the user.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/path_parts.h"
#include "common/utils.h"
#include "platform/exception.h"
#include <unistd.h>

namespace utils {

// The kernel resolves the link, so a symbolic link that started the program does not show.
std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw platform::EInOutError(std::string("Cannot read /proc/self/exe: ") +
                                  std::strerror(errno));
    }
    // A result that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string FileNameOf(std::string_view path) {
  return std::string(path.substr(detail::FileNameOffset(path)));
}

// Removes the first occurrence of the extension text anywhere in the file name, so "x.bin.b"
// loses the ".b" of ".bin" and becomes "xin.b"; for ordinary names that is the extension itself.
std::string DisplayNameOf(std::string_view path) {
  std::string name = FileNameOf(path);
  const auto extension_offset = detail::ExtensionOffset(path);
  if (!extension_offset) return name;
  const std::string_view extension = path.substr(*extension_offset);
  name.erase(name.find(extension), extension.size());
  return name;
}

std::string TitleText() {
  return DisplayNameOf(ExecutablePath()) + " v" + GetFileVersion();
}

}  // namespace utils
