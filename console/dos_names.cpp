#include "console/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "console/dos_string.h"

namespace dos {
namespace {

// Aliases carry at most 7 digits: "~" and 7 digits fill the whole base.
constexpr std::size_t kMaxAliasDigits = 7;
// Characters of the base kept before "~N": 7 minus the digits of N.
constexpr std::size_t kAliasBaseRoom = kBaseLength - 1;
constexpr std::size_t kAliasBaseKept = kAliasBaseRoom - 1;  // with the fewest digits

constexpr std::array<std::string_view, 5> kDeviceBases = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};

constexpr bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Letters, digits and the punctuation that DOS names may hold.
constexpr std::array<bool, 256> kDosNameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = isAsciiLetter(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9');
  }
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isDosNameCharacter(unsigned char c) { return kDosNameCharacters[c]; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// The base and extension an alias is made of. An alias never keeps more
// than the base's first 6 characters, so no more are kept.
struct AliasParts {
  std::string base;
  std::string extension;
};

AliasParts aliasPartsOf(std::string_view hostName) {
  std::string mapped;
  for (char ch : hostName) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') continue;
    if (c == '.' || isDosNameCharacter(c)) {
      mapped += static_cast<char>(toupper(c));
    } else {
      mapped += '_';
    }
  }
  mapped.erase(0, mapped.find_first_not_of('.'));
  AliasParts parts;
  std::string_view stem = mapped;
  std::size_t lastDot = mapped.rfind('.');
  if (lastDot != std::string::npos && lastDot + 1 < mapped.size()) {
    parts.extension = mapped.substr(lastDot + 1, kExtensionLength);
    stem = std::string_view(mapped).substr(0, lastDot);
  }
  for (char c : stem) {
    if (c != '.' && parts.base.size() < kAliasBaseKept) parts.base += c;
  }
  if (parts.base.empty()) parts.base.push_back('_');
  return parts;
}

// Writes the alias numbered `number` (of `digits` digits) into `alias`.
void formAlias(std::string& alias, const AliasParts& parts, unsigned number, std::size_t digits) {
  alias.assign(parts.base, 0, kAliasBaseRoom - digits);
  alias += '~';
  char text[kMaxAliasDigits];
  auto end = std::to_chars(text, text + sizeof text, number).ptr;
  alias.append(text, end);
  if (!parts.extension.empty()) {
    alias += '.';
    alias += parts.extension;
  }
}

// A host entry before its DOS name is known.
struct Listed {
  std::string name;
  bool directory;
  bool throughLink;
};

// Regular files and directories of an open directory, links followed; the
// file type that readdir reports saves a stat for all but links.
void listEntries(DIR* directory, std::vector<Listed>& out) {
  int fd = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory;
    bool throughLink = false;
    switch (entry->d_type) {
      case DT_DIR:
        isDirectory = true;
        break;
      case DT_REG:
        isDirectory = false;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        struct stat st;
        if (fstatat(fd, entry->d_name, &st, 0) != 0) continue;  // broken link or loop
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        isDirectory = S_ISDIR(st.st_mode);
        throughLink = true;
        break;
      }
      default:
        continue;  // sockets, FIFOs and devices
    }
    out.push_back({std::string(name), isDirectory, throughLink});
  }
}

// A cached view is trusted only while the directory's identity and times are
// unchanged, and only when its last change lies well before the reading:
// file times are taken from a coarse clock, so a change made in the same tick
// as the reading would leave the times as they were.
constexpr std::chrono::seconds kTimestampSlack{1};
// Entries kept over all cached directories: a few large directories' worth.
constexpr std::size_t kCachedEntries = 100'000;

struct CachedDirectory {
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
};

Cache& cache() {
  static Cache c;
  return c;
}

