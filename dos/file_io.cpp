#include "dos/file_io.h"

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

#include "dos/drives.h"

namespace dos {

struct FILE {
  // A save either writes a temporary file that replaces the old one, or
  // rewrites the old file itself, keeping the bytes it writes over to put
  // back on a failure.
  enum class Mode { kRead, kReplace, kRewrite };
  Mode mode;
  int fd;
  bool failed = false;
  std::string temporaryPath = {};  // kReplace: written until fclose, then renamed
  std::string targetPath = {};     // kReplace: the file it replaces
  std::string oldBytes = {};       // kRewrite: the old bytes written over so far, from the start
  off_t oldSize = 0;               // kRewrite: the file's length before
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
    path = target.front() == '/' ? target : hostParentOf(path) + '/' + target;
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

// Appends the bytes from `offset` on, `length` of them or up to the end.
bool readAt(int fd, off_t offset, std::size_t length, std::string& bytes) {
  std::array<char, kChunk> chunk;
  while (length > 0) {
    ssize_t n = ::pread(fd, chunk.data(), std::min(length, chunk.size()), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
    offset += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

FILE* openForReading(const char* path) {
  HostPath file;
  if (!resolveDosPath(path, file, LastComponent::kAlsoAnyCase) || !file.exists || file.directory) return nullptr;
  int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return new FILE{.mode = FILE::Mode::kRead, .fd = fd};
}

// Replacing a file by a rename keeps the old one whole until the new one is
// complete, but the new file is a new inode: only a file with no other name,
// owned by the user and not mounted over its directory's file system comes
// through it unchanged. Its mode and group are carried over below.
bool mayReplace(const std::string& target, const struct stat& old) {
  struct stat directory;
  return old.st_nlink == 1 && old.st_uid == geteuid() && stat(hostParentOf(target).c_str(), &directory) == 0 &&
         directory.st_dev == old.st_dev;
}

// A temporary file beside `target` with `old`'s mode and group, or with the
// mode that creat(2) gives where `old` is null; null where the directory does
// not allow it or the group cannot be kept.
FILE* openReplacement(const std::string& target, const struct stat* old) {
  std::string temporary = hostParentOf(target) + std::string(kTemporaryName);
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The group first: changing it clears the set-user-ID and set-group-ID bits.
  bool ready = old == nullptr ? fchmod(fd, kNewFileMode & ~umaskValue()) == 0
                              : fchown(fd, static_cast<uid_t>(-1), old->st_gid) == 0 &&
                                    fchmod(fd, old->st_mode & kPermissionBits) == 0;
  if (!ready) {
    close(fd);
    unlink(temporary.c_str());
    return nullptr;
  }
  return new FILE{.mode = FILE::Mode::kReplace, .fd = fd, .temporaryPath = std::move(temporary), .targetPath = target};
}

// The old file itself, to be written from the start. Only the old bytes that
// the new ones cover are read, as they are written over: the file may be far
// larger than the memory at hand.
FILE* openRewrite(const std::string& target) {
  int fd = open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return new FILE{.mode = FILE::Mode::kRewrite, .fd = fd, .oldSize = st.st_size};
}

// Writes at the file's offset; a rewrite first keeps the old bytes there.
bool writeOut(FILE& file, const char* data, std::size_t length) {
  if (file.mode == FILE::Mode::kRewrite) {
    const off_t at = lseek(file.fd, 0, SEEK_CUR);
    if (at < 0) return false;
    const off_t covered = std::min(file.oldSize, at + static_cast<off_t>(length));
    const off_t kept = static_cast<off_t>(file.oldBytes.size());
    if (covered > kept && !readAt(file.fd, kept, static_cast<std::size_t>(covered - kept), file.oldBytes)) {
      return false;
    }
  }
  return writeAll(file.fd, data, length);
}

FILE* openForWriting(const char* path) {
  HostPath file;
  if (!namesFile(path) || !resolveDosPath(path, file, LastComponent::kAlsoAnyCase) || file.directory) return nullptr;
  std::string target = file.path;
  struct stat st;
  if (file.exists) {
    // A file its owner made read-only stays as it is, for root too, whom
    // access() lets write anything.
    if (stat(target.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0 || access(target.c_str(), W_OK) != 0) {
      return nullptr;
    }
  } else if (stat(hostParentOf(target).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return nullptr;
  }
  if (!followLinks(target)) return nullptr;
  if (stat(target.c_str(), &st) != 0) return errno == ENOENT ? openReplacement(target, nullptr) : nullptr;
  if (!S_ISREG(st.st_mode)) return nullptr;
  if (mayReplace(target, st)) {
    if (FILE* replacement = openReplacement(target, &st)) return replacement;
  }
  return openRewrite(target);
}

// Makes the rename itself durable; the data is in place already.
void syncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The old bytes back where the new ones went, and the file its old length;
// what lay past the new bytes was never touched.
void putBackOldBytes(FILE& file) {
  if (lseek(file.fd, 0, SEEK_SET) == 0 && writeAll(file.fd, file.oldBytes.data(), file.oldBytes.size()) &&
      ftruncate(file.fd, file.oldSize) == 0) {
    fsync(file.fd);
  }
}

// Makes the new bytes durable, then cuts the file to them, so that until the
// cut the old bytes past them are still there: a failure until then puts the
// old file back as it was. Once it is cut, only the new file is left.
bool finishRewrite(FILE& file) {
  const off_t written = lseek(file.fd, 0, SEEK_CUR);
  if (file.failed || written < 0 || fsync(file.fd) != 0 || ftruncate(file.fd, written) != 0) {
    putBackOldBytes(file);
    return false;
  }
  return written >= file.oldSize || fsync(file.fd) == 0;
}

// Writes the finished temporary's bytes into `target` itself, as a rewrite
// does: a file mounted over its own name cannot be renamed over.
bool rewriteFrom(const std::string& temporary, const std::string& target) {
  int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FILE* file = openRewrite(target);
  if (file == nullptr) {
    close(fd);
    return false;
  }
  std::string chunk;
  for (off_t at = 0; !file->failed; at += static_cast<off_t>(chunk.size())) {
    chunk.clear();
    file->failed = !readAt(fd, at, kChunk, chunk) || !writeOut(*file, chunk.data(), chunk.size());
    if (chunk.empty()) break;
  }
  close(fd);
  bool ok = finishRewrite(*file);
  ok = close(file->fd) == 0 && ok;
  delete file;
  return ok;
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
  if (file == nullptr || file->mode == FILE::Mode::kRead || file->failed || size == 0 || count > SIZE_MAX / size) {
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
    if (!writeOut(*file, translated.data(), length)) {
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
  switch (file->mode) {
    case FILE::Mode::kRead:
      ok = close(file->fd) == 0;
      break;
    case FILE::Mode::kReplace:
      ok = !file->failed && fsync(file->fd) == 0;
      ok = close(file->fd) == 0 && ok;
      if (ok && rename(file->temporaryPath.c_str(), file->targetPath.c_str()) == 0) {
        syncDirectory(hostParentOf(file->targetPath));
      } else {
        ok = ok && errno == EBUSY && rewriteFrom(file->temporaryPath, file->targetPath);
        unlink(file->temporaryPath.c_str());
      }
      break;
    case FILE::Mode::kRewrite:
      ok = finishRewrite(*file);
      ok = close(file->fd) == 0 && ok;
      break;
  }
  delete file;
  return ok ? 0 : EOF;
}

namespace detail {

void failWritesAfter(std::size_t bytes) { injectedWriteBudget() = bytes; }

}  // namespace detail

}  // namespace dos
