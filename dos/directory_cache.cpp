#include "dos/directory_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "dos/dos_string.h"
#include "dos/kept_names.h"
#include "dos/listing.h"

namespace dos {
namespace {

// A view is trusted without a look at the directory within one listing.
// Between listings it is trusted only while the directory's identity and
// times are unchanged, and only when its last change lies well before the
// reading: file times are taken from a coarse clock, so a change made in
// the same tick as the reading would leave the times as they were.
constexpr std::chrono::seconds kTimestampSlack{1};
// Entries kept over all cached directories that keep no names: a few large
// directories' worth.
constexpr std::size_t kCachedEntries = 100'000;

struct CachedDirectory {
  std::uint64_t listing;
  dev_t device;
  ino_t inode;
  timespec modified;
  timespec changed;
  std::chrono::system_clock::time_point readAt;
  std::shared_ptr<const DosDirectory> view;
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::chrono::system_clock::time_point timePointOf(const timespec& t) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                      std::chrono::nanoseconds(t.tv_nsec)));
}

struct Cache {
  std::unordered_map<std::string, CachedDirectory> directories;
  std::size_t entries = 0;
  std::size_t reads = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::shared_ptr<const DosDirectory> dosDirectory(const std::string& hostDirectory, Reading reading, bool withStats) {
  Cache& c = cache();
  auto it = c.directories.find(hostDirectory);
  if (it != c.directories.end() && it->second.listing == currentListing() && reading == Reading::kThisListing) {
    return it->second.view;
  }
  auto forget = [&c, &it] {
    if (it == c.directories.end()) return;
    c.entries -= it->second.view->entries().size();
    c.directories.erase(it);
  };
  // The directory is opened once: its times are those of what is read.
  // A directory that cannot be read now has not lost its entries: what its
  // view kept stays, for the next reading that can tell what went.
  int fd = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat before;
  if (fd < 0 || fstat(fd, &before) != 0) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (it != c.directories.end()) {
    CachedDirectory& cached = it->second;
    if (cached.device == before.st_dev && cached.inode == before.st_ino && sameTime(cached.modified, before.st_mtim) &&
        sameTime(cached.changed, before.st_ctim) && timePointOf(before.st_mtim) + kTimestampSlack < cached.readAt &&
        cached.view->linksAsBefore(fd)) {
      close(fd);
      cached.listing = currentListing();
      return cached.view;
    }
  }
  auto readAt = std::chrono::system_clock::now();
  ++c.reads;
  std::shared_ptr<const DosDirectory> view =
      DosDirectory::read(fd, it != c.directories.end() ? it->second.view.get() : nullptr, withStats,
                         namesKeptForTheRun(hostDirectory));
  if (view == nullptr) return nullptr;
  forget();
  // Views that keep names stay for the run; the others are read again when
  // the cache grows too large.
  if (c.entries + view->entries().size() > kCachedEntries) {
    std::erase_if(c.directories, [](const auto& held) { return !held.second.view->keepsAny(); });
    c.entries = 0;
    for (const auto& held : c.directories) c.entries += held.second.view->entries().size();
  }
  c.directories[hostDirectory] = {currentListing(), before.st_dev, before.st_ino, before.st_mtim, before.st_ctim,
                                  readAt, view};
  c.entries += view->entries().size();
  return view;
}

std::string hostNameOfKept(const std::string& hostDirectory, std::string_view dosName) {
  Cache& c = cache();
  if (const std::vector<KeptName>* kept = namesKeptForTheRun(hostDirectory)) {
    for (const KeptName& name : *kept) {
      if (equalsIgnoringCase(name.dosName, dosName)) return name.hostName;
    }
  }
  auto cached = c.directories.find(hostDirectory);
  const DosEntry* entry = cached != c.directories.end() ? cached->second.view->findDosName(dosName) : nullptr;
  return entry != nullptr && entry->kept ? std::string(cached->second.view->hostName(*entry)) : std::string();
}

std::size_t directoryReads() { return cache().reads; }

}  // namespace dos
