#include "emulator/private_directory.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "dos/drives.h"
#include "emulator/file_tree.h"

namespace dos {
namespace {

constexpr const char* kDriveName = "d";
constexpr const char* kRecordName = "record";
constexpr const char* kProbeName = "probe";
constexpr std::string_view kRecordVersion = "lumo private directory 2";
// The record of the release before, of a flat D: of links alone: after the
// same header, the name, target and the link's own inode of each link.
constexpr std::string_view kFirstRecordVersion = "lumo private directory 1";
constexpr std::size_t kFirstVersionLinkFields = 3;
// What could not be put back, a directory for each run, named as its
// private directory was without the leading dot.
constexpr std::string_view kKeptName = "kept";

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

// Another user may write in the directory `st`, even where it is sticky;
// for root, every directory of another user's counts.
bool othersMayWrite(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (geteuid() == 0 && st.st_uid != 0);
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

// Takes the symbolic link of inode `inode` out of `path`, in a directory of
// the user's, through the made name `made` beside it: swapped with the copy
// that `made` holds where `withCopy`, else renamed to it. Only that link
// then goes: whatever else had taken its name meanwhile is put back.
void takeOutLink(const std::string& path, ino_t inode, const std::string& made, bool withCopy) {
  const int flag = withCopy ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  const bool out = withCopy ? renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), flag) == 0
                            : renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, made.c_str(), flag) == 0;
  struct stat st;
  if (out && !(lstat(made.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_ino == inode)) {
    renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), flag);
  }
  if (out || withCopy) unlink(made.c_str());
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

