/*
 * Copies, removes and re-owns directory trees, and makes the names and paths such work needs. Tree
 * walks list a directory through entryNames first and then recurse, looking at entries without
 * following symbolic links. copyTree hands file contents to copyData, which tries to clone the
 * whole file and otherwise passes its data ranges to copyRange. Failures come back as return
 * values, and a copy that fails leaves what it had already written in place.
 */
#include "emulator/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dos {
namespace {

// Bytes copied between two reports of a copy's progress.
constexpr off_t kCopyStep = 1 << 20;

std::string randomLetters() {
  unsigned char bytes[kMadeNameLetters];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Without kernel randomness, the clock and process id seed a multiplicative generator, and the
    // top byte of each step is taken because its low bits vary least.
    std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    for (unsigned char& byte : bytes) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string letters;
  // Folds a byte into a to z: 200 % 26 is 18, which gives 's'.
  for (unsigned char byte : bytes) letters += static_cast<char>('a' + byte % 26);
  return letters;
}

// Copies the bytes [from, to) of the open file `in` to the same place in the
// open file `out`.
bool copyRange(int in, int out, off_t from, off_t to, CopyReport copied) {
  while (from < to) {
    off_t inAt = from;
    off_t outAt = from;
    const std::size_t step = static_cast<std::size_t>(std::min<off_t>(to - from, kCopyStep));
    // Explicit offsets leave both descriptors' own file positions alone, and a short copy just
    // moves `from` on.
    ssize_t n = copy_file_range(in, &inAt, out, &outAt, step, 0);
    if (n > 0) {
      from += n;
      if (copied != nullptr) copied(static_cast<std::uint64_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;  // the file got shorter meanwhile
    // Any other error leaves the rest to the read and write loop below, which resumes at `from`,
    // so bytes already copied are neither repeated nor reported twice.
    break;
  }
  char buffer[1 << 16];
  while (from < to) {
    ssize_t n = pread(in, buffer, static_cast<std::size_t>(std::min<off_t>(to - from, sizeof buffer)), from);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t done = 0; done < n;) {
      ssize_t written = pwrite(out, buffer + done, static_cast<std::size_t>(n - done), from + done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
    from += n;
    if (copied != nullptr) copied(static_cast<std::uint64_t>(n));
  }
  return true;
}

}  // namespace

std::string madeName() { return std::string(kMadeNamePrefix) + randomLetters(); }

std::string temporaryName() { return madeName() + std::string(kTemporarySuffix); }

std::string hostNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& directory, const std::string& name) {
  // An empty name stands for the directory itself, and the root gets no second slash.
  if (name.empty()) return directory;
  return directory == "/" ? "/" + name : directory + "/" + name;
}

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

bool makeDirectories(const std::string& path) {
  // The search starts at 1 so that a leading slash yields no empty part: /a/b makes /a, then /a/b.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), kPrivateMode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool copyData(int in, int out, CopyReport copied) {
  struct stat st;
  if (fstat(in, &st) != 0) return false;
  // A clone shares the source's blocks, so the full size is reported at once; where it is refused,
  // the copy goes on by ranges.
  if (ioctl(out, FICLONE, in) == 0) {
    if (copied != nullptr) copied(static_cast<std::uint64_t>(st.st_size));
    return true;
  }
  if (ftruncate(out, 0) != 0) return false;
  const off_t end = st.st_size;
  for (off_t at = 0; at < end;) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) data = end;  // nothing but a hole to the end
    if (data < 0) data = at;                     // a file system that cannot tell
    // Holes are skipped but count as progress. With data only from 4 to 5 MiB of a 10 MiB file,
    // the reports are 4, 1 and 5 MiB.
    if (copied != nullptr) copied(static_cast<std::uint64_t>(data - at));
    if (data >= end) break;
    off_t hole = lseek(in, data, SEEK_HOLE);
    // Where holes cannot be found, everything up to the end is copied as data.
    if (hole < 0 || hole > end) hole = end;
    if (!copyRange(in, out, data, hole, copied)) return false;
    at = hole;
  }
  // Writing stops at the last data, so this restores the full length when the file ends in a hole.
  return ftruncate(out, end) == 0;
}

std::vector<std::string> entryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  // A directory that cannot be opened looks the same to callers as an empty one.
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void removeTree(const std::string& path) {
  struct stat st;
  // lstat makes a link to a directory go as a link, leaving its target untouched.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : entryNames(path)) removeTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void giveTree(const std::string& path, uid_t owner, gid_t group) {
  struct stat st;
  // A failed change of owner ends the walk here, leaving everything below as it was.
  if (lstat(path.c_str(), &st) != 0 || lchown(path.c_str(), owner, group) != 0 || !S_ISDIR(st.st_mode)) return;
  for (const std::string& name : entryNames(path)) giveTree(path + "/" + name, owner, group);
}

bool give(int fd, const struct stat* owner) {
  return owner == nullptr || fchown(fd, owner->st_uid, owner->st_gid) == 0;
}

// `budget` is shared by the whole recursion and counts entries of every kind. Links and special
// files use it up but are not copied, which is no failure.
bool copyTree(const std::string& from, int to, const struct stat* owner, std::size_t& budget, CopyReport copied) {
  bool ok = true;
  for (const std::string& name : entryNames(from)) {
    if (budget == 0) return false;
    --budget;
    const std::string source = from + "/" + name;
    struct stat st;
    // An entry that vanished since the listing is passed over, not counted as a failure.
    if (lstat(source.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int copy = mkdirat(to, name.c_str(), kPrivateMode) == 0
                     ? openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                     : -1;
      // `ok` comes last so that an earlier failure does not stop this subtree from being copied.
      // The source's mode is set only after the contents, since a read-only mode could block
      // creating them.
      ok = copy >= 0 && copyTree(source, copy, owner, budget, copied) && fchmod(copy, st.st_mode & 07777) == 0 &&
           give(copy, owner) && ok;
      if (copy >= 0) close(copy);
    } else if (S_ISREG(st.st_mode)) {
      int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      // O_EXCL makes an existing name a failure instead of overwriting it.
      int out = openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      bool done = in >= 0 && out >= 0 && copyData(in, out, copied) && fchmod(out, st.st_mode & 07777) == 0 &&
                  give(out, owner);
      if (in >= 0) close(in);
      // A write error may surface only at close, so its result counts too.
      if (out >= 0) done = close(out) == 0 && done;
      ok = done && ok;
    }
  }
  return ok;
}

// Compares device and inode, so it tells whether the name still leads to the very file open as
// `fd`, not to a replacement or a link to it.
bool holds(int directory, const std::string& name, int fd) {
  struct stat there, own;
  return fstatat(directory, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &own) == 0 &&
         there.st_dev == own.st_dev && there.st_ino == own.st_ino;
}

std::string freeNameCandidate(const std::string& name, int number) {
  if (number == 1) return name;
  std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: SAVE.DAT with 2 becomes SAVE-2.DAT, but .profile becomes
  // .profile-2.
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

bool isLinkTo(const std::string& path, const std::string& target) {
  // The spare byte exposes a longer link text, which readlink would otherwise cut to a false
  // match.
  std::string text(target.size() + 1, '\0');
  ssize_t n = readlink(path.c_str(), text.data(), text.size());
  return n >= 0 && static_cast<std::size_t>(n) == target.size() && text.compare(0, target.size(), target) == 0;
}

// The path reaches the open file even after a rename, but only while `fd` stays open in this
// process.
std::string throughDescriptor(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return link;
}

}  // namespace dos