// The DOS names of sorted host names where some already have a name handed
// out (`keptNames`, empty where none), which they keep; the others get the
// names the rule gives them beside those.
std::vector<std::string> dosNamesKeeping(const std::vector<std::string>& sortedHostNames,
                                         std::vector<std::string> keptNames) {
  std::vector<std::string> names = std::move(keptNames);
  std::unordered_set<std::string> taken;
  taken.reserve(sortedHostNames.size());
  for (std::string& name : names) {
    if (!name.empty() && !taken.insert(name).second) name.clear();
  }
  // Valid names claim their upper-case form first, in host-name order.
  for (std::size_t i = 0; i < sortedHostNames.size(); ++i) {
    if (!names[i].empty() || !isValidDosName(sortedHostNames[i])) continue;
    std::string upper = upperCase(sortedHostNames[i]);
    if (taken.insert(upper).second) names[i] = std::move(upper);
  }
  // An alias of d digits keeps the first 7 - d characters of the base, so
  // all names whose bases share those characters, and whose extensions are
  // the same, try the same d-digit aliases in the same order. A taken alias
  // stays taken; so each such group resumes where its last alias was found,
  // and a run of thousands of like names never tries a number twice.
  std::unordered_map<std::string, unsigned> nextNumber;
  std::string group;
  std::string alias;
  for (std::size_t i = 0; i < sortedHostNames.size(); ++i) {
    if (!names[i].empty()) continue;
    AliasParts parts = aliasPartsOf(sortedHostNames[i]);
    unsigned smallest = 1;  // the smallest number of `digits` digits
    for (std::size_t digits = 1; digits <= kMaxAliasDigits && names[i].empty(); ++digits, smallest *= 10) {
      group.assign(1, static_cast<char>('0' + digits));
      group.append(parts.base, 0, kAliasBaseRoom - digits);
      group += '.';
      group += parts.extension;
      unsigned& number = nextNumber.try_emplace(group, smallest).first->second;
      for (; number < smallest * 10; ++number) {
        formAlias(alias, parts, number, digits);
        if (taken.insert(alias).second) {
          names[i] = alias;
          ++number;
          break;
        }
      }
    }
  }
  return names;
}

// Reads a host directory afresh. The entries that `previous`, the view read
// before, kept keep their names.
std::shared_ptr<const DosDirectory> readDosDirectory(const std::string& hostDirectory, const DosDirectory* previous) {
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) return nullptr;
  std::vector<Listed> listed;
  listEntries(directory, listed);
  closedir(directory);

  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  std::vector<std::string> hostNames;
  hostNames.reserve(listed.size());
  for (const Listed& entry : listed) hostNames.push_back(entry.name);
  // Both views are in host-name order: one walk finds the entries kept.
  std::vector<std::string> keptNames(listed.size());
  std::vector<bool> kept(listed.size(), false);
  if (previous != nullptr && previous->keepsAny()) {
    const std::vector<DosEntry>& before = previous->entries();
    auto old = before.begin();
    for (std::size_t i = 0; i < hostNames.size() && old != before.end(); ++i) {
      while (old != before.end() && old->hostName < hostNames[i]) ++old;
      if (old != before.end() && old->hostName == hostNames[i] && old->kept) {
        keptNames[i] = old->dosName;
        kept[i] = true;
      }
    }
  }
  std::vector<std::string> names = dosNamesKeeping(hostNames, std::move(keptNames));

  std::vector<DosEntry> entries;
  entries.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (names[i].empty()) continue;
    entries.push_back(
        {std::move(listed[i].name), std::move(names[i]), listed[i].directory, listed[i].throughLink, kept[i]});
  }
  return std::make_shared<const DosDirectory>(std::move(entries));
}

}  // namespace

DosDirectory::DosDirectory(std::vector<DosEntry> entries) : entries_(std::move(entries)) {
  keepsAny_ = std::any_of(entries_.begin(), entries_.end(), [](const DosEntry& entry) { return entry.kept; });
}

void DosDirectory::keep(const DosEntry& entry) const {
  entry.kept = true;
  keepsAny_ = true;
}

const DosEntry* DosDirectory::findDosName(std::string_view name) const {
  for (const DosEntry& entry : entries_) {
    if (equalsIgnoringCase(entry.dosName, name)) return &entry;
  }
  return nullptr;
}

const DosEntry* DosDirectory::findHostName(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const DosEntry& entry, std::string_view n) { return entry.hostName < n; });
  return it != entries_.end() && it->hostName == name ? &*it : nullptr;
}

const DosEntry* DosDirectory::findHostNameAnyCase(std::string_view name) const {
  for (const DosEntry& entry : entries_) {
    if (equalsIgnoringCase(entry.hostName, name)) return &entry;
  }
  return nullptr;
}

