#include "emulator/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dos/drives.h"

namespace dos {
namespace {

// Every name made here, the directory's own and every temporary one, is this
// and kRandomLetters letters (a temporary one then kTemporarySuffix): short,
// so that it fits beside any host name, and hidden, so that no listing shows
// it and no DOS program can make one.
constexpr std::string_view kNamePrefix = ".lumo-";
constexpr std::size_t kRandomLetters = 8;
constexpr std::string_view kTemporarySuffix = ".part";
constexpr int kNameAttempts = 100;
constexpr const char* kDriveName = "d";
constexpr const char* kRecordName = "record";
constexpr const char* kProbeName = "probe";
constexpr std::string_view kRecordVersion = "lumo private directory 2";
constexpr const char* kDefaultTemporaryDirectory = "/tmp";
constexpr mode_t kPrivateMode = 0700;
constexpr int kFreeNameAttempts = 1000;
// Trees are walked no further than this many entries each.
constexpr std::size_t kWalkLimit = 100000;
// A DOS program writes at most 64 KiB in one call; a file system with less
// room than that after the run may have cut a write short, and a file
// written then never replaces the user's.
constexpr std::uint64_t kShortWriteRoom = 64 * 1024;
// Lumo's own data, below $XDG_DATA_HOME (by default ~/.local/share).
constexpr std::string_view kDefaultDataHome = ".local/share";
constexpr std::string_view kDataName = "lumo";
// The old bytes of the files that the run replaced, each under its own
// absolute path, the latest alone; together at most this part of their file
// system's free room, the oldest going first.
constexpr std::string_view kPreviousName = "previous";
constexpr std::uint64_t kPreviousShareOfRoom = 10;
// What the emulator made where its directory takes no new entry, under that
// directory's absolute path.
constexpr std::string_view kSavesName = "saves";
// What could not be put back, a directory for each run, named as its
// private directory was without the leading dot.
constexpr std::string_view kKeptName = "kept";
constexpr std::size_t kBlockSize = 512;
// Bytes copied between two reports of the progress.
constexpr off_t kCopyStep = 1 << 20;

// Fields of the record, each ended by a NUL: the version, the game's
// directory, host name and DOS base, the start directory; then records of a
// kind each, the kind first.
constexpr std::size_t kRecordHeaderFields = 5;
constexpr std::string_view kDirectoryRecord = "dir";   // name, target, device, inode, own, shared
constexpr std::string_view kEntryRecord = "file";      // name, directory, host name, device, inode, own, copy,
                                                       // through a link, size, modified
constexpr std::string_view kTemporaryRecord = "temp";  // host path
constexpr std::size_t kDirectoryFields = 7;
constexpr std::size_t kEntryFields = 11;
constexpr std::size_t kTemporaryFields = 2;

std::string keptDirectory;
std::vector<KeptFile> keptFiles;
void (*watcher)(const PuttingBackProgress&) = nullptr;
// The putting-back under way, which every copy reports to.
PuttingBackProgress* progress = nullptr;

void tellWatcher() {
  if (progress != nullptr && watcher != nullptr) watcher(*progress);
}

// `bytes` more are put back.
void advance(std::uint64_t bytes) {
  if (progress == nullptr) return;
  progress->done = std::min(progress->total, progress->done + bytes);
  tellWatcher();
}

// The host path of what is put back from now on.
void inHand(const std::string& hostPath) {
  if (progress == nullptr) return;
  progress->hostPath = hostPath;
  tellWatcher();
}

std::string randomLetters() {
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 32);
    for (unsigned char& byte : bytes) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string letters;
  for (unsigned char byte : bytes) letters += static_cast<char>('a' + byte % 26);
  return letters;
}

std::string madeName() { return std::string(kNamePrefix) + randomLetters(); }

std::string temporaryName() { return madeName() + std::string(kTemporarySuffix); }

std::string lastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path on D: of the directory that holds the path on D: `name`.
std::string driveParentOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string joined(const std::string& directory, const std::string& name) {
  if (name.empty()) return directory;
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string lowerCase(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// Another user may write in the directory `st`, even where it is sticky;
// for root, every directory of another user's counts.
bool othersMayWrite(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (geteuid() == 0 && st.st_uid != 0);
}

// A directory that takes no new entry: read-only, full, or not the user's.
bool refusesEntries(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// Where private directories are made, in the order tried.
std::vector<std::string> locations(const std::string& gameDirectory) {
  std::vector<std::string> places;
  for (const std::string& candidate :
       {gameDirectory, std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ""),
        std::string(kDefaultTemporaryDirectory)}) {
    std::string place = safeLocation(candidate);
    if (!place.empty() && std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  }
  return places;
}

bool writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies the bytes [from, to) of the open file `in` to the same place in the
// open file `out`.
bool copyRange(int in, int out, off_t from, off_t to) {
  while (from < to) {
    off_t inAt = from;
    off_t outAt = from;
    const std::size_t step = static_cast<std::size_t>(std::min<off_t>(to - from, kCopyStep));
    ssize_t n = copy_file_range(in, &inAt, out, &outAt, step, 0);
    if (n > 0) {
      from += n;
      advance(static_cast<std::uint64_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;  // the file got shorter meanwhile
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
    advance(static_cast<std::uint64_t>(n));
  }
  return true;
}

// Makes the open file `out` a copy of the bytes of the open file `in`: a
// reflink, sharing the blocks, where the file system has them; else its data
// alone, so that its holes stay holes.
bool copyData(int in, int out) {
  struct stat st;
  if (fstat(in, &st) != 0) return false;
  if (ioctl(out, FICLONE, in) == 0) {
    advance(static_cast<std::uint64_t>(st.st_size));
    return true;
  }
  if (ftruncate(out, 0) != 0) return false;
  const off_t end = st.st_size;
  for (off_t at = 0; at < end;) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) data = end;  // nothing but a hole to the end
    if (data < 0) data = at;                     // a file system that cannot tell
    advance(static_cast<std::uint64_t>(data - at));
    if (data >= end) break;
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > end) hole = end;
    if (!copyRange(in, out, data, hole)) return false;
    at = hole;
  }
  return ftruncate(out, end) == 0;
}

// The names in a directory, read before any of them moves.
std::vector<std::string> entryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a tree made here; nothing in it is followed.
void removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : entryNames(path)) removeTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Gives the tree `path` to `owner` and `group`; nothing in it is followed.
void giveTree(const std::string& path, uid_t owner, gid_t group) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || lchown(path.c_str(), owner, group) != 0 || !S_ISDIR(st.st_mode)) return;
  for (const std::string& name : entryNames(path)) giveTree(path + "/" + name, owner, group);
}

