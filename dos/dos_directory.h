// The DOS view of one host directory: its regular files and directories,
// read from the open directory and sorted by host name, each named by the
// rules of dos_names.h, with the names that the view before handed out
// kept; and the sizes and link targets that a listing reads of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_names.h"
#include "dos/kept_names.h"

namespace dos {

// One host entry as DOS sees it: a regular file or a directory, links
// followed. Its host name lies in its directory's arena of names.
struct DosEntry {
  std::uint32_t hostNameAt = 0;
  std::uint8_t hostNameLength = 0;  // a host name holds at most 255 bytes
  std::uint8_t dosNameLength = 0;
  char dosName[kDosNameSize - 1] = {};  // upper case, not terminated
  // Judged again at every listing where the entry is reached through a link.
  mutable bool directory : 1 = false;
  // Reached through a symbolic link (or of a type the directory did not
  // report): what it is may change while the directory stays the same.
  bool throughLink : 1 = false;
  bool hidden : 1 = false;  // its host name starts with a dot
  // Its DOS name has been handed out and stays with it for the run.
  mutable bool kept : 1 = false;
  // What a stat of it in the listing under way told, once one was made (see
  // DosDirectory::startStats): its size, or that it is no longer of the
  // kind the directory said (a link that now leads elsewhere or nowhere).
  mutable bool statted : 1 = false;
  mutable bool gone : 1 = false;
  mutable std::uint32_t size = 0;

  std::string_view dos() const { return {dosName, dosNameLength}; }
  // A file's size is read as it is listed, as is what a link leads to now.
  bool needsStat() const { return !hidden && (!directory || throughLink); }
};


// The DOS view of one host directory: every regular file and directory in it,
// hidden ones included, in the raw byte order of their host names.
class DosDirectory {
 public:
  // What a symbolic link (or an entry of a type the directory did not
  // report) leads to.
  enum class Target : std::uint8_t { kNothingListed, kFile, kDirectory };

  // The entries of the open directory `fd`, which it closes; those whose
  // host names `previous`, the view read before, kept keep their names, and
  // those named in `kept` (names kept for the run) have those, which no
  // other entry takes even while their own is gone. With `withStats`, the
  // stats of every entry that needs one are read too. Null when the
  // directory cannot be read to its end.
  static std::unique_ptr<DosDirectory> read(int fd, const DosDirectory* previous, bool withStats,
                                            const std::vector<KeptName>* kept = nullptr);
  // Host names alone, in raw byte order, as if they were a directory's.
  static std::unique_ptr<DosDirectory> ofNames(const std::vector<std::string>& sortedHostNames);

  const std::vector<DosEntry>& entries() const { return entries_; }
  std::string_view hostName(const DosEntry& entry) const {
    return std::string_view(names_).substr(entry.hostNameAt, entry.hostNameLength);
  }
  // The host name terminated, for the calls that take a C string.
  const char* hostNameText(const DosEntry& entry) const { return names_.c_str() + entry.hostNameAt; }

  // The entry whose DOS name is `name` in any letter case, or null.
  const DosEntry* findDosName(std::string_view name) const;
  // The entry whose host name is exactly `name`, or null.
  const DosEntry* findHostName(std::string_view name) const;
  // The first entry whose host name equals `name` in any letter case, or null.
  const DosEntry* findHostNameAnyCase(std::string_view name) const;

  // The entry's DOS name is handed out: it stays with the entry, by its host
  // name, in every later view of this directory while the entry exists.
  void keep(const DosEntry& entry) const;
  bool keepsAny() const { return keepsAny_; }
  // Sizes are read as a listing lists them: what stats of an earlier
  // listing told is forgotten; those of this one serve all its searches.
  void startStats() const;
  // Reads the stats of the entries at `places`, in the open directory `fd`.
  void readStats(int fd, const std::vector<std::uint32_t>& places) const;
  // Judges every symbolic link of the view afresh, in the open directory
  // `fd`, as a new listing starts: false when one now leads to an entry
  // that is listed and did not, or the other way round, so that the names
  // must be given anew; else what each leads to (its kind and size) is the
  // entry's for this listing.
  bool linksAsBefore(int fd) const;

 private:
  struct Pending;
  class StatReader;
  // A symbolic link (or an entry of a type the directory did not report)
  // and what it led to when last judged.
  struct Link {
    std::uint32_t hostNameAt;
    mutable Target target;
  };
  DosDirectory() = default;
  void addName(std::string_view hostName, bool directory, bool throughLink, std::vector<Pending>& pending);
  // Whether `a`'s host name sorts before `b`'s, by their raw bytes.
  bool sortsBefore(const Pending& a, const Pending& b) const;
  // Pending entries are sorted as they are read, in runs that end where
  // `runEnds` says: those after the last run become a run of their own,
  // and runs are merged as they grow alike.
  void sortLatest(std::vector<Pending>& pending, std::vector<std::size_t>& runEnds) const;
  // Merges the last two runs into one.
  void mergeLastRuns(std::vector<Pending>& pending, std::vector<std::size_t>& runEnds) const;
  // Orders the entries of [first, last), whose keys agree on their bytes
  // before `byte`, by host name; `scratch` holds as many.
  void sortFromByte(Pending* first, Pending* last, std::size_t byte, Pending* scratch) const;
  // Puts the entries in host-name order.
  void sortByHostName(std::vector<Pending>& pending, std::vector<std::size_t>& runEnds);
  // Sorts the entries by host name and gives each its DOS name; entries
  // whose aliases have run out are dropped. With `stats`, the stats that it
  // reads, by the entries' places as read, are theirs.
  void name(const DosDirectory* previous, const std::vector<KeptName>* kept, std::vector<Pending> pending,
            std::vector<std::size_t> runEnds, StatReader* stats);

  std::string names_;  // every host name, each followed by a NUL
  std::vector<DosEntry> entries_;
  std::vector<Link> links_;
  mutable bool keepsAny_ = false;
  mutable std::uint64_t statsListing_ = 0;
};

// The DOS names of a directory's host names, given sorted by their raw bytes;
// the result holds one name for each, in the same order. A name is empty only
// when the aliases for its form have run out.
std::vector<std::string> dosNamesOf(const std::vector<std::string>& sortedHostNames);

}  // namespace dos