bool isHiddenName(std::string_view hostName) { return !hostName.empty() && hostName.front() == '.'; }

bool isDeviceName(std::string_view base) {
  for (std::string_view device : kDeviceBases) {
    if (equalsIgnoringCase(base, device)) return true;
  }
  for (std::string_view device : kNumberedDevices) {
    if (base.size() == device.size() + 1 && equalsIgnoringCase(base.substr(0, device.size()), device) &&
        base.back() >= '1' && base.back() <= '9') {
      return true;
    }
  }
  return false;
}

bool isValidDosName(std::string_view hostName) {
  std::size_t dot = hostName.find('.');
  std::string_view base = hostName.substr(0, dot);
  std::string_view extension = dot == hostName.npos ? std::string_view() : hostName.substr(dot + 1);
  if (dot != hostName.npos && (extension.empty() || extension.find('.') != extension.npos)) return false;
  if (base.empty() || base.size() > kBaseLength || extension.size() > kExtensionLength) return false;
  for (char c : hostName) {
    if (c != '.' && !isDosNameCharacter(static_cast<unsigned char>(c))) return false;
  }
  return !isDeviceName(base);
}

std::vector<std::string> dosNamesOf(const std::vector<std::string>& sortedHostNames) {
  return dosNamesKeeping(sortedHostNames, std::vector<std::string>(sortedHostNames.size()));
}

std::shared_ptr<const DosDirectory> dosDirectory(const std::string& hostDirectory) {
  Cache& c = cache();
  auto it = c.directories.find(hostDirectory);
  auto forget = [&c, &it] {
    if (it == c.directories.end()) return;
    c.entries -= it->second.view->entries().size();
    c.directories.erase(it);
  };
  // A directory that has gone takes the names it kept with it.
  struct stat before;
  if (stat(hostDirectory.c_str(), &before) != 0) {
    forget();
    return nullptr;
  }
  if (it != c.directories.end()) {
    const CachedDirectory& cached = it->second;
    if (cached.device == before.st_dev && cached.inode == before.st_ino && sameTime(cached.modified, before.st_mtim) &&
        sameTime(cached.changed, before.st_ctim) && timePointOf(before.st_mtim) + kTimestampSlack < cached.readAt) {
      return cached.view;
    }
  }
  auto readAt = std::chrono::system_clock::now();
  std::shared_ptr<const DosDirectory> view =
      readDosDirectory(hostDirectory, it != c.directories.end() ? it->second.view.get() : nullptr);
  forget();
  if (view == nullptr) return nullptr;
  // Views that keep names stay for the run; the others are read again when
  // the cache grows too large.
  if (c.entries + view->entries().size() > kCachedEntries) {
    std::erase_if(c.directories, [](const auto& held) { return !held.second.view->keepsAny(); });
    c.entries = 0;
    for (const auto& held : c.directories) c.entries += held.second.view->entries().size();
  }
  c.directories[hostDirectory] = {before.st_dev, before.st_ino, before.st_mtim, before.st_ctim, readAt, view};
  c.entries += view->entries().size();
  return view;
}

bool matchesPattern(std::string_view pattern, std::string_view dosName) {
  if (pattern == "*") return true;
  auto splitAtDot = [](std::string_view text) {
    std::size_t dot = text.find('.');
    // "." and ".." are all base.
    if (dot == text.npos || text.find_first_not_of('.') == text.npos) {
      return std::pair{text, std::string_view()};
    }
    return std::pair{text.substr(0, dot), text.substr(dot + 1)};
  };
  auto matchesField = [](std::string_view fieldPattern, std::string_view field) {
    std::size_t at = 0;
    for (char p : fieldPattern) {
      if (p == '*') return true;
      if (p == '?') {
        if (at < field.size()) ++at;  // past the end "?" matches nothing
        continue;
      }
      if (at == field.size() ||
          toupper(static_cast<unsigned char>(p)) != toupper(static_cast<unsigned char>(field[at]))) {
        return false;
      }
      ++at;
    }
    return at == field.size();
  };
  auto [patternBase, patternExtension] = splitAtDot(pattern);
  auto [nameBase, nameExtension] = splitAtDot(dosName);
  return matchesField(patternBase, nameBase) && matchesField(patternExtension, nameExtension);
}

}  // namespace dos
