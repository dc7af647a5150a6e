#include "dos/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "dos/directory_cache.h"
#include "dos/dos_directory.h"
#include "dos/dos_string.h"
#include "dos/kept_names.h"
#include "dos/listing.h"

namespace dos {

namespace {

constexpr unsigned kDriveC = 3;

struct Drive {
  bool mapped = false;
  std::string root;                     // host directory, no trailing slash but "/"
  std::vector<std::string> directory;  // host names below the root
};

struct DriveTable {
  std::array<Drive, kDriveLetters + 1> drives;  // indexed by drive number, 1 is A
  unsigned current = kDriveC;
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

// What a component names in a host directory.
struct Found {
  std::string hostName;
  bool directory = false;
};

// The entry a component names in a view: by its DOS name, else by its host
// name spelled exactly.
const DosEntry* findEntry(const DosDirectory& view, std::string_view component) {
  const DosEntry* entry = view.findDosName(component);
  return entry != nullptr ? entry : view.findHostName(component);
}

// The entry a component names in a host directory: in its view, else by its
// host name spelled exactly (also where the directory cannot be listed),
// and, if asked, by its host name in any letter case. A name that the
// listing's view does not hold is looked for as the directory is now. A
// directory that cannot be read leads its kept names to their entries;
// where such an entry cannot be reached, `found` still names it.
bool lookUp(const std::string& hostDirectory, std::string_view component, LastComponent rule, Found& found) {
  std::shared_ptr<const DosDirectory> view = dosDirectory(hostDirectory);
  const DosEntry* entry = view ? findEntry(*view, component) : nullptr;
  if (entry == nullptr && view) {
    view = dosDirectory(hostDirectory, Reading::kAsItIsNow);
    entry = view ? findEntry(*view, component) : nullptr;
  }
  if (entry == nullptr) {
    // A directory that cannot be read for a while still has the entries
    // whose names it handed out.
    std::string kept = view ? std::string() : hostNameOfKept(hostDirectory, component);
    std::string_view hostName = kept.empty() ? component : std::string_view(kept);
    struct stat st;
    if (stat(joinHostPath(hostDirectory, hostName).c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
      found = {std::string(hostName), S_ISDIR(st.st_mode)};
      return true;
    }
    entry = view && rule == LastComponent::kAlsoAnyCase ? view->findHostNameAnyCase(component) : nullptr;
    if (entry == nullptr) {
      // Not found, yet what it names is known: the path is spelled so.
      found = {kept, false};
      return false;
    }
  }
  found = {std::string(view->hostName(*entry)), entry->directory};
  return true;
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
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (!out.directory) out.exists = false;
      if (!out.components.empty()) out.components.pop_back();
      out.directory = true;
      continue;
    }
    Found entry;
    LastComponent partRule = i + 1 == parts.size() ? rule : LastComponent::kDosNameOrExact;
    if (out.exists && out.directory && lookUp(hostPathOf(*drive, out.components), part, partRule, entry)) {
      out.components.push_back(entry.hostName);
      out.directory = entry.directory;
    } else {
      out.exists = false;
      out.components.push_back(entry.hostName.empty() ? std::string(part) : entry.hostName);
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

// The DOS name of a host entry in its directory, as listed, handed out and
// so kept; a directory that cannot be listed names its entries as if each
// stood alone, but for those whose names are kept for the run.
std::string keptDosNameIn(const std::string& hostDirectory, const std::string& hostName) {
  if (std::string kept = dosNameKeptForTheRun(hostDirectory, hostName); !kept.empty()) return kept;
  std::shared_ptr<const DosDirectory> view = dosDirectory(hostDirectory);
  const DosEntry* entry = view ? view->findHostName(hostName) : nullptr;
  if (entry == nullptr) return dosNamesOf({hostName}).front();
  view->keep(*entry);
  return std::string(entry->dos());
}

}  // namespace

void mapDrive(int drive, const std::string& hostRoot) {
  if (drive < 1 || drive > kDriveLetters) return;
  // What paths lead to changes: the listing under way ends.
  endListing();
  std::error_code error;
  std::string root = std::filesystem::absolute(hostRoot, error).lexically_normal().string();
  if (error) return;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  Drive& d = table().drives[static_cast<std::size_t>(drive)];
  d = {true, root, {}};
  if (static_cast<unsigned>(drive) == table().current) enterDrive(static_cast<unsigned>(drive));
}

void resetDrives() {
  endListing();
  table() = DriveTable();
  keepForTheRun({});
}

bool mapHostDrives() {
  std::error_code error;
  std::filesystem::path start = std::filesystem::current_path(error);
  if (error) return false;
  resetDrives();
  mapDrive(static_cast<int>(kDriveC), "/");
  Drive& c = table().drives[kDriveC];
  keepForTheRun({});
  std::vector<RunName> startNames;
  std::string hostDirectory = c.root;
  for (const std::filesystem::path& part : start.relative_path()) {
    if (part.empty()) continue;
    c.directory.push_back(part.string());
    startNames.push_back({hostDirectory, {part.string(), keptDosNameIn(hostDirectory, part.string())}});
    hostDirectory = joinHostPath(hostDirectory, part.string());
  }
  // The start directory's DOS form must keep naming it, or nothing once it
  // is gone, never an entry that came beside one of its components.
  keepForTheRun(startNames);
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
    for (char c : keptDosNameIn(hostDirectory, name)) text += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    hostDirectory = joinHostPath(hostDirectory, name);
  }
  if (text.size() + 1 > static_cast<std::size_t>(size)) return nullptr;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

int chdir(const char* path) {
  endListing();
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

bool hasDrivePrefix(std::string_view path) { return path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]); }

bool resolveDosPath(std::string_view dosPath, HostPath& out, LastComponent last) {
  Location where;
  if (!resolve(dosPath, where, last)) return false;
  out.path = hostPathOf(*mappedDrive(where.drive), where.components);
  out.exists = where.exists;
  out.directory = where.directory;
  out.driveRoot = where.components.empty();
  return true;
}

std::string hostPathOf(const char* dosPath) {
  if (dosPath == nullptr) return std::string();
  std::string_view text = dosPath;
  if (!hasDrivePrefix(text) || text.size() < 3 || !isSeparator(text[2])) return std::string();
  HostPath resolved;
  return resolveDosPath(text, resolved) ? resolved.path : std::string();
}

std::string hostParentOf(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : hostPath.substr(0, slash);
}

}  // namespace dos
