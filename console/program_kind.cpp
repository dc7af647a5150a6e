#include "console/program_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace dos {
namespace {

constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr std::string_view kScriptMagic = "#!";
constexpr std::string_view kDosMagic = "MZ";
// Some early DOS linkers wrote the signature the other way round.
constexpr std::string_view kDosMagicReversed = "ZM";

// The first bytes of the file, at most as many as the longest magic; empty
// when it cannot be opened or read.
std::string_view firstBytes(const std::string& hostPath, std::array<char, kElfMagic.size()>& buffer) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t n = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  return {buffer.data(), filled};
}

}  // namespace

SpawnFailure programKind(const std::string& hostPath, ProgramKind& kind) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return SpawnFailure::kNotFound;
  if (!S_ISREG(st.st_mode)) return SpawnFailure::kNotAProgram;
  std::array<char, kElfMagic.size()> buffer;
  std::string_view head = firstBytes(hostPath, buffer);
  if (head.starts_with(kElfMagic) || head.starts_with(kScriptMagic)) {
    if (access(hostPath.c_str(), X_OK) != 0) return SpawnFailure::kNoExecuteBit;
    kind = ProgramKind::kNative;
    return SpawnFailure::kNone;
  }
  if (head.starts_with(kDosMagic) || head.starts_with(kDosMagicReversed)) {
    kind = ProgramKind::kDos;
    return SpawnFailure::kNone;
  }
  return SpawnFailure::kNotAProgram;
}

}  // namespace dos