// Gives the open file or directory `fd` to the owner and group of
// `owner`, where that is set.
bool give(int fd, const struct stat* owner) {
  return owner == nullptr || fchown(fd, owner->st_uid, owner->st_gid) == 0;
}

// Copies the regular files and directories of the tree `from` (in a private
// directory) into the open directory `to`, each made relative to its
// directory's descriptor, so that no name that another user may change
// leads the copy elsewhere, and given to `owner`'s owner and group where
// that is set. Symbolic links are not copied, so none leaves the private
// directory.
bool copyTree(const std::string& from, int to, const struct stat* owner, std::size_t& budget) {
  bool ok = true;
  for (const std::string& name : entryNames(from)) {
    if (budget == 0) return false;
    --budget;
    const std::string source = from + "/" + name;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int copy = mkdirat(to, name.c_str(), kPrivateMode) == 0
                     ? openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                     : -1;
      ok = copy >= 0 && copyTree(source, copy, owner, budget) && fchmod(copy, st.st_mode & 07777) == 0 &&
           give(copy, owner) && ok;
      if (copy >= 0) close(copy);
    } else if (S_ISREG(st.st_mode)) {
      int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      int out = openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      bool copied = in >= 0 && out >= 0 && copyData(in, out) && fchmod(out, st.st_mode & 07777) == 0 &&
                    give(out, owner);
      if (in >= 0) close(in);
      if (out >= 0) copied = close(out) == 0 && copied;
      ok = copied && ok;
    }
  }
  return ok;
}

// Whether the entry `name` of the open directory `directory` is the open
// file or directory `fd`.
bool holds(int directory, const std::string& name, int fd) {
  struct stat there, own;
  return fstatat(directory, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &own) == 0 &&
         there.st_dev == own.st_dev && there.st_ino == own.st_ino;
}

// NAME.EXT, then NAME-2.EXT, NAME-3.EXT, ...
std::string freeNameCandidate(const std::string& name, int number) {
  if (number == 1) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

bool appendFields(int fd, const std::vector<std::string>& fields) {
  std::string bytes;
  for (const std::string& field : fields) {
    bytes += field;
    bytes += '\0';
  }
  return writeAll(fd, bytes.data(), bytes.size());
}

std::vector<std::string> readFields(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // A field without its NUL was cut short by an end during its write.
  std::vector<std::string> fields;
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(bytes.substr(start, end - start));
  }
  return fields;
}

bool parseNumber(const std::string& text, unsigned long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' && errno == 0;
}

// A path that reaches the directory `fd` is open on wherever it is now.
std::string throughDescriptor(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return link;
}

// The path of the directory open as `fd` (`st`) now that it has been moved;
// a path through the descriptor where that cannot be told.
std::string whereNow(int fd, const struct stat& st) {
  const std::string through = throughDescriptor(fd);
  char* real = realpath(through.c_str(), nullptr);
  std::string where = real != nullptr ? std::string(real) : through;
  free(real);
  struct stat there;
  return lstat(where.c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino ? where
                                                                                                        : through;
}

bool isLinkTo(const std::string& path, const std::string& target) {
  std::string text(target.size() + 1, '\0');
  ssize_t n = readlink(path.c_str(), text.data(), text.size());
  return n >= 0 && static_cast<std::size_t>(n) == target.size() && text.compare(0, target.size(), target) == 0;
}

}  // namespace

bool makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), kPrivateMode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

std::string dataDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return joined(data, std::string(kDataName));
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return std::string();
  return joined(joined(home, std::string(kDefaultDataHome)), std::string(kDataName));
}

std::string saveDirectory(const std::string& directory) {
  const std::string data = dataDirectory();
  if (data.empty() || directory.empty() || directory.front() != '/') return std::string();
  return joined(data, std::string(kSavesName)) + (directory == "/" ? std::string() : directory);
}

std::string safeLocation(const std::string& directory) {
  if (directory.empty() || directory.front() != '/') return std::string();
  char* real = realpath(directory.c_str(), nullptr);
  if (real == nullptr) return std::string();
  const std::string resolved = real;
  free(real);
  for (std::string path = resolved;; path = hostParentOf(path)) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    if (st.st_uid != geteuid() && st.st_uid != 0) return std::string();
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return std::string();
    if (path == "/") return resolved;
  }
}

// One putting-back: the host directories open, as recorded, and the rules
// of what goes where.
class PrivateDirectory::PuttingBack {
 public:
  PuttingBack(PrivateDirectory& run, const std::string& drive) : run_(run), drive_(drive) {}
  ~PuttingBack() {
    for (int fd : hostDirectories_) {
      if (fd >= 0) close(fd);
    }
  }
  PuttingBack(const PuttingBack&) = delete;
  PuttingBack& operator=(const PuttingBack&) = delete;

  void run();

 private:
  enum class Moved { kDone, kRefused, kFailed };

