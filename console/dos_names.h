// DOS 8.3 names for host directory entries.
//
// Every listed host entry gets one DOS name, computed per directory from its
// contents alone, so that every process gives the same names and every name
// resolves back to exactly one entry. Names that already are valid 8.3 names
// claim their upper-case form; all others get a numbered alias (LONGFI~1.TXT).
//
// Within one run, a name that has been handed out (listed, or given as part
// of the current directory's path) stays with its entry while the entry
// exists, as names on a DOS disk do: an entry that appears beside it later
// takes the next free name instead, even where it sorts first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// 8 characters, a dot, 3 characters and the NUL.
inline constexpr std::size_t kDosNameSize = 13;
inline constexpr std::size_t kBaseLength = 8;
inline constexpr std::size_t kExtensionLength = 3;

// One host entry as DOS sees it: a regular file or a directory, links
// followed.
struct DosEntry {
  std::string hostName;
  std::string dosName;  // upper case, at most 12 characters
  bool directory = false;
  // Reached through a symbolic link (or of a type the directory did not
  // report): what it is may change while the directory stays the same.
  bool throughLink = false;
  // Its DOS name has been handed out and stays with it for the run.
  mutable bool kept = false;
};

// The DOS view of one host directory: every regular file and directory in it,
// hidden ones included, in the raw byte order of their host names.
class DosDirectory {
 public:
  explicit DosDirectory(std::vector<DosEntry> entries);

  const std::vector<DosEntry>& entries() const { return entries_; }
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

 private:
  std::vector<DosEntry> entries_;
  mutable bool keepsAny_ = false;
};

// Host entries whose names start with a dot are hidden: never listed.
bool isHiddenName(std::string_view hostName);
// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 or CLOCK$, in any letter case.
bool isDeviceName(std::string_view base);
// At most one dot, neither first nor last; a base of 1-8 and an extension of
// 0-3 DOS name characters; a base that is not a device name.
bool isValidDosName(std::string_view hostName);

// The DOS names of a directory's host names, given sorted by their raw bytes;
// the result holds one name for each, in the same order. A name is empty only
// when the aliases for its form have run out.
std::vector<std::string> dosNamesOf(const std::vector<std::string>& sortedHostNames);

// The DOS view of a host directory, kept between calls while the directory
// is unchanged, so that path resolution and the searches of one listing read
// it once; a view read anew gives the entries that its last view kept their
// names. Null when it cannot be read.
std::shared_ptr<const DosDirectory> dosDirectory(const std::string& hostDirectory);

// Whether a DOS name matches a wildcard pattern, field by field (base and
// extension, any letter case): "?" matches any character or nothing at the end
// of its field, "*" the rest of its field; "*" alone matches every name.
bool matchesPattern(std::string_view pattern, std::string_view dosName);

}  // namespace dos
