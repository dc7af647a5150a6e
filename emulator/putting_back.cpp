#include "emulator/putting_back.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dos/drives.h"
#include "emulator/file_tree.h"

namespace dos {
namespace {

constexpr int kFreeNameAttempts = 1000;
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
constexpr std::size_t kBlockSize = 512;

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

// A directory that takes no new entry: read-only, full, or not the user's.
bool refusesEntries(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

std::string lowerCase(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string driveParentOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

void setPuttingBackWatcher(void (*told)(const PuttingBackProgress&)) { watcher = told; }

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

PuttingBack::PuttingBack(const std::vector<DriveDirectory>& directories, const std::vector<DriveEntry>& entries,
                         const PrivateGame& game, const std::string& drive,
                         std::function<bool(const std::string& temporary)> record)
    : directories_(directories), entries_(entries), game_(game), drive_(drive), record_(std::move(record)) {}

PuttingBack::~PuttingBack() {
  for (int fd : hostDirectories_) {
    if (fd >= 0) close(fd);
  }
}

int PuttingBack::hostDirectory(std::size_t index) {
  if (hostDirectories_.size() != directories_.size()) {
    hostDirectories_.assign(directories_.size(), -1);
    opened_.assign(directories_.size(), false);
  }
  if (!opened_[index]) {
    opened_[index] = true;
    const DriveDirectory& directory = directories_[index];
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

int PuttingBack::openTarget(const DriveEntry& entry, int flags, struct stat& st) {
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

int PuttingBack::temporaryFile(int directory, const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = temporaryName();
    if (!record_(joined(path, name))) return -1;
    int fd = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool PuttingBack::temporaryDirectory(int directory, const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = temporaryName();
    if (!record_(joined(path, name))) return false;
    if (mkdirat(directory, name.c_str(), kPrivateMode) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

PuttingBack::Moved PuttingBack::moveInto(const std::string& from, int directory,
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
    copied = copyTree(from, copy, owner, budget, advance);
  } else if (copied) {
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    copied = in >= 0 && copyData(in, copy, advance);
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

bool PuttingBack::placeBeside(const std::string& from, std::size_t index, const std::string& name) {
  const int directory = hostDirectory(index);
  const std::string& target = directories_[index].target;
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

std::string PuttingBack::keepPrevious(int target, const struct stat& st, const std::string& path,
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
      if (!record_(joined(parent, made))) break;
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
  if (done && renameat(directory, made.c_str(), directory, hostNameOf(keep).c_str()) != 0) {
    unlinkat(directory, made.c_str(), 0);
    done = false;
  }
  close(directory);
  return done ? keep : std::string();
}

bool PuttingBack::rewriteInPlace(const std::string& from, const DriveEntry& entry,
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
    done = copyData(in, place, advance) && fsync(place) == 0;
    if (!done) copyData(old, place);
  }
  if (old >= 0) close(old);
  if (in >= 0) close(in);
  close(place);
  if (done) unlink(from.c_str());
  return done;
}

bool PuttingBack::replace(const std::string& from, const DriveEntry& entry, int target,
                                            const struct stat& st) {
  const DriveDirectory& home = directories_[entry.directory];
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
  bool copied = in >= 0 && copyData(in, out, advance) && fchown(out, st.st_uid, st.st_gid) == 0 &&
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

bool PuttingBack::copyInPlaceOfLink(const DriveEntry& entry, const std::string& path) {
  struct stat st;
  // D: of the release before held links to the user's directories: one
  // that the emulator renamed or moved becomes a copy of the directory's
  // tree, made under a made name and then swapped with the link.
  const int directory = hostDirectory(entry.directory);
  int tree = directory < 0 ? -1
                           : openat(directory, entry.hostName.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | (entry.throughLink ? 0 : O_NOFOLLOW));
  if (tree >= 0) {
    const std::string made = joined(hostParentOf(path), temporaryName());
    const bool ours = fstat(tree, &st) == 0 && st.st_dev == entry.device && st.st_ino == entry.inode &&
                      mkdir(made.c_str(), kPrivateMode) == 0;
    int copy = ours ? open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    std::size_t budget = kWalkLimit;
    bool copied = copy >= 0 && copyTree(throughDescriptor(tree), copy, nullptr, budget, advance) &&
                  fchmod(copy, st.st_mode & 07777) == 0 &&
                  renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0;
    if (copy >= 0) close(copy);
    close(tree);
    // The link, once swapped, else what was copied.
    if (ours) removeTree(made);
    return copied;
  }
  int in = openTarget(entry, O_RDONLY, st);
  if (in < 0) return false;
  bool copied = false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string made = joined(hostParentOf(path), temporaryName());
    int out = open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno == EEXIST) continue;
    if (out < 0) break;
    copied = copyData(in, out, advance) && fchmod(out, st.st_mode & 07777) == 0;
    copied = close(out) == 0 && copied && rename(made.c_str(), path.c_str()) == 0;
    if (!copied) unlink(made.c_str());
    break;
  }
  close(in);
  return copied;
}

void PuttingBack::run() {
  const std::vector<DriveDirectory>& directories = directories_;
  const std::vector<DriveEntry>& entries = entries_;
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
    const DriveDirectory& directory = directories[i];
    struct stat st;
    const bool parentInPlace =
        directory.name.empty() || std::any_of(directories.begin(), directories.begin() + static_cast<long>(i),
                                              [&](const DriveDirectory& d) {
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
    const DriveEntry* entry = known == links.end() ? nullptr : &entries[known->second];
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
    const DriveEntry& entry = entries[i];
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
    const std::string name = hostNameOf(made.name);
    if (!directoryInPlace(parent) || name.starts_with(kMadeNamePrefix)) continue;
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
    const std::string& base = game_.dosBase;
    if (parent.empty() && !base.empty() && dot == base.size() && name.compare(0, dot, base) == 0 &&
        dot + 1 < name.size()) {
      const std::size_t gameDot = game_.hostName.rfind('.');
      const std::string stem = gameDot == std::string::npos || gameDot == 0 ? game_.hostName
                                                                            : game_.hostName.substr(0, gameDot);
      hostName = stem + "." + lowerCase(std::string_view(name).substr(dot + 1));
    }
    const auto home = std::find_if(directories.begin(), directories.end(),
                                   [&](const DriveDirectory& d) { return d.name == parent; });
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
    if (hostNameOf(it->name).starts_with(kMadeNamePrefix)) {
      removeTree(path);
    } else if (S_ISDIR(it->st.st_mode)) {
      rmdir(path.c_str());
    }
  }
}

}  // namespace dos