  // The host directory of the recorded directory `index`, opened by its path
  // (the user's own links followed) and only while it is the one recorded;
  // -1 otherwise.
  int hostDirectory(std::size_t index);
  // The host file of `entry`, opened with `flags` relative to its directory,
  // only while its name holds the file recorded and is no symbolic link that
  // was not there when D: was made; -1 otherwise.
  int openTarget(const Entry& entry, int flags, struct stat& st);
  // A file of a made name in the open directory `directory` (at the host
  // path `path`), recorded first so that a later run removes it should this
  // one end meanwhile; -1 with errno.
  int temporaryFile(int directory, const std::string& path, std::string& name);
  bool temporaryDirectory(int directory, const std::string& path, std::string& name);
  // Moves the file or directory at `from` into the open directory
  // `directory` (at `path`) as `name`, or under the first free name after
  // it, never over anything there; for root in a directory of another
  // user's, the result is given to that directory's owner and group.
  Moved moveInto(const std::string& from, int directory, const std::string& path, const std::string& name);
  // Moves `from` beside the host entry `name` of the recorded directory
  // `index`, else into the save directory for it; false where it stays.
  bool placeBeside(const std::string& from, std::size_t index, const std::string& name);
  // Puts the file at `from` in the place of `entry`'s host file `target`
  // (open, `st`), its old bytes kept as its previous version; false where
  // it cannot and the target is as it was.
  bool replace(const std::string& from, const Entry& entry, int target, const struct stat& st);
  // Writes `from` over the target where it stands, for a directory that
  // refuses a rename or a file whose owner cannot be kept otherwise; the old
  // bytes come back from `previous` where the write fails.
  bool rewriteInPlace(const std::string& from, const Entry& entry, const std::string& previous);
  // Keeps the bytes of the open file `target` (`st`, at the host path
  // `path`) as its previous version: a link to it where `linked` and the
  // file system allows, else a copy. Its path, or empty where it cannot be
  // kept.
  std::string keepPrevious(int target, const struct stat& st, const std::string& path, bool linked);
  // Copies the host file of the moved link `entry` into the link's place at
  // `path` on D:.
  bool copyInPlaceOfLink(const Entry& entry, const std::string& path);

  PrivateDirectory& run_;
  std::string drive_;
  std::vector<int> hostDirectories_;
  std::vector<bool> opened_;
  std::vector<bool> keepBytes_;  // by entry: its target keeps its bytes
};

int PrivateDirectory::PuttingBack::hostDirectory(std::size_t index) {
  if (hostDirectories_.size() != run_.directories_.size()) {
    hostDirectories_.assign(run_.directories_.size(), -1);
    opened_.assign(run_.directories_.size(), false);
  }
  if (!opened_[index]) {
    opened_[index] = true;
    const Directory& directory = run_.directories_[index];
    int fd = open(directory.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != directory.device || st.st_ino != directory.inode)) {
      close(fd);
      fd = -1;
    }
    hostDirectories_[index] = fd;
  }
  return hostDirectories_[index];
}