std::string temporaryParent() {
  const char* value = std::getenv("TMPDIR");
  const std::string safe = safeLocation(value != nullptr ? value : "");
  if (safe.empty() || access(safe.c_str(), W_OK | X_OK) != 0) return std::string(kDefaultTemporaryDirectory);
  return safe;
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
  if (fields.size() < kRecordHeaderFields || (fields[0] != kRecordVersion && fields[0] != kFirstRecordVersion)) {
    return false;
  }
  game_ = {fields[1], fields[2], fields[3]};
  startDirectory_ = fields[4];
  if (fields[0] == kFirstRecordVersion) return readFirstVersion(fields);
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
      DriveEntry entry{fields[i + 1], static_cast<std::size_t>(n[0]), fields[i + 3]};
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

// A run of the release before that was killed leaves its saves hidden on a
// D: of its own kind until it is finished: its record is read as today's
// record of the same D:, D: itself the game's directory and each link an
// entry of its target's directory. That release recorded nothing of the
// targets themselves, so each is known by what its name holds now. A link
// to a directory stood for the user's own, in which whatever the emulator
// did was done for real: only the link itself is left to put back, and the
// links that the emulator moved into that directory.
bool PrivateDirectory::readFirstVersion(const std::vector<std::string>& fields) {
  struct stat drive;
  if (lstat(drive_.c_str(), &drive) != 0) drive = {};
  auto directoryFor = [&](const std::string& target) {
    for (std::size_t i = 0; i < directories_.size(); ++i) {
      if (directories_[i].target == target) return i;
    }
    struct stat host;
    if (stat(target.c_str(), &host) != 0) host = {};
    directories_.push_back({"", target, host.st_dev, host.st_ino, drive.st_ino, othersMayWrite(host)});
    return directories_.size() - 1;
  };
  directoryFor(game_.directory.empty() ? startDirectory_ : game_.directory);
  std::size_t i = kRecordHeaderFields;
  for (; i + kFirstVersionLinkFields <= fields.size(); i += kFirstVersionLinkFields) {
    unsigned long long own = 0;
    if (!parseNumber(fields[i + 2], own)) break;
    const std::string& target = fields[i + 1];
    DriveEntry entry{fields[i], directoryFor(hostParentOf(target)), hostNameOf(target)};
    struct stat link, file;
    if (lstat(target.c_str(), &link) == 0 && stat(target.c_str(), &file) == 0) {
      entry.device = file.st_dev;
      entry.inode = file.st_ino;
      entry.throughLink = S_ISLNK(link.st_mode);
    }
    entry.own = static_cast<ino_t>(own);
    entries_.push_back(std::move(entry));
  }
  // A putting-back of this release that was cut short recorded its
  // temporaries after the links.
  for (; i + kTemporaryFields <= fields.size() && fields[i] == kTemporaryRecord; i += kTemporaryFields) {
    temporaries_.push_back(fields[i + 1]);
  }
  firstVersion_ = true;
  return true;
}

void PrivateDirectory::copyLinksInUsersDirectories(dev_t device, ino_t home) {
  std::unordered_map<ino_t, const DriveEntry*> links;
  for (const DriveEntry& entry : entries_) links.emplace(entry.own, &entry);
  auto targetOf = [&](const DriveEntry& entry) { return joined(directories_[entry.directory].target, entry.hostName); };
  for (const DriveEntry& linked : entries_) {
    struct stat st;
    if (stat(targetOf(linked).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != linked.device ||
        st.st_ino != linked.inode) {
      continue;
    }
    std::deque<std::string> pending = {targetOf(linked)};
    for (std::size_t budget = kWalkLimit; !pending.empty() && budget > 0; pending.pop_front()) {
      for (const std::string& name : entryNames(pending.front())) {
        if (budget-- == 0) break;
        const std::string path = joined(pending.front(), name);
        if (lstat(path.c_str(), &st) != 0 || st.st_dev != device) continue;
        if (S_ISDIR(st.st_mode) && st.st_ino != home) pending.push_back(path);
        const auto link = links.find(st.st_ino);
        if (!S_ISLNK(st.st_mode) || link == links.end() || !isLinkTo(path, targetOf(*link->second))) continue;
        const DriveEntry& entry = *link->second;
        const std::string made = joined(hostParentOf(path), temporaryName());
        const int follow = entry.throughLink ? 0 : O_NOFOLLOW;
        int in = open(targetOf(entry).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | follow);
        struct stat source;
        int out = in >= 0 && fstat(in, &source) == 0 && S_ISREG(source.st_mode) && source.st_dev == entry.device &&
                          source.st_ino == entry.inode && record({std::string(kTemporaryRecord), made})
                      ? open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                      : -1;
        bool copied = out >= 0 && copyData(in, out) && fchmod(out, source.st_mode & 07777) == 0;
        if (out >= 0) copied = close(out) == 0 && copied;
        if (in >= 0) close(in);
        if (out >= 0 && !copied) unlink(made.c_str());
        takeOutLink(path, link->first, made, copied);
      }
    }
  }
}

PrivateDirectory::~PrivateDirectory() { finish(); }

const std::string& PrivateDirectory::path() const { return drive_; }

bool PrivateDirectory::addDirectory(const std::string& name, const std::string& target) {
  const std::string parent = driveParentOf(name);
  auto holder = std::find_if(directories_.begin(), directories_.end(),
                             [&](const DriveDirectory& d) { return d.name == parent; });
  struct stat host, own;
  if (finished_ || holder == directories_.end() || (!name.empty() && holder->shared) || target.empty() ||
      stat(target.c_str(), &host) != 0 || !S_ISDIR(host.st_mode)) {
    return false;
  }
  const std::string path = joined(drive_, name);
  if ((!name.empty() && mkdir(path.c_str(), kPrivateMode) != 0) || lstat(path.c_str(), &own) != 0) return false;
  DriveDirectory directory{name, target, host.st_dev, host.st_ino, own.st_ino, othersMayWrite(host)};
  if (!record({std::string(kDirectoryRecord), name, target, std::to_string(host.st_dev), std::to_string(host.st_ino),
               std::to_string(own.st_ino), directory.shared ? "1" : "0"})) {
    if (!name.empty()) rmdir(path.c_str());
    return false;
  }
  directories_.push_back(std::move(directory));
  return true;
}

bool PrivateDirectory::addLink(const std::string& name, const std::string& target, int& error) {
  const std::string leaf = hostNameOf(name);
  const std::string parent = driveParentOf(name);
  const std::string hostDirectory = hostParentOf(target);
  auto holder = std::find_if(directories_.begin(), directories_.end(),
                             [&](const DriveDirectory& d) { return d.name == parent && d.target == hostDirectory; });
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
  DriveEntry entry{name, static_cast<std::size_t>(holder - directories_.begin()), hostNameOf(target)};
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
  if (firstVersion_) copyLinksInUsersDirectories(driveStat.st_dev, own.st_ino);
  PuttingBack(directories_, entries_, game_, drive, [this](const std::string& temporary) {
    return record({std::string(kTemporaryRecord), temporary});
  }).run();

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
  const std::string name = hostNameOf(home).substr(1);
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
      if (!name.starts_with(kMadeNamePrefix) || name.size() != kMadeNamePrefix.size() + kMadeNameLetters) continue;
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

}  // namespace dos
