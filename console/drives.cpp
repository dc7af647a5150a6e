#include "console/drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "console/dos_names.h"
#include "console/dos_string.h"

namespace dos {

namespace detail {

// One findfirst search: the directory as it was read, where the search
// stands, and the directory kept open to read each entry's size.
struct DirectorySearch {
  std::shared_ptr<const DosDirectory> view;
  std::string pattern;
  int attributes = 0;
  bool withDotEntries = false;
  std::size_t position = 0;
  int directoryFd = -1;

  DirectorySearch() = default;
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  ~DirectorySearch() {
    if (directoryFd >= 0) close(directoryFd);
  }
};

}  // namespace detail

namespace {

constexpr unsigned kDriveC = 3;
constexpr std::uint32_t kLargestFileSize = 0xFFFFFFFFu;
// "." and ".." come before the entries of a subdirectory.
constexpr std::array<const char*, 2> kDotEntries = {".", ".."};

struct Drive {
  bool mapped = false;
  std::string root;                     // host directory, no trailing slash but "/"
  std::vector<std::string> directory;  // host names below the root
};

// A directory whose DOS form was kept: its drive and host names below the root.
struct KeptDirectory {
  unsigned drive = 0;
  std::vector<std::string> directory;
};

struct DriveTable {
  std::array<Drive, kDriveLetters + 1> drives;  // indexed by drive number, 1 is A
  unsigned current = kDriveC;
  // By the lower-case getcwd form, "c:/games/msx".
  std::map<std::string, KeptDirectory> keptNames;
};

DriveTable& table() {
  static DriveTable t;
  return t;
}

// Where a DOS path leads: a drive and host names below its root.
struct Location {
  unsigned drive = 0;
  std::vector<std::string> components;
  bool exists = true;
  bool directory = true;
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool hasDrivePrefix(std::string_view path) { return path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]); }

unsigned driveOfLetter(char letter) { return static_cast<unsigned>(toupper(static_cast<unsigned char>(letter)) - 'A' + 1); }

Drive* mappedDrive(unsigned drive) {
  if (drive < 1 || drive > kDriveLetters) return nullptr;
  Drive& d = table().drives[drive];
  return d.mapped ? &d : nullptr;
}

std::string joinHostPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string hostPathOf(const Drive& drive, const std::vector<std::string>& components) {
  std::string out = drive.root;
  for (const std::string& name : components) out = joinHostPath(out, name);
  return out;
}

// The entry a component names in a host directory: by its DOS name, else by
// its host name spelled exactly (also where the directory cannot be listed),
// and, if asked, by its host name in any letter case.
bool lookUp(const std::string& hostDirectory, std::string_view component, LastComponent rule, DosEntry& found) {
  std::shared_ptr<const DosDirectory> view = dosDirectory(hostDirectory);
  const DosEntry* entry = view ? view->findDosName(component) : nullptr;
  if (entry == nullptr && view) entry = view->findHostName(component);
  if (entry != nullptr) {
    found = *entry;
    return true;
  }
  struct stat st;
  if (stat(joinHostPath(hostDirectory, component).c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
    found = {std::string(component), std::string(), S_ISDIR(st.st_mode)};
    return true;
  }
  entry = view && rule == LastComponent::kAlsoAnyCase ? view->findHostNameAnyCase(component) : nullptr;
  if (entry == nullptr) return false;
  found = *entry;
  return true;
}

bool isDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How many leading parts of an absolute path on `drive` a kept DOS form
// covers, the longest first; `components` then holds where they lead.
std::size_t keptPrefix(unsigned drive, std::string_view path, const std::vector<std::string_view>& parts,
                       std::vector<std::string>& components) {
  const DriveTable& t = table();
  if (t.keptNames.empty() || path.empty() || !isSeparator(path.front())) return 0;
  std::vector<std::string> prefixes;
  std::string prefix(1, static_cast<char>(tolower('A' + static_cast<int>(drive) - 1)));
  prefix += ':';
  for (std::string_view part : parts) {
    if (part == "." || part == "..") break;
    prefix += '/';
    for (char c : part) prefix += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    prefixes.push_back(prefix);
  }
  const Drive& d = *mappedDrive(drive);
  for (std::size_t n = prefixes.size(); n > 0; --n) {
    auto kept = t.keptNames.find(prefixes[n - 1]);
    if (kept != t.keptNames.end() && isDirectory(hostPathOf(d, kept->second.directory))) {
      components = kept->second.directory;
      return n;
    }
  }
  return 0;
}

bool resolve(std::string_view path, Location& out, LastComponent rule) {
  DriveTable& t = table();
  out = Location();
  out.drive = t.current;
  if (hasDrivePrefix(path)) {
    out.drive = driveOfLetter(path[0]);
    path.remove_prefix(2);
  }
  const Drive* drive = mappedDrive(out.drive);
  if (drive == nullptr) return false;
  if (path.empty() || !isSeparator(path.front())) out.components = drive->directory;

  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  std::size_t first = keptPrefix(out.drive, path, parts, out.components);
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (!out.directory) out.exists = false;
      if (!out.components.empty()) out.components.pop_back();
      out.directory = true;
      continue;
    }
    DosEntry entry;
    LastComponent partRule = i + 1 == parts.size() ? rule : LastComponent::kDosNameOrExact;
    if (out.exists && out.directory && lookUp(hostPathOf(*drive, out.components), part, partRule, entry)) {
      out.components.push_back(entry.hostName);
      out.directory = entry.directory;
    } else {
      out.exists = false;
      out.components.emplace_back(part);
    }
  }
  if (!out.exists) out.directory = false;
  return true;
}