int PrivateDirectory::PuttingBack::openTarget(const Entry& entry, int flags, struct stat& st) {
  const int directory = hostDirectory(entry.directory);
  if (directory < 0) return -1;
  int fd = openat(directory, entry.hostName.c_str(), flags | O_CLOEXEC | (entry.throughLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != entry.device || st.st_ino != entry.inode) {
    close(fd);
    return -1;
  }
  return fd;
}

int PrivateDirectory::PuttingBack::temporaryFile(int directory, const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = temporaryName();
    if (!run_.record({std::string(kTemporaryRecord), joined(path, name)})) return -1;
    int fd = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool PrivateDirectory::PuttingBack::temporaryDirectory(int directory, const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = temporaryName();
    if (!run_.record({std::string(kTemporaryRecord), joined(path, name)})) return false;
    if (mkdirat(directory, name.c_str(), kPrivateMode) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

PrivateDirectory::PuttingBack::Moved PrivateDirectory::PuttingBack::moveInto(const std::string& from, int directory,
                                                                             const std::string& path,
                                                                             const std::string& name) {
  struct stat st, there;
  if (lstat(from.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) || fstat(directory, &there) != 0) {
    return Moved::kFailed;
  }
  // Root's files in a directory of another user's are that user's: given
  // away while they are still in the private directory, and given back
  // should they stay there.
  const struct stat* owner = geteuid() == 0 && there.st_uid != 0 ? &there : nullptr;
  if (owner != nullptr) giveTree(from, there.st_uid, there.st_gid);
  auto stays = [&](Moved why) {
    if (owner != nullptr) giveTree(from, geteuid(), getegid());
    return why;
  };
  int number = 1;
  for (; number <= kFreeNameAttempts; ++number) {
    const std::string to = freeNameCandidate(name, number);
    if (renameat2(AT_FDCWD, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0) {
      if (S_ISREG(st.st_mode)) advance(static_cast<std::uint64_t>(st.st_size));
      return Moved::kDone;
    }
    if (errno == EEXIST) continue;
    if (refusesEntries(errno)) return stays(Moved::kRefused);
    if (errno != EXDEV && errno != EINVAL) return stays(Moved::kFailed);
    break;
  }
  if (number > kFreeNameAttempts) return stays(Moved::kFailed);
  // Another file system: a whole copy under a made name first, held open,
  // which then takes a free name, so that no name ever holds part of it.
  std::string made;
  int copy = -1;
  if (S_ISDIR(st.st_mode)) {
    if (temporaryDirectory(directory, path, made)) {
      copy = openat(directory, made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
  } else {
    copy = temporaryFile(directory, path, made);
  }
  if (copy < 0) return stays(refusesEntries(errno) ? Moved::kRefused : Moved::kFailed);
  // Made by this process, or a name that another user's entry took first.
  struct stat held;
  bool copied = fstat(copy, &held) == 0 && held.st_uid == geteuid();
  if (copied && S_ISDIR(st.st_mode)) {
    std::size_t budget = kWalkLimit;
    copied = copyTree(from, copy, owner, budget);
  } else if (copied) {
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    copied = in >= 0 && copyData(in, copy);
    if (in >= 0) close(in);
  }
  copied = copied && fchmod(copy, st.st_mode & 07777) == 0 && give(copy, owner);
  int why = errno;
  for (; copied && number <= kFreeNameAttempts; ++number) {
    const std::string to = freeNameCandidate(name, number);
    // A file's copy takes the free name as a second link to itself, which
    // fails where the name is taken; a directory's, by a rename that never
    // goes over an entry. Either way only the copy held open counts.
    bool named = S_ISREG(st.st_mode) &&
                 linkat(AT_FDCWD, throughDescriptor(copy).c_str(), directory, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!named && (S_ISDIR(st.st_mode) || (errno != EEXIST))) {
      named = renameat2(directory, made.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (named && holds(directory, to, copy)) {
      if (holds(directory, made, copy)) unlinkat(directory, made.c_str(), 0);
      close(copy);
      removeTree(from);
      return Moved::kDone;
    }
    if (named || errno != EEXIST) {
      why = named ? EEXIST : errno;
      break;
    }
  }
  if (holds(directory, made, copy)) {
    if (S_ISDIR(st.st_mode)) {
      removeTree(joined(path, made));
    } else {
      unlinkat(directory, made.c_str(), 0);
    }
  }
  close(copy);
  return stays(refusesEntries(why) ? Moved::kRefused : Moved::kFailed);
}

bool PrivateDirectory::PuttingBack::placeBeside(const std::string& from, std::size_t index, const std::string& name) {
  const int directory = hostDirectory(index);
  const std::string& target = run_.directories_[index].target;
  if (directory >= 0) {
    Moved moved = moveInto(from, directory, target, name);
    if (moved == Moved::kDone) return true;
    if (moved == Moved::kFailed) return false;
  }
  // The directory takes no new entry, or is not the one recorded: what the
  // emulator made goes into Lumo's save directory for it, which is on D:
  // beside the game at every later run.
  const std::string saves = saveDirectory(target);
  if (saves.empty() || !makeDirectories(saves)) return false;
  int fd = open(saves.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool moved = moveInto(from, fd, saves, name) == Moved::kDone;
  close(fd);
  return moved;
}

std::string PrivateDirectory::PuttingBack::keepPrevious(int target, const struct stat& st, const std::string& path,
                                                        bool linked) {
  const std::string data = dataDirectory();
  if (data.empty()) return std::string();
  const std::string root = joined(data, std::string(kPreviousName));
  const std::string keep = root + path;
  if (!makeDirectories(hostParentOf(keep)) || chmod(root.c_str(), kPrivateMode) != 0) return std::string();
  struct statvfs room;
  if (statvfs(root.c_str(), &room) != 0) return std::string();
  const std::uint64_t limit = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize / kPreviousShareOfRoom;
  const std::uint64_t needed = static_cast<std::uint64_t>(st.st_blocks) * kBlockSize;
  if (needed > limit) return std::string();
  // The versions kept, oldest first: those beyond the room go.
  struct Kept {
    long long changed;
    std::string path;
    std::uint64_t size;
  };
  std::vector<Kept> kept;
  std::uint64_t total = 0;
  std::deque<std::string> pending = {root};
  std::size_t budget = kWalkLimit;
  while (!pending.empty() && budget > 0) {
    const std::string directory = pending.front();
    pending.pop_front();
    for (const std::string& name : entryNames(directory)) {
      if (budget-- == 0) break;
      const std::string at = joined(directory, name);
      struct stat entry;
      if (lstat(at.c_str(), &entry) != 0) continue;
      if (S_ISDIR(entry.st_mode)) {
        pending.push_back(at);
      } else if (at != keep) {
        const std::uint64_t size = static_cast<std::uint64_t>(entry.st_blocks) * kBlockSize;
        kept.push_back({nanoseconds(entry.st_ctim), at, size});
        total += size;
      }
    }
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.changed < b.changed; });
  for (const Kept& old : kept) {
    if (total + needed <= limit) break;
    unlink(old.path.c_str());
    total -= old.size;
  }
  const std::string parent = hostParentOf(keep);
  int directory = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return std::string();
  std::string made;
  bool done = false;
  if (linked) {
    for (int attempt = 0; attempt < kNameAttempts && !done; ++attempt) {
      made = temporaryName();
      if (!run_.record({std::string(kTemporaryRecord), joined(parent, made)})) break;
      if (linkat(AT_FDCWD, throughDescriptor(target).c_str(), directory, made.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        done = true;
      } else if (errno != EEXIST) {
        break;
      }
    }
  }
  if (!done) {
    int out = temporaryFile(directory, parent, made);
    if (out >= 0) {
      done = copyData(target, out) && fchmod(out, st.st_mode & 0777) == 0;
      done = close(out) == 0 && done;
      if (!done) unlinkat(directory, made.c_str(), 0);
    }
  }
  if (done && renameat(directory, made.c_str(), directory, lastComponent(keep).c_str()) != 0) {
    unlinkat(directory, made.c_str(), 0);
    done = false;
  }
  close(directory);
  return done ? keep : std::string();
}

bool PrivateDirectory::PuttingBack::rewriteInPlace(const std::string& from, const Entry& entry,
                                                   const std::string& previous) {
  struct stat st;
  int place = openTarget(entry, O_RDWR, st);
  if (place < 0) return false;
  int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int old = open(previous.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat kept;
  bool done = false;
  // The previous version must be bytes of its own, no second name of the
  // file about to be written over.
  if (in >= 0 && old >= 0 && fstat(old, &kept) == 0 && (kept.st_dev != st.st_dev || kept.st_ino != st.st_ino)) {
    done = copyData(in, place) && fsync(place) == 0;
    if (!done) copyData(old, place);
  }
  if (old >= 0) close(old);
  if (in >= 0) close(in);
  close(place);
  if (done) unlink(from.c_str());
  return done;
}

bool PrivateDirectory::PuttingBack::replace(const std::string& from, const Entry& entry, int target,
                                            const struct stat& st) {
  const Directory& home = run_.directories_[entry.directory];
  const int directory = hostDirectory(entry.directory);
  std::string previous = keepPrevious(target, st, joined(home.target, entry.hostName), true);
  if (previous.empty()) return false;
  // The new file keeps the old one's owner, group and mode.
  struct stat written;
  const bool owned = lchown(from.c_str(), st.st_uid, st.st_gid) == 0 && chmod(from.c_str(), st.st_mode & 07777) == 0 &&
                     lstat(from.c_str(), &written) == 0 && written.st_uid == st.st_uid &&
                     written.st_gid == st.st_gid;
  auto inPlace = [&] {
    // The previous version must not be the file written over.
    previous = keepPrevious(target, st, joined(home.target, entry.hostName), false);
    return !previous.empty() && rewriteInPlace(from, entry, previous);
  };
  if (!owned) return inPlace();
  if (renameat(AT_FDCWD, from.c_str(), directory, entry.hostName.c_str()) == 0) {
    advance(static_cast<std::uint64_t>(written.st_size));
    return true;
  }
  if (errno == EACCES || errno == EPERM) return inPlace();
  if (errno != EXDEV) return false;
  // Another file system: a whole copy beside the target takes its place.
  std::string made;
  int out = temporaryFile(directory, home.target, made);
  if (out < 0) return refusesEntries(errno) && inPlace();
  int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool copied = in >= 0 && copyData(in, out) && fchown(out, st.st_uid, st.st_gid) == 0 &&
                fchmod(out, st.st_mode & 07777) == 0;
  if (in >= 0) close(in);
  copied = close(out) == 0 && copied;
  struct stat still;
  int check = copied ? openTarget(entry, O_RDONLY, still) : -1;
  if (check >= 0) close(check);
  if (check >= 0 && renameat(directory, made.c_str(), directory, entry.hostName.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  unlinkat(directory, made.c_str(), 0);
  return false;
}

bool PrivateDirectory::PuttingBack::copyInPlaceOfLink(const Entry& entry, const std::string& path) {
  struct stat st;
  int in = openTarget(entry, O_RDONLY, st);
  if (in < 0) return false;
  bool copied = false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string made = joined(hostParentOf(path), temporaryName());
    int out = open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno == EEXIST) continue;
    if (out < 0) break;
    copied = copyData(in, out) && fchmod(out, st.st_mode & 07777) == 0;
    copied = close(out) == 0 && copied && rename(made.c_str(), path.c_str()) == 0;
    if (!copied) unlink(made.c_str());
    break;
  }
  close(in);
  return copied;
}

void PrivateDirectory::PuttingBack::run() {
  const std::vector<Directory>& directories = run_.directories_;
  const std::vector<Entry>& entries = run_.entries_;
  keepBytes_.assign(entries.size(), false);

  // Where a write may have been cut short for want of room, no file written
  // in the run replaces a user's.
  struct statvfs room;
  const bool lowOnRoom = statvfs(drive_.c_str(), &room) == 0 &&
                         static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < kShortWriteRoom;

  // What D: holds now, breadth first, nothing followed.
  struct Found {
    std::string name;  // its path on D:
    struct stat st;
  };
  std::vector<Found> found;
  {
    std::deque<std::string> pending = {std::string()};
    std::size_t budget = kWalkLimit;
    while (!pending.empty()) {
      const std::string directory = pending.front();
      pending.pop_front();
      for (const std::string& name : entryNames(joined(drive_, directory))) {
        if (budget == 0) break;
        --budget;
        Found entry{directory.empty() ? name : directory + "/" + name, {}};
        if (lstat(joined(drive_, entry.name).c_str(), &entry.st) != 0) continue;
        if (S_ISDIR(entry.st.st_mode)) pending.push_back(entry.name);
        found.push_back(std::move(entry));
      }
    }
  }
  // The directories of D: that stand where they were made, each with its
  // parent: what the emulator did in them is done to their host directories.
  std::vector<bool> inPlace(directories.size(), false);
  for (std::size_t i = 0; i < directories.size(); ++i) {
    const Directory& directory = directories[i];
    struct stat st;
    const bool parentInPlace =
        directory.name.empty() || std::any_of(directories.begin(), directories.begin() + static_cast<long>(i),
                                              [&](const Directory& d) {
                                                return d.name == driveParentOf(directory.name) &&
                                                       inPlace[static_cast<std::size_t>(&d - directories.data())];
                                              });
    inPlace[i] = parentInPlace && lstat(joined(drive_, directory.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                 st.st_ino == directory.own;
  }
  auto directoryInPlace = [&](const std::string& name) {
    for (std::size_t i = 0; i < directories.size(); ++i) {
      if (directories[i].name == name && inPlace[i]) return true;
    }
    return false;
  };

  // The links by their own inodes, and the names of every file of D:, so
  // that a large D: is finished quickly.
  std::unordered_map<ino_t, std::size_t> links;
  std::unordered_set<std::string_view> names;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].copy) links.emplace(entries[i].own, i);
    names.insert(entries[i].name);
  }
  // A link that stands where it was made, which the emulator left alone.
  auto linkInPlace = [&](const Found& link) {
    const auto known = links.find(link.st.st_ino);
    return known != links.end() && entries[known->second].name == link.name &&
           directoryInPlace(driveParentOf(link.name));
  };
  // What is to be put back, in bytes: the files on D:, and twice the
  // targets of the links that moved, which become copies on D: and then go
  // where the emulator put them.
  PuttingBackProgress state;
  for (const Found& entry : found) {
    struct stat st;
    if (S_ISREG(entry.st.st_mode)) {
      state.total += static_cast<std::uint64_t>(entry.st.st_size);
    } else if (S_ISLNK(entry.st.st_mode) && !linkInPlace(entry) &&
               stat(joined(drive_, entry.name).c_str(), &st) == 0) {
      state.total += 2 * static_cast<std::uint64_t>(st.st_size);
    }
  }
  progress = &state;
  tellWatcher();

  // 1. Every link the emulator renamed or moved, anywhere on D:, becomes a
  // copy of its target as it is now, before any target is replaced; one
  // whose copy fails goes, and its target then keeps its bytes. No other
  // symbolic link is followed or kept.
  for (const Found& link : found) {
    if (!S_ISLNK(link.st.st_mode) || linkInPlace(link)) continue;
    const std::string path = joined(drive_, link.name);
    const auto known = links.find(link.st.st_ino);
    const Entry* entry = known == links.end() ? nullptr : &entries[known->second];
    const bool ours =
        entry != nullptr && isLinkTo(path, joined(directories[entry->directory].target, entry->hostName));
    if (ours) inHand(joined(directories[entry->directory].target, entry->hostName));
    if (ours && copyInPlaceOfLink(*entry, path)) continue;
    if (ours) keepBytes_[known->second] = true;
    unlink(path.c_str());
  }

  // 2. At the place of each file of D:: a link still there goes, as does a
  // copy still as it was made; a file there takes its target's place, unless
  // the target may not be replaced: then it goes beside the target under a
  // free name.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (!directoryInPlace(driveParentOf(entry.name))) continue;
    const std::string path = joined(drive_, entry.name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      unlink(path.c_str());
      continue;
    }
    if (S_ISREG(st.st_mode) && entry.copy && st.st_ino == entry.own && st.st_size == entry.size &&
        nanoseconds(st.st_mtim) == entry.modified) {
      unlink(path.c_str());
      continue;
    }
    inHand(joined(directories[entry.directory].target, entry.hostName));
    bool replaced = false;
    if (S_ISREG(st.st_mode) && !entry.copy && !entry.throughLink && !lowOnRoom && !keepBytes_[i]) {
      struct stat old;
      int target = openTarget(entry, O_RDONLY, old);
      // A file whose mode gives its owner no write bit is its owner's word
      // that it stays as it is, whoever runs Lumo.
      if (target >= 0 && (old.st_mode & S_IWUSR) != 0 &&
          faccessat(hostDirectory(entry.directory), entry.hostName.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) ==
              0) {
        replaced = replace(path, entry, target, old);
      }
      if (target >= 0) close(target);
    }
    if (!replaced) placeBeside(path, entry.directory, entry.hostName);
  }

  // 3. What the emulator made in a directory of D: moves into its host
  // directory under the name it was made with; one named as the game with
  // another extension becomes the game's companion.
  for (const Found& made : found) {
    const std::string parent = driveParentOf(made.name);
    const std::string name = lastComponent(made.name);
    if (!directoryInPlace(parent) || name.starts_with(kNamePrefix)) continue;
    if (names.count(made.name) != 0) continue;
    if (S_ISDIR(made.st.st_mode) && directoryInPlace(made.name)) continue;
    const std::string path = joined(drive_, made.name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;  // moved with its directory
    if (S_ISLNK(st.st_mode)) {
      unlink(path.c_str());
      continue;
    }
    std::string hostName = name;
    const std::size_t dot = name.find('.');
    const std::string& base = run_.game_.dosBase;
    if (parent.empty() && !base.empty() && dot == base.size() && name.compare(0, dot, base) == 0 &&
        dot + 1 < name.size()) {
      const std::size_t gameDot = run_.game_.hostName.rfind('.');
      const std::string stem = gameDot == std::string::npos || gameDot == 0 ? run_.game_.hostName
                                                                            : run_.game_.hostName.substr(0, gameDot);
      hostName = stem + "." + lowerCase(std::string_view(name).substr(dot + 1));
    }
    const auto home = std::find_if(directories.begin(), directories.end(),
                                   [&](const Directory& d) { return d.name == parent; });
    inHand(joined(home->target, hostName));
    placeBeside(path, static_cast<std::size_t>(home - directories.begin()), hostName);
  }
  state.done = state.total;
  tellWatcher();
  progress = nullptr;

  // What is left on D: that is no one's: the made names, and the
  // directories that the emulator emptied.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const std::string path = joined(drive_, it->name);
    if (lastComponent(it->name).starts_with(kNamePrefix) && !S_ISDIR(it->st.st_mode)) unlink(path.c_str());
    if (S_ISDIR(it->st.st_mode)) rmdir(path.c_str());
  }
}

PrivateDirectory::PrivateDirectory(const PrivateGame& game, const std::string& startDirectory)
    : game_(game), startDirectory_(startDirectory) {}

std::unique_ptr<PrivateDirectory> PrivateDirectory::create(const PrivateGame& game, const std::string& startDirectory,
                                                           int& error) {
  // No place passes the test: only a directory that others may write is left.
  error = EACCES;
  for (const std::string& place : locations(game.directory)) {
    std::unique_ptr<PrivateDirectory> made(new PrivateDirectory(game, startDirectory));
    if (made->makeIn(place, error)) return made;
  }
  return nullptr;
}

bool PrivateDirectory::record(const std::vector<std::string>& fields) {
  return record_ >= 0 && appendFields(record_, fields);
}

bool PrivateDirectory::makeIn(const std::string& place, int& error) {
  for (int attempt = 0; attempt < kNameAttempts && home_.empty(); ++attempt) {
    std::string path = (place == "/" ? std::string() : place) + "/" + madeName();
    if (mkdir(path.c_str(), kPrivateMode) == 0) {
      home_ = path;
    } else if (errno != EEXIST) {
      error = errno;
      return false;
    }
  }
  if (home_.empty()) return error = EEXIST, false;
  drive_ = home_ + "/" + kDriveName;
  // The lock is open without O_CLOEXEC: DOSBox holds it too, so that a run
  // whose Lumo was killed is not finished while its DOSBox still writes.
  lock_ = open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  struct stat st, drive, host;
  bool made = lock_ >= 0 && fchmod(lock_, kPrivateMode) == 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0 &&
              fstat(lock_, &st) == 0 && mkdirat(lock_, kDriveName, kPrivateMode) == 0 &&
              fstatat(lock_, kDriveName, &drive, AT_SYMLINK_NOFOLLOW) == 0 &&
              symlinkat(kDriveName, lock_, kProbeName) == 0 && unlinkat(lock_, kProbeName, 0) == 0;
  // D: itself stands for the game's directory; without a game, for the
  // start directory, where the new files go then.
  const std::string& target = game_.directory.empty() ? startDirectory_ : game_.directory;
  if (made && stat(target.c_str(), &host) != 0) host = {};
  if (made) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
    record_ = openat(lock_, kRecordName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    directories_.push_back({"", target, host.st_dev, host.st_ino, drive.st_ino, othersMayWrite(host)});
    made = record({std::string(kRecordVersion), game_.directory, game_.hostName, game_.dosBase, startDirectory_}) &&
           record({std::string(kDirectoryRecord), "", target, std::to_string(host.st_dev),
                   std::to_string(host.st_ino), std::to_string(drive.st_ino), directories_[0].shared ? "1" : "0"});
  }
  if (made) return true;
  error = errno;
  if (record_ >= 0) close(record_);
  if (lock_ >= 0) close(lock_);
  record_ = lock_ = -1;
  directories_.clear();
  unlink((home_ + "/" + kProbeName).c_str());
  unlink((home_ + "/" + kRecordName).c_str());
  rmdir(drive_.c_str());
  rmdir(home_.c_str());
  home_.clear();
  drive_.clear();
  return false;
}

bool PrivateDirectory::load(int lock, const std::string& where) {
  lock_ = lock;
  home_ = where;
  drive_ = home_ + "/" + kDriveName;
  struct stat st;
  if (fstat(lock_, &st) != 0) return false;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  int record = openat(lock_, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (record < 0) return false;
  std::vector<std::string> fields = readFields(record);
  close(record);
  if (fields.size() < kRecordHeaderFields || fields[0] != kRecordVersion) return false;
  game_ = {fields[1], fields[2], fields[3]};
  startDirectory_ = fields[4];
  // A record cut short by an end during its write holds all before it.
  std::size_t i = kRecordHeaderFields;
  while (i < fields.size()) {
    const std::string& kind = fields[i];
    unsigned long long n[6] = {};
    if (kind == kDirectoryRecord && i + kDirectoryFields <= fields.size()) {
      if (!parseNumber(fields[i + 3], n[0]) || !parseNumber(fields[i + 4], n[1]) || !parseNumber(fields[i + 5], n[2])) {
        break;
      }
      directories_.push_back({fields[i + 1], fields[i + 2], static_cast<dev_t>(n[0]), static_cast<ino_t>(n[1]),
                              static_cast<ino_t>(n[2]), fields[i + 6] == "1"});
      i += kDirectoryFields;
    } else if (kind == kEntryRecord && i + kEntryFields <= fields.size()) {
      bool numbers = parseNumber(fields[i + 2], n[0]) && n[0] < directories_.size() &&
                     parseNumber(fields[i + 4], n[1]) && parseNumber(fields[i + 5], n[2]) &&
                     parseNumber(fields[i + 6], n[3]) && parseNumber(fields[i + 9], n[4]) &&
                     parseNumber(fields[i + 10], n[5]);
      if (!numbers) break;
      Entry entry{fields[i + 1], static_cast<std::size_t>(n[0]), fields[i + 3]};
      entry.device = static_cast<dev_t>(n[1]);
      entry.inode = static_cast<ino_t>(n[2]);
      entry.own = static_cast<ino_t>(n[3]);
      entry.copy = fields[i + 7] == "1";
      entry.throughLink = fields[i + 8] == "1";
      entry.size = static_cast<off_t>(n[4]);
      entry.modified = static_cast<long long>(n[5]);
      entries_.push_back(std::move(entry));
      i += kEntryFields;
    } else if (kind == kTemporaryRecord && i + kTemporaryFields <= fields.size()) {
      temporaries_.push_back(fields[i + 1]);
      i += kTemporaryFields;
    } else {
      break;
    }
  }
  return !directories_.empty();
}

PrivateDirectory::~PrivateDirectory() { finish(); }

const std::string& PrivateDirectory::path() const { return drive_; }

bool PrivateDirectory::addDirectory(const std::string& name, const std::string& target) {
  const std::string parent = driveParentOf(name);
  auto holder = std::find_if(directories_.begin(), directories_.end(),
                             [&](const Directory& d) { return d.name == parent; });
  struct stat host, own;
  if (finished_ || holder == directories_.end() || (!name.empty() && holder->shared) || target.empty() ||
      stat(target.c_str(), &host) != 0 || !S_ISDIR(host.st_mode)) {
    return false;
  }
  const std::string path = joined(drive_, name);
  if ((!name.empty() && mkdir(path.c_str(), kPrivateMode) != 0) || lstat(path.c_str(), &own) != 0) return false;
  Directory directory{name, target, host.st_dev, host.st_ino, own.st_ino, othersMayWrite(host)};
  if (!record({std::string(kDirectoryRecord), name, target, std::to_string(host.st_dev), std::to_string(host.st_ino),
               std::to_string(own.st_ino), directory.shared ? "1" : "0"})) {
    if (!name.empty()) rmdir(path.c_str());
    return false;
  }
  directories_.push_back(std::move(directory));
  return true;
}

bool PrivateDirectory::addLink(const std::string& name, const std::string& target, int& error) {
  const std::string leaf = lastComponent(name);
  const std::string parent = driveParentOf(name);
  const std::string hostDirectory = hostParentOf(target);
  auto holder = std::find_if(directories_.begin(), directories_.end(),
                             [&](const Directory& d) { return d.name == parent && d.target == hostDirectory; });
  if (finished_ || leaf.empty() || leaf == "." || leaf == ".." || holder == directories_.end() ||
      name.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
    error = EINVAL;
    return false;
  }
  struct stat own, file;
  if (lstat(target.c_str(), &own) != 0) {
    error = errno;
    return false;
  }
  file = own;
  if (S_ISLNK(own.st_mode) && stat(target.c_str(), &file) != 0) {
    error = errno;
    return false;
  }
  if (!S_ISREG(file.st_mode)) {
    error = EISDIR;
    return false;
  }
  Entry entry{name, static_cast<std::size_t>(holder - directories_.begin()), lastComponent(target)};
  entry.device = file.st_dev;
  entry.inode = file.st_ino;
  entry.throughLink = S_ISLNK(own.st_mode);
  const bool theGame = parent.empty() && holder == directories_.begin() && entry.hostName == game_.hostName;
  // In a directory that others may write in, any name could lead elsewhere
  // by the time the emulator writes: D: holds private copies there, and of
  // the user's own entries alone, the game aside, unless another's link
  // stands in its name.
  if (holder->shared && own.st_uid != geteuid()) {
    if (!theGame) return true;
    if (entry.throughLink) {
      error = EACCES;
      return false;
    }
  }
  entry.copy = holder->shared || (file.st_mode & S_IWUSR) == 0;
  // A link is made in its place: one that the record does not hold, should
  // the run end first, is removed and never followed. A copy is made under a
  // made name, recorded, then named, as no copy may count as the emulator's.
  const std::string path = joined(drive_, name);
  const std::string made = entry.copy ? joined(hostParentOf(path), temporaryName()) : path;
  bool done = false;
  if (entry.copy) {
    // Only the file looked at: no link swapped in since, and no FIFO to
    // wait on.
    int in = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (entry.throughLink ? 0 : O_NOFOLLOW));
    int out = open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat source, copy;
    done = in >= 0 && out >= 0 && fstat(in, &source) == 0 && source.st_dev == file.st_dev &&
           source.st_ino == file.st_ino && copyData(in, out) && fchmod(out, (file.st_mode & 0777) | S_IWUSR) == 0 &&
           fstat(out, &copy) == 0;
    error = errno;
    if (in >= 0) close(in);
    if (out >= 0) done = close(out) == 0 && done;
    if (done) {
      entry.own = copy.st_ino;
      entry.size = copy.st_size;
      entry.modified = nanoseconds(copy.st_mtim);
    }
  } else if (symlink(target.c_str(), path.c_str()) != 0) {
    error = errno;
    return false;
  } else {
    done = lstat(path.c_str(), &own) == 0;
    error = errno;
    entry.own = own.st_ino;
  }
  if (done) {
    done = record({std::string(kEntryRecord), name, std::to_string(entry.directory), entry.hostName,
                   std::to_string(entry.device), std::to_string(entry.inode), std::to_string(entry.own),
                   entry.copy ? "1" : "0", entry.throughLink ? "1" : "0", std::to_string(entry.size),
                   std::to_string(entry.modified)});
    error = errno;
  }
  // A name on D: is taken once; the rename never goes over another.
  if (done && entry.copy && renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
    done = false;
  }
  if (!done) {
    unlink(made.c_str());
    return false;
  }
  entries_.push_back(std::move(entry));
  return true;
}

std::string PrivateDirectory::finish() {
  if (finished_) return kept_;
  finished_ = true;
  kept_ = reconcile();
  if (record_ >= 0) close(record_);
  record_ = -1;
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  if (!kept_.empty() && keptDirectory != kept_) {
    keptDirectory = kept_;
    keptFiles.clear();
  }
  return kept_;
}

std::string PrivateDirectory::reconcile() {
  if (lock_ < 0) return std::string();
  // Only this run's own directory is finished: where another has taken its
  // place, that one is left alone and this one is reached through the lock.
  struct stat own, there;
  if (fstat(lock_, &own) != 0 || own.st_dev != device_ || own.st_ino != inode_ || own.st_uid != geteuid() ||
      (own.st_mode & 07777) != kPrivateMode) {
    return home_;
  }
  const bool moved = lstat(home_.c_str(), &there) != 0 || there.st_dev != own.st_dev || there.st_ino != own.st_ino;
  const std::string home = moved ? whereNow(lock_, own) : home_;
  const std::string drive = home + "/" + kDriveName;
  struct stat driveStat;
  if (lstat(drive.c_str(), &driveStat) != 0 || !S_ISDIR(driveStat.st_mode)) return home_;
  // A leftover's record may be one that a later Lumo appends to: the
  // temporaries of this putting-back are recorded before they are made.
  if (record_ < 0) record_ = openat(lock_, kRecordName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);

  // The temporaries of an earlier putting-back of this run go first: they
  // are Lumo's own, never the user's.
  for (const std::string& temporary : temporaries_) {
    struct stat st;
    if (lstat(temporary.c_str(), &st) == 0 && st.st_uid == geteuid() && !S_ISLNK(st.st_mode)) removeTree(temporary);
  }
  PuttingBack(*this, drive).run();

  unlink((home + "/" + kRecordName).c_str());
  if (rmdir(drive.c_str()) == 0) return rmdir(home.c_str()) == 0 ? std::string() : home;
  const std::string kept = keepAside(home, drive);
  if (kept != home) rmdir(home.c_str());
  return kept;
}

std::string PrivateDirectory::keepAside(const std::string& home, const std::string& drive) {
  // What stays goes where it survives a reboot and no run finds it again:
  // into Lumo's data directory, else it stays as it is.
  const std::string data = dataDirectory();
  const std::string root = joined(data, std::string(kKeptName));
  const std::string name = lastComponent(home).substr(1);
  const std::string kept = joined(root, name);
  bool moved = !data.empty() && makeDirectories(root) &&
               renameat2(AT_FDCWD, drive.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0;
  if (!moved && !data.empty() && errno == EXDEV) {
    const std::string copy = joined(root, temporaryName());
    std::size_t budget = kWalkLimit;
    int to = mkdir(copy.c_str(), kPrivateMode) == 0 ? open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                                    : -1;
    moved = to >= 0 && copyTree(drive, to, nullptr, budget) &&
            renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0;
    if (to >= 0) close(to);
    if (moved) {
      removeTree(drive);
    } else {
      removeTree(copy);
    }
  }
  keptDirectory = moved ? kept : home;
  keptFiles.clear();
  const std::string where = moved ? kept : drive;
  std::deque<std::string> pending = {std::string()};
  for (std::size_t budget = kWalkLimit; !pending.empty() && budget > 0; pending.pop_front()) {
    for (const std::string& entry : entryNames(joined(where, pending.front()))) {
      if (budget-- == 0) break;
      const std::string relative = pending.front().empty() ? entry : pending.front() + "/" + entry;
      struct stat st;
      if (lstat(joined(where, relative).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) pending.push_back(relative);
      if (!S_ISREG(st.st_mode)) continue;
      std::string dosName = relative;
      std::replace(dosName.begin(), dosName.end(), '/', '\\');
      keptFiles.push_back({dosName, joined(where, relative)});
    }
  }
  return keptDirectory;
}

std::vector<std::string> finishLeftovers(const std::string& gameDirectory) {
  keptDirectory.clear();
  keptFiles.clear();
  std::vector<std::string> kept;
  for (const std::string& place : locations(gameDirectory)) {
    for (const std::string& name : entryNames(place)) {
      if (!name.starts_with(kNamePrefix) || name.size() != kNamePrefix.size() + kRandomLetters) continue;
      const std::string path = (place == "/" ? std::string() : place) + "/" + name;
      struct stat st, opened;
      if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
          (st.st_mode & 07777) != kPrivateMode) {
        continue;
      }
      int lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (lock < 0) continue;
      // Locked: its run still lasts, in this Lumo or another.
      if (fstat(lock, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
          flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        continue;
      }
      std::unique_ptr<PrivateDirectory> leftover(new PrivateDirectory(PrivateGame{}, std::string()));
      if (!leftover->load(lock, path)) {
        // Finished already, and kept, or of another version: the user's to
        // look at.
        leftover->finished_ = true;
        close(lock);
        leftover->lock_ = -1;
        continue;
      }
      std::string stays = leftover->finish();
      if (!stays.empty()) kept.push_back(stays);
    }
  }
  if (!kept.empty() && keptDirectory != kept.front()) {
    keptDirectory = kept.front();
    keptFiles.clear();
  }
  return kept;
}

const std::string& lastKeptDirectory() { return keptDirectory; }

const std::vector<KeptFile>& lastKeptFiles() { return keptFiles; }

void setPuttingBackWatcher(void (*told)(const PuttingBackProgress&)) { watcher = told; }

}  // namespace dos
