#include "browser/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace browser {
namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

HostFileRead readHostFile(const char* hostPath, std::uintmax_t limit,
                          const std::function<bool(std::span<const unsigned char>)>& piece) {
  // Opened without waiting, so that a FIFO or a device at the path is
  // passed over rather than read.
  const int fd = ::open(hostPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return HostFileRead::kUnreadable;
  const Descriptor closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return HostFileRead::kUnreadable;
  if (static_cast<std::uintmax_t>(status.st_size) > limit) return HostFileRead::kTooLarge;

  auto buffer = std::make_unique<unsigned char[]>(kPieceSize);
  std::uintmax_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kPieceSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return HostFileRead::kUnreadable;
    if (got == 0) return HostFileRead::kRead;
    // A file that grows while it is read is held to the same limit.
    total += static_cast<std::uintmax_t>(got);
    if (total > limit) return HostFileRead::kTooLarge;
    if (!piece({buffer.get(), static_cast<std::size_t>(got)})) return HostFileRead::kStopped;
  }
}

}  // namespace browser