// Makes `drive` current and the process's working directory its current
// directory. Where that directory has gone, the drive falls back to its
// nearest ancestor that can be entered; a drive whose root cannot be entered
// is not selected.
bool enterDrive(unsigned number) {
  Drive* drive = mappedDrive(number);
  if (drive == nullptr) return false;
  std::vector<std::string> directory = drive->directory;
  for (;;) {
    if (::chdir(hostPathOf(*drive, directory).c_str()) == 0) break;
    if (directory.empty()) return false;
    directory.pop_back();
  }
  drive->directory = std::move(directory);
  table().current = number;
  return true;
}

// The DOS name of a host entry in its directory, as listed; a directory
// that cannot be listed names its entries as if each stood alone.
std::string dosNameIn(const std::string& hostDirectory, const std::string& hostName) {
  std::shared_ptr<const DosDirectory> view = dosDirectory(hostDirectory);
  const DosEntry* entry = view ? view->findHostName(hostName) : nullptr;
  return entry ? entry->dosName : dosNamesOf({hostName}).front();
}

bool fillRecord(ffblk& record, detail::DirectorySearch& search) {
  const std::vector<DosEntry>& entries = search.view->entries();
  while (search.position < kDotEntries.size() + entries.size()) {
    std::size_t at = search.position++;
    if (at < kDotEntries.size()) {
      if (!search.withDotEntries || (search.attributes & FA_DIREC) == 0) continue;
      if (!matchesPattern(search.pattern, kDotEntries[at])) continue;
      record.ff_attrib = FA_DIREC;
      record.ff_fsize = 0;
      std::strcpy(record.ff_name, kDotEntries[at]);
      return true;
    }
    const DosEntry& entry = entries[at - kDotEntries.size()];
    if (isHiddenName(entry.hostName)) continue;
    if (entry.directory && (search.attributes & FA_DIREC) == 0) continue;
    if (!matchesPattern(search.pattern, entry.dosName)) continue;
    // A file's size is read as it is listed, as is what a link leads to now.
    std::uint32_t size = 0;
    if (!entry.directory || entry.throughLink) {
      struct stat st;
      if (fstatat(search.directoryFd, entry.hostName.c_str(), &st, 0) != 0) continue;
      if (entry.directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
      if (!entry.directory) {
        size = static_cast<std::uint32_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), kLargestFileSize));
      }
    }
    record.ff_attrib = static_cast<unsigned char>(entry.directory ? FA_DIREC : FA_ARCH);
    record.ff_fsize = size;
    std::size_t length = std::min(entry.dosName.size(), kDosNameSize - 1);
    std::memcpy(record.ff_name, entry.dosName.data(), length);
    record.ff_name[length] = '\0';
    return true;
  }
  return false;
}

}  // namespace

void mapDrive(int drive, const std::string& hostRoot) {
  if (drive < 1 || drive > kDriveLetters) return;
  std::error_code error;
  std::string root = std::filesystem::absolute(hostRoot, error).lexically_normal().string();
  if (error) return;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  Drive& d = table().drives[static_cast<std::size_t>(drive)];
  d = {true, root, {}};
  table().keptNames.clear();
  if (static_cast<unsigned>(drive) == table().current) enterDrive(static_cast<unsigned>(drive));
}

