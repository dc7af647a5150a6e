#include "emulator/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dos/drives.h"

namespace dos {
namespace {

// Every name made here, the directory's own and every temporary one, is this
// and kRandomLetters letters: short and of one length, so that a temporary
// name beside a 251-byte host name still fits.
constexpr std::string_view kNamePrefix = ".lumo-";
constexpr std::size_t kRandomLetters = 8;
constexpr int kNameAttempts = 100;
constexpr const char* kDriveName = "d";
constexpr const char* kRecordName = "record";
constexpr const char* kProbeName = "probe";
constexpr std::string_view kRecordVersion = "lumo private directory 1";
constexpr const char* kDefaultTemporaryDirectory = "/tmp";
constexpr mode_t kPrivateMode = 0700;
constexpr int kFreeNameAttempts = 1000;
// Trees are walked no further than this many entries each.
constexpr std::size_t kWalkLimit = 100000;
// A DOS program writes at most 64 KiB in one call; a file system with less
// room than that after the run may have cut a write short, and a file
// written then never replaces the user's.
constexpr std::uint64_t kShortWriteRoom = 64 * 1024;

std::string keptDirectory;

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

std::string lastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lowerCase(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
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

// Copies the bytes of the open file `in` from its start into the open file
// `out` from its start, and cuts `out` there.
bool copyBytes(int in, int out) {
  char buffer[1 << 16];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(in, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t written = pwrite(out, buffer + done, static_cast<std::size_t>(n - done), offset + done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
    offset += n;
  }
  return ftruncate(out, offset) == 0;
}

// A new file of a made name in `directory`, open for writing; -1 with errno.
int temporaryFile(const std::string& directory, std::string& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = directory + "/" + madeName();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

enum class Copy { kDone, kRefused, kFailed };

// Puts a copy of the file `from` (a link followed), its permissions
// included, in the place of `place` through a file of a made name beside it,
// so that the place holds either what it held or the whole copy. kRefused
// where the directory takes no new file.
Copy copyInPlaceOf(const std::string& from, const std::string& place) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Copy::kFailed;
  std::string temporary;
  int out = temporaryFile(hostParentOf(place), temporary);
  if (out < 0) {
    int why = errno;
    close(in);
    return why == EACCES || why == EPERM || why == EROFS ? Copy::kRefused : Copy::kFailed;
  }
  struct stat source;
  bool copied = fstat(in, &source) == 0 && copyBytes(in, out) && fchmod(out, source.st_mode & 07777) == 0;
  close(in);
  copied = close(out) == 0 && copied;
  if (copied && rename(temporary.c_str(), place.c_str()) == 0) return Copy::kDone;
  unlink(temporary.c_str());
  return Copy::kFailed;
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

// Copies the regular files and directories of the tree `from` into the
// existing directory `to`; symbolic links in it are not copied, so none
// leaves the private directory.
bool copyTree(const std::string& from, const std::string& to, std::size_t& budget) {
  bool ok = true;
  for (const std::string& name : entryNames(from)) {
    if (budget == 0) return false;
    --budget;
    const std::string source = from + "/" + name;
    const std::string copy = to + "/" + name;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ok = mkdir(copy.c_str(), kPrivateMode) == 0 && copyTree(source, copy, budget) &&
           chmod(copy.c_str(), st.st_mode & 07777) == 0 && ok;
    } else if (S_ISREG(st.st_mode)) {
      int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
      int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
      bool copied = in >= 0 && out >= 0 && copyBytes(in, out);
      if (in >= 0) close(in);
      if (out >= 0) copied = close(out) == 0 && copied;
      ok = copied && ok;
    }
  }
  return ok;
}

// Puts a copy of the directory tree `from` in the place of the link `place`.
bool copyTreeInPlaceOf(const std::string& from, const std::string& place) {
  struct stat source;
  if (stat(from.c_str(), &source) != 0) return false;
  std::string temporary;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = hostParentOf(place) + "/" + madeName();
    if (mkdir(temporary.c_str(), kPrivateMode) == 0) break;
    if (errno != EEXIST) return false;
    temporary.clear();
  }
  if (temporary.empty()) return false;
  std::size_t budget = kWalkLimit;
  if (copyTree(from, temporary, budget) && chmod(temporary.c_str(), source.st_mode & 07777) == 0 &&
      renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) == 0) {
    unlink(temporary.c_str());
    return true;
  }
  removeTree(temporary);
  return false;
}

// NAME.EXT, then NAME-2.EXT, NAME-3.EXT, ...
std::string freeNameCandidate(const std::string& name, int number) {
  if (number == 1) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

// Moves the regular file or directory `from` into `directory` as `name`, or
// under the first free name after it, never over anything there; false
// where it stays.
bool moveOut(const std::string& from, const std::string& directory, const std::string& name) {
  struct stat st;
  if (directory.empty() || lstat(from.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    return false;
  }
  for (int number = 1; number <= kFreeNameAttempts; ++number) {
    std::string to = directory + "/" + freeNameCandidate(name, number);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EXDEV && errno != EINVAL) return false;
    // Another file system: a copy, made where nothing is yet.
    if (S_ISDIR(st.st_mode)) {
      if (mkdir(to.c_str(), st.st_mode & 07777) != 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      bool all = true;
      for (const std::string& child : entryNames(from)) all = moveOut(from + "/" + child, to, child) && all;
      return all && rmdir(from.c_str()) == 0;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = in >= 0 && copyBytes(in, out);
    if (in >= 0) close(in);
    copied = close(out) == 0 && copied;
    if (copied) {
      unlink(from.c_str());
    } else {
      unlink(to.c_str());
    }
    return copied;
  }
  return false;
}

// Writes the file `from` over the file `target` where it stands, for a
// directory that refuses a rename; the target's old bytes are kept in
// `keep` first and put back when the write fails. False when the target
// holds its old bytes (or, should even that fail, they stay in `keep`).
bool rewriteInPlace(const std::string& from, const std::string& target, const std::string& keep) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int place = open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (place < 0) return close(in), false;
  std::string kept;
  int old = temporaryFile(keep, kept);
  bool done = false;
  if (old >= 0 && copyBytes(place, old)) {
    done = copyBytes(in, place) && fsync(place) == 0;
    if (done || copyBytes(old, place)) unlink(kept.c_str());
  } else if (old >= 0) {
    unlink(kept.c_str());
  }
  if (old >= 0) close(old);
  close(place);
  close(in);
  return done;
}

bool writableByItsUser(const std::string& path, const struct stat& st) {
  // Root may write anything; a file that nobody may write is still its
  // user's word that it stays as it is.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(path.c_str(), W_OK) == 0;
}

// A symbolic link found after the run, and where.
struct FoundLink {
  std::string path;
  ino_t inode;
  bool onDrive;  // else in a directory of the user's that D: links to
};

// Every symbolic link in the tree `directory` on `device`, nothing followed
// and the directory `skipped` left out (a user's directory that D: links to
// may hold a link to the game's, in which the private directory lies).
void findLinks(const std::string& directory, dev_t device, ino_t skipped, bool onDrive, std::vector<FoundLink>& found,
               std::size_t& budget) {
  for (const std::string& name : entryNames(directory)) {
    if (budget == 0) return;
    --budget;
    const std::string path = directory + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || st.st_dev != device) continue;
    if (S_ISLNK(st.st_mode)) {
      found.push_back({path, st.st_ino, onDrive});
    } else if (S_ISDIR(st.st_mode) && st.st_ino != skipped) {
      findLinks(path, device, skipped, onDrive, found, budget);
    }
  }
}

// Fields of the record, each ended by a NUL: the version, the game's
// directory, host name and DOS base, the start directory, then the name,
// target and inode of each link.
constexpr std::size_t kRecordHeaderFields = 5;
constexpr std::size_t kLinkFields = 3;

bool appendFields(int fd, std::initializer_list<std::string_view> fields) {
  std::string bytes;
  for (std::string_view field : fields) {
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
  struct stat st;
  bool made = lock_ >= 0 && fchmod(lock_, kPrivateMode) == 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0 &&
              fstat(lock_, &st) == 0 && mkdirat(lock_, kDriveName, kPrivateMode) == 0 &&
              symlinkat(kDriveName, lock_, kProbeName) == 0 && unlinkat(lock_, kProbeName, 0) == 0;
  if (made) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
    record_ = openat(lock_, kRecordName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    made = record_ >= 0 && appendFields(record_, {kRecordVersion, game_.directory, game_.hostName, game_.dosBase,
                                                  startDirectory_});
  }
  if (made) return true;
  error = errno;
  if (record_ >= 0) close(record_);
  if (lock_ >= 0) close(lock_);
  record_ = lock_ = -1;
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
  for (std::size_t i = kRecordHeaderFields; i + kLinkFields <= fields.size(); i += kLinkFields) {
    char* end = nullptr;
    unsigned long long inode = std::strtoull(fields[i + 2].c_str(), &end, 10);
    if (end == fields[i + 2].c_str() || *end != '\0') break;
    links_.push_back({fields[i], fields[i + 1], static_cast<ino_t>(inode)});
  }
  return true;
}

PrivateDirectory::~PrivateDirectory() { finish(); }

const std::string& PrivateDirectory::path() const { return drive_; }

bool PrivateDirectory::addLink(const std::string& name, const std::string& target, int& error) {
  if (finished_ || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
    error = EINVAL;
    return false;
  }
  const std::string link = drive_ + "/" + name;
  struct stat st;
  if (symlink(target.c_str(), link.c_str()) != 0 || lstat(link.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  if (!appendFields(record_, {name, target, std::to_string(st.st_ino)})) {
    error = errno;
    unlink(link.c_str());
    return false;
  }
  links_.push_back({name, target, st.st_ino});
  return true;
}

std::string PrivateDirectory::finish() {
  if (finished_) return kept_;
  finished_ = true;
  if (record_ >= 0) close(record_);
  record_ = -1;
  kept_ = reconcile();
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  if (!kept_.empty()) keptDirectory = kept_;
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

  // Where a write may have been cut short for want of room, no file written
  // in the run replaces a user's.
  struct statvfs room;
  const bool lowOnRoom = statvfs(drive.c_str(), &room) == 0 &&
                         static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < kShortWriteRoom;

  // 1. Every link the emulator renamed or moved, anywhere on D: or into a
  // directory that D: links to, becomes a copy of its target as it is now,
  // before any target is replaced; one whose copy fails goes, and its
  // target then keeps its bytes.
  std::vector<FoundLink> found;
  std::size_t budget = kWalkLimit;
  findLinks(drive, driveStat.st_dev, own.st_ino, true, found, budget);
  // The links by inode, and the inodes of those found on D:.
  std::vector<std::pair<ino_t, const Link*>> byInode;
  for (const Link& link : links_) byInode.emplace_back(link.inode, &link);
  auto inodeOrder = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(byInode.begin(), byInode.end(), inodeOrder);
  std::vector<ino_t> onDrive;
  for (const FoundLink& entry : found) onDrive.push_back(entry.inode);
  std::sort(onDrive.begin(), onDrive.end());
  // Only a link gone from D: altogether, deleted or moved into a directory
  // of the user's that D: links to, sends the search into those.
  const bool linkGone = std::any_of(links_.begin(), links_.end(), [&](const Link& link) {
    return !std::binary_search(onDrive.begin(), onDrive.end(), link.inode);
  });
  for (const Link& link : links_) {
    struct stat st;
    const std::string path = drive + "/" + link.name;
    if (linkGone && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_ino == link.inode &&
        stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::size_t linkedBudget = kWalkLimit;
      findLinks(link.target, driveStat.st_dev, own.st_ino, false, found, linkedBudget);
    }
  }
  std::vector<std::string> keepBytes;
  for (const FoundLink& entry : found) {
    const Link* link = nullptr;
    auto candidate =
        std::lower_bound(byInode.begin(), byInode.end(), std::make_pair(entry.inode, link), inodeOrder);
    if (candidate != byInode.end() && candidate->first == entry.inode &&
        isLinkTo(entry.path, candidate->second->target)) {
      link = candidate->second;
    }
    // The user's own links, in his directories, are his.
    if (link == nullptr && !entry.onDrive) continue;
    if (link != nullptr && entry.path == drive + "/" + link->name) continue;
    struct stat target;
    bool copied = false;
    if (link != nullptr && stat(link->target.c_str(), &target) == 0) {
      copied = S_ISDIR(target.st_mode) ? copyTreeInPlaceOf(link->target, entry.path)
                                       : S_ISREG(target.st_mode) && copyInPlaceOf(link->target, entry.path) == Copy::kDone;
      if (!copied && S_ISREG(target.st_mode)) keepBytes.push_back(link->target);
    }
    if (!copied) unlink(entry.path.c_str());
  }

  // 2. A link still in its place goes; a file in a link's place takes its
  // target's place, unless the target may not be replaced: then, as when
  // that fails, it goes beside the target under a free name.
  for (const Link& link : links_) {
    const std::string path = drive + "/" + link.name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      unlink(path.c_str());
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    char* real = realpath(link.target.c_str(), nullptr);
    const std::string target = real != nullptr ? std::string(real) : link.target;
    free(real);
    const std::string besideIn = hostParentOf(target);
    const std::string besideAs = lastComponent(target);
    struct stat old;
    bool replaceable = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && !lowOnRoom &&
                       writableByItsUser(target, old) &&
                       std::find(keepBytes.begin(), keepBytes.end(), link.target) == keepBytes.end();
    bool replaced = false;
    if (replaceable) {
      chmod(path.c_str(), old.st_mode & 07777);
      if (rename(path.c_str(), target.c_str()) == 0) {
        replaced = true;
      } else if (errno == EXDEV) {
        Copy copy = copyInPlaceOf(path, target);
        replaced = copy == Copy::kDone || (copy == Copy::kRefused && rewriteInPlace(path, target, home));
      } else if (errno == EACCES || errno == EPERM) {
        replaced = rewriteInPlace(path, target, home);
      }
      if (replaced) unlink(path.c_str());
    }
    if (!replaced && !moveOut(path, besideIn, besideAs)) moveOut(path, startDirectory_, besideAs);
  }

  // 3. What the emulator made moves into the game's directory (the start
  // directory where that takes none) under the name it was made with; one
  // named as the game with another extension becomes the game's companion.
  const std::string& destination = game_.directory.empty() ? startDirectory_ : game_.directory;
  for (const std::string& name : entryNames(drive)) {
    const std::string path = drive + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      unlink(path.c_str());
      continue;
    }
    std::string hostName = name;
    const std::size_t dot = name.find('.');
    if (!game_.dosBase.empty() && dot != std::string::npos && name.compare(0, dot, game_.dosBase) == 0 &&
        dot == game_.dosBase.size() && dot + 1 < name.size()) {
      const std::size_t gameDot = game_.hostName.rfind('.');
      const std::string stem =
          gameDot == std::string::npos || gameDot == 0 ? game_.hostName : game_.hostName.substr(0, gameDot);
      hostName = stem + "." + lowerCase(std::string_view(name).substr(dot + 1));
    }
    if (!moveOut(path, destination, hostName)) moveOut(path, startDirectory_, hostName);
  }

  unlink((home + "/" + kRecordName).c_str());
  rmdir(drive.c_str());
  if (rmdir(home.c_str()) == 0) return std::string();
  return home;
}

std::vector<std::string> finishLeftovers(const std::string& gameDirectory) {
  keptDirectory.clear();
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
        // Finished already, and kept: the user's to look at.
        leftover->finished_ = true;
        close(lock);
        leftover->lock_ = -1;
        continue;
      }
      std::string stays = leftover->finish();
      if (!stays.empty()) kept.push_back(stays);
    }
  }
  if (!kept.empty()) keptDirectory = kept.front();
  return kept;
}

const std::string& lastKeptDirectory() { return keptDirectory; }

}  // namespace dos
