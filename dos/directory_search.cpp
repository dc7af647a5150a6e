#include "dos/directory_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/directory_cache.h"
#include "dos/dos_directory.h"
#include "dos/drives.h"
#include "dos/wildcard.h"

namespace dos {

namespace detail {

// One findfirst search: the directory as it was read, and what the search
// yields from it, in order: the dot entries that it matches, then entries
// of the view by their places in it.
struct DirectorySearch {
  std::shared_ptr<const DosDirectory> view;
  std::array<bool, 2> dotEntries = {};  // ".", ".."
  std::vector<std::uint32_t> matches;
  std::size_t position = 0;
};

}  // namespace detail

namespace {

// "." and ".." come before the entries of a subdirectory.
constexpr std::array<const char*, 2> kDotEntries = {".", ".."};

// Fills in what a search yields, reading the stats that the listing under
// way has not read yet.
bool prepareSearch(detail::DirectorySearch& search, const std::string& hostDirectory, std::string_view pattern,
                   int attributes, bool withDotEntries) {
  const DosDirectory& view = *search.view;
  for (std::size_t i = 0; i < kDotEntries.size(); ++i) {
    search.dotEntries[i] = withDotEntries && (attributes & FA_DIREC) != 0 && matchesPattern(pattern, kDotEntries[i]);
  }
  const std::vector<DosEntry>& entries = view.entries();
  std::vector<std::uint32_t> unread;
  view.startStats();
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const DosEntry& entry = entries[i];
    if (entry.hidden || (entry.directory && (attributes & FA_DIREC) == 0)) continue;
    if (!matchesPattern(pattern, entry.dos())) continue;
    search.matches.push_back(i);
    if (entry.needsStat() && !entry.statted) unread.push_back(i);
  }
  if (unread.empty()) return true;
  int fd = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  view.readStats(fd, unread);
  close(fd);
  return true;
}

bool fillRecord(ffblk& record, detail::DirectorySearch& search) {
  const DosDirectory& view = *search.view;
  while (search.position < kDotEntries.size() + search.matches.size()) {
    std::size_t at = search.position++;
    if (at < kDotEntries.size()) {
      if (!search.dotEntries[at]) continue;
      record.ff_attrib = FA_DIREC;
      record.ff_fsize = 0;
      std::strcpy(record.ff_name, kDotEntries[at]);
      return true;
    }
    const DosEntry& entry = view.entries()[search.matches[at - kDotEntries.size()]];
    if (entry.gone) continue;
    view.keep(entry);
    record.ff_attrib = static_cast<unsigned char>(entry.directory ? FA_DIREC : FA_ARCH);
    record.ff_fsize = entry.size;
    std::memcpy(record.ff_name, entry.dosName, entry.dosNameLength);
    record.ff_name[entry.dosNameLength] = '\0';
    return true;
  }
  return false;
}

}  // namespace

int findfirst(const char* pattern, ffblk* record, int attributes) {
  if (record == nullptr) return -1;
  record->ff_search.reset();
  if (pattern == nullptr) return -1;
  std::string_view text = pattern;
  std::size_t cut = text.find_last_of("/\\");
  if (cut == text.npos && hasDrivePrefix(text)) cut = 1;
  std::string_view directoryPart = cut == text.npos ? std::string_view() : text.substr(0, cut + 1);
  std::string_view namePart = cut == text.npos ? text : text.substr(cut + 1);
  // A search for the bare directory path matches nothing.
  if (namePart.empty()) return -1;

  HostPath where;
  if (!resolveDosPath(directoryPart, where) || !where.exists || !where.directory) return -1;
  const std::string& hostDirectory = where.path;
  // A name without wildcards asks whether an entry is there: where the
  // listing's view misses it, the directory is looked at as it is now.
  bool lookup = namePart.find_first_of("*?") == namePart.npos;
  // A search that every name matches reads the stats of every entry, as the
  // directory is read.
  bool everything = namePart == "*" || namePart == "*.*";
  for (Reading reading : {Reading::kThisListing, Reading::kAsItIsNow}) {
    auto search = std::make_shared<detail::DirectorySearch>();
    search->view = dosDirectory(hostDirectory, reading, everything);
    if (search->view == nullptr ||
        !prepareSearch(*search, hostDirectory, namePart, attributes, !where.driveRoot)) {
      return -1;
    }
    record->ff_search = std::move(search);
    if (findnext(record) == 0) return 0;
    if (!lookup) break;
  }
  return -1;
}

int findnext(ffblk* record) {
  if (record == nullptr || record->ff_search == nullptr) return -1;
  if (fillRecord(*record, *record->ff_search)) return 0;
  record->ff_search.reset();
  return -1;
}

}  // namespace dos