void resetDrives() { table() = DriveTable(); }

bool mapHostDrives() {
  std::error_code error;
  std::filesystem::path start = std::filesystem::current_path(error);
  if (error) return false;
  resetDrives();
  mapDrive(static_cast<int>(kDriveC), "/");
  Drive& c = table().drives[kDriveC];
  for (const std::filesystem::path& part : start.relative_path()) {
    if (!part.empty()) c.directory.push_back(part.string());
  }
  return enterDrive(kDriveC);
}

std::string currentHostDirectory() { return currentHostDirectory(table().current); }

std::string currentHostDirectory(unsigned number) {
  const Drive* drive = mappedDrive(number);
  return drive ? hostPathOf(*drive, drive->directory) : std::string();
}

void _dos_getdrive(unsigned* drive) {
  if (drive != nullptr) *drive = table().current;
}

void _dos_setdrive(unsigned drive, unsigned* count) {
  if (count != nullptr) *count = kDriveLetters;
  if (drive != 0) enterDrive(drive);
}

char* getcwd(char* buffer, int size) {
  const Drive* drive = mappedDrive(table().current);
  if (buffer == nullptr || size <= 0 || drive == nullptr) return nullptr;
  std::string text;
  text += static_cast<char>(tolower('A' + static_cast<int>(table().current) - 1));
  text += ":/";
  std::string hostDirectory = drive->root;
  for (std::size_t i = 0; i < drive->directory.size(); ++i) {
    const std::string& name = drive->directory[i];
    if (i > 0) text += '/';
    for (char c : dosNameIn(hostDirectory, name)) text += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    hostDirectory = joinHostPath(hostDirectory, name);
  }
  if (text.size() + 1 > static_cast<std::size_t>(size)) return nullptr;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

char* keepCurrentDirectoryName(char* buffer, int size) {
  if (getcwd(buffer, size) == nullptr) return nullptr;
  const Drive* drive = mappedDrive(table().current);
  if (!drive->directory.empty()) table().keptNames[buffer] = {table().current, drive->directory};
  return buffer;
}

int chdir(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  std::string_view text = path;
  if (text.size() == 2 && hasDrivePrefix(text)) return enterDrive(driveOfLetter(text[0])) ? 0 : -1;
  Location target;
  if (!resolve(text, target, LastComponent::kDosNameOrExact) || !target.exists || !target.directory) return -1;
  Drive& drive = *mappedDrive(target.drive);
  if (::chdir(hostPathOf(drive, target.components).c_str()) != 0) return -1;
  drive.directory = std::move(target.components);
  table().current = target.drive;
  return 0;
}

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

  Location where;
  if (!resolve(directoryPart, where, LastComponent::kDosNameOrExact) || !where.exists || !where.directory) return -1;
  std::string hostDirectory = hostPathOf(*mappedDrive(where.drive), where.components);
  auto search = std::make_shared<detail::DirectorySearch>();
  search->view = dosDirectory(hostDirectory);
  search->directoryFd = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (search->view == nullptr || search->directoryFd < 0) return -1;
  search->pattern = namePart;
  search->attributes = attributes;
  search->withDotEntries = !where.components.empty();
  record->ff_search = std::move(search);
  return findnext(record);
}

int findnext(ffblk* record) {
  if (record == nullptr || record->ff_search == nullptr) return -1;
  if (fillRecord(*record, *record->ff_search)) return 0;
  record->ff_search.reset();
  return -1;
}

bool resolveDosPath(std::string_view dosPath, HostPath& out, LastComponent last) {
  Location where;
  if (!resolve(dosPath, where, last)) return false;
  out.path = hostPathOf(*mappedDrive(where.drive), where.components);
  out.exists = where.exists;
  out.directory = where.directory;
  return true;
}

std::string hostPathOf(const char* dosPath) {
  if (dosPath == nullptr) return std::string();
  std::string_view text = dosPath;
  if (!hasDrivePrefix(text) || text.size() < 3 || !isSeparator(text[2])) return std::string();
  HostPath resolved;
  return resolveDosPath(text, resolved) ? resolved.path : std::string();
}

}  // namespace dos
