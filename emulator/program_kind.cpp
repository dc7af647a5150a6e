#include "emulator/program_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

namespace dos {
namespace {

constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr std::string_view kScriptMagic = "#!";
constexpr std::string_view kDosMagic = "MZ";
// Some early DOS linkers wrote the signature the other way round.
constexpr std::string_view kDosMagicReversed = "ZM";
// The kernel reads no more than this of a script to find its interpreter.
constexpr std::size_t kScriptHeadSize = 256;
constexpr std::string_view kLineBlanks = " \t";
constexpr std::string_view kWordEnds{" \t\n\0", 4};

using Head = std::array<char, kScriptHeadSize>;

// The first bytes of the file, at most kScriptHeadSize; nothing when it
// cannot be opened or read.
std::optional<std::string_view> firstBytes(const std::string& hostPath, Head& buffer) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::size_t filled = 0;
  bool failed = false;
  while (filled < buffer.size()) {
    ssize_t n = read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    failed = n < 0;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  if (failed) return std::nullopt;
  return std::string_view(buffer.data(), filled);
}

// The interpreter a "#!" line names: its first word, as the kernel takes it.
std::string interpreterOf(std::string_view head) {
  head.remove_prefix(kScriptMagic.size());
  const std::size_t start = head.find_first_not_of(kLineBlanks);
  if (start == std::string_view::npos) return {};
  head.remove_prefix(start);
  return std::string(head.substr(0, head.find_first_of(kWordEnds)));
}

// Whether nothing is at `path` where the kernel will look for it: it then
// fails the start with "No such file or directory".
bool missing(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

SpawnFailure programKind(const std::string& hostPath, ProgramFile& program) {
  program = ProgramFile();
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return SpawnFailure::kNotFound;
  if (!S_ISREG(st.st_mode)) return SpawnFailure::kNotARegularFile;
  Head buffer;
  std::optional<std::string_view> head = firstBytes(hostPath, buffer);
  if (!head) return SpawnFailure::kCannotBeRead;
  const bool script = head->starts_with(kScriptMagic);
  if (head->starts_with(kElfMagic) || script) {
    if (access(hostPath.c_str(), X_OK) != 0) return SpawnFailure::kNoExecuteBit;
    if (script) program.interpreter = interpreterOf(*head);
    if (!program.interpreter.empty() && missing(program.interpreter)) return SpawnFailure::kNoInterpreter;
    program.kind = ProgramKind::kNative;
    return SpawnFailure::kNone;
  }
  if (head->starts_with(kDosMagic) || head->starts_with(kDosMagicReversed)) {
    program.kind = ProgramKind::kDos;
    return SpawnFailure::kNone;
  }
  return SpawnFailure::kNotAProgram;
}

}  // namespace dos
