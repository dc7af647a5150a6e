#include "console/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/drives.h"

namespace dos {

struct FILE {
  enum class Mode { kRead, kWrite };
  Mode mode;
  int fd;
  bool failed = false;
  std::string temporaryPath;  // written until fclose, then renamed
  std::string targetPath;     // the file it replaces
};

namespace {

constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kNewFileMode = 0666;  // before the umask, as creat(2) gives
// A temporary name of fixed length, hidden from every listing, so that even a
// target whose name has the longest length a host allows can be replaced.
constexpr std::string_view kTemporaryName = "/.lumo-XXXXXX";
// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;
// Input bytes translated per write; text mode at most doubles them.
constexpr std::size_t kChunk = 4096;

std::optional<std::size_t>& injectedWriteBudget() {
  static std::optional<std::size_t> budget;
  return budget;
}

bool writeAll(int fd, const char* data, std::size_t length) {
  std::optional<std::size_t>& budget = injectedWriteBudget();
  while (length > 0) {
    std::size_t allowed = length;
    if (budget) {
      if (*budget == 0) {
        budget.reset();
        errno = EIO;
        return false;
      }
      allowed = std::min(length, *budget);
    }
    ssize_t written = ::write(fd, data, allowed);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (budget) *budget -= static_cast<std::size_t>(written);
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string parentOf(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : hostPath.substr(0, slash);
}

// The file a write should replace: `path` itself, or, where it is a
// symbolic link, the file at the end of its chain (which need not exist yet).
bool followLinks(std::string& path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : parentOf(path) + '/' + target;
  }
  return false;
}

// The last component of a DOS path must name a file: not empty, ".", "..".
bool namesFile(std::string_view dosPath) {
  std::size_t cut = dosPath.find_last_of("/\\:");
  std::string_view last = cut == dosPath.npos ? dosPath : dosPath.substr(cut + 1);
  return !last.empty() && last != "." && last != "..";
}

mode_t umaskValue() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

FILE* openForReading(const char* path) {
  HostPath file;
  if (!resolveDosPath(path, file, LastComponent::kAlsoAnyCase) || !file.exists || file.directory) return nullptr;
  int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return new FILE{FILE::Mode::kRead, fd, false, std::string(), std::string()};
}

FILE* openForWriting(const char* path) {
  HostPath file;
  if (!namesFile(path) || !resolveDosPath(path, file, LastComponent::kAlsoAnyCase) || file.directory) return nullptr;
  std::string target = file.path;
  struct stat st;
  if (file.exists) {
    // A file its owner made read-only stays as it is.
    if (access(target.c_str(), W_OK) != 0) return nullptr;
  } else if (stat(parentOf(target).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return nullptr;
  }
  if (!followLinks(target)) return nullptr;
  mode_t mode = kNewFileMode & ~umaskValue();
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return nullptr;
    mode = st.st_mode & kPermissionBits;
  }
  std::string temporary = parentOf(target) + std::string(kTemporaryName);
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fchmod(fd, mode) != 0) {
    close(fd);
    unlink(temporary.c_str());
    return nullptr;
  }
  return new FILE{FILE::Mode::kWrite, fd, false, std::move(temporary), std::move(target)};
}

// Makes the rename itself durable; the data is in place already.
void syncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FILE* fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  if (std::strcmp(mode, "rb") == 0) return openForReading(path);
  if (std::strcmp(mode, "wt") == 0) return openForWriting(path);
  return nullptr;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* file) {
  if (file == nullptr || file->mode != FILE::Mode::kRead || size == 0 || count > SIZE_MAX / size) return 0;
  auto* out = static_cast<char*>(buffer);
  std::size_t wanted = size * count;
  std::size_t got = 0;
  while (got < wanted) {
    ssize_t n = ::read(file->fd, out + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* file) {
  if (file == nullptr || file->mode != FILE::Mode::kWrite || file->failed || size == 0 || count > SIZE_MAX / size) {
    return 0;
  }
  const auto* in = static_cast<const char*>(buffer);
  std::size_t total = size * count;
  std::array<char, 2 * kChunk> translated;
  for (std::size_t done = 0; done < total;) {
    std::size_t chunk = std::min(kChunk, total - done);
    std::size_t length = 0;
    for (std::size_t i = 0; i < chunk; ++i) {
      if (in[done + i] == '\n') translated[length++] = '\r';
      translated[length++] = in[done + i];
    }
    if (!writeAll(file->fd, translated.data(), length)) {
      file->failed = true;
      return done / size;
    }
    done += chunk;
  }
  return count;
}

int fclose(FILE* file) {
  if (file == nullptr) return EOF;
  bool ok = true;
  if (file->mode == FILE::Mode::kRead) {
    ok = close(file->fd) == 0;
  } else {
    ok = !file->failed && fsync(file->fd) == 0;
    ok = close(file->fd) == 0 && ok;
    ok = ok && rename(file->temporaryPath.c_str(), file->targetPath.c_str()) == 0;
    if (ok) {
      syncDirectory(parentOf(file->targetPath));
    } else {
      unlink(file->temporaryPath.c_str());
    }
  }
  delete file;
  return ok ? 0 : EOF;
}

namespace detail {

void failWritesAfter(std::size_t bytes) { injectedWriteBudget() = bytes; }

}  // namespace detail

}  // namespace dos
