#include "console/dosbox_runner.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "console/abrupt_end.h"
#include "console/dos_names.h"
#include "console/dos_string.h"
#include "console/drives.h"

namespace dos {
namespace {

constexpr std::string_view kLinkBase = "GAME";
// A DOS program whose own name cannot go into a command is run through a
// link of this name; DOS runs an MZ file as an .EXE whatever it is called.
constexpr std::string_view kProgramLinkBase = "PROGRAM";
constexpr std::string_view kProgramLinkExtension = "EXE";
constexpr std::string_view kDefaultTemporaryDirectory = "/tmp";
// The private directory, in the temporary directory, and its two mount
// points in it.
constexpr std::string_view kPrivateDirectoryTemplate = "/lumo-XXXXXX";
constexpr std::string_view kDriveCMountPoint = "/c";
constexpr std::string_view kDriveDMountPoint = "/d";
// DOSBox describes a mounted directory as "local directory ", its path and
// a slash in 256 bytes, and aborts on a longer path.
constexpr std::size_t kLongestMountPath = 238;
constexpr int kFreeNameAttempts = 1000;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isLetterOrDigit(char c) { return isLetter(c) || (c >= '0' && c <= '9'); }

std::string upperCase(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// Characters that DOSBox's shell passes on as they stand: no % (expanded),
// no quotes, redirections, pipes or command separators, nothing outside
// ASCII, no control bytes.
bool isPlainText(std::string_view text) {
  constexpr std::string_view kPunctuation = "-+_.,:=~/\\";
  for (char c : text) {
    if (!isLetterOrDigit(c) && kPunctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A path that may go into a DOSBox command: letters, digits, / - _ and .
bool isPlainPath(std::string_view path) {
  for (char c : path) {
    if (!isLetterOrDigit(c) && std::string_view("/-_.").find(c) == std::string_view::npos) return false;
  }
  return !path.empty();
}

std::string_view lastComponent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The host file's extension in upper case, where it is one to three letters
// and digits; empty otherwise.
std::string linkExtension(std::string_view hostPath) {
  std::string_view name = lastComponent(hostPath);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string();
  std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 3) return std::string();
  for (char c : extension) {
    if (!isLetterOrDigit(c)) return std::string();
  }
  return upperCase(extension);
}

// The name of the link to `target`: the one it has already, else BASE.EXT,
// BASE2.EXT, ... whichever is free first.
std::string linkTo(const std::string& target, std::string_view base, const std::string& extension,
                   std::vector<DosLink>& links) {
  for (const DosLink& link : links) {
    if (link.target == target) return link.name;
  }
  for (int number = 1;; ++number) {
    std::string name(base);
    if (number > 1) name += std::to_string(number);
    if (!extension.empty()) name += "." + extension;
    bool taken = false;
    for (const DosLink& link : links) taken = taken || link.name == name;
    if (!taken) {
      links.push_back({name, target});
      return name;
    }
  }
}

bool isAbsoluteDosPath(std::string_view text) {
  return text.size() >= 3 && isLetter(text[0]) && text[1] == ':' && text[2] == '\\';
}

// The program name under which DOSBox's shell finds `program` on C:, when
// it lies in the start directory under a plain DOS name of a program (1 to
// 8 letters, digits, - or _, and .EXE or .COM) that no other entry there
// has in another letter case; empty otherwise.
std::string nameOnDriveC(const std::string& program, const std::string& startDirectory) {
  struct stat parent, start;
  if (stat(hostParentOf(program).c_str(), &parent) != 0 || stat(startDirectory.c_str(), &start) != 0 ||
      parent.st_dev != start.st_dev || parent.st_ino != start.st_ino) {
    return std::string();
  }
  std::string name = upperCase(lastComponent(program));
  std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot > kBaseLength) return std::string();
  std::string_view base = std::string_view(name).substr(0, dot);
  std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!isPlainPath(base) || base.find_first_of("/.") != std::string_view::npos) return std::string();
  if (extension != "EXE" && extension != "COM") return std::string();
  std::shared_ptr<const DosDirectory> listing = dosDirectory(startDirectory);
  if (!listing) return std::string();
  int alike = 0;
  for (const DosEntry& entry : listing->entries()) alike += upperCase(listing->hostName(entry)) == name ? 1 : 0;
  return alike == 1 ? "C:\\" + name : std::string();
}

std::string findOnPath(std::string_view program) {
  std::string path;
  if (const char* value = std::getenv("PATH")) {
    path = value;
  } else {
    std::size_t size = confstr(_CS_PATH, nullptr, 0);
    path.resize(size);
    confstr(_CS_PATH, path.data(), size);
    path.resize(size == 0 ? 0 : size - 1);
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry would mean the current directory, the user's games.
    if (end > start) {
      std::string candidate = path.substr(start, end - start) + "/" + std::string(program);
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::string();
}

// TMPDIR where DOSBox can mount the private directory's drives from it as
// it stands, else /tmp.
std::string temporaryDirectory() {
  const char* value = std::getenv("TMPDIR");
  if (value != nullptr && value[0] == '/' && isPlainPath(value) &&
      std::string_view(value).size() + kPrivateDirectoryTemplate.size() + kDriveCMountPoint.size() <=
          kLongestMountPath) {
    return value;
  }
  return std::string(kDefaultTemporaryDirectory);
}

// Copies the bytes of `from` into the open file `to`.
bool copyInto(const std::string& from, int to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t written = write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return close(in), false;
      done += written;
    }
  }
  close(in);
  return ok;
}

// Puts a copy of the file `from` (a link followed), its permissions
// included, in the place of `place` through a file beside it, so that the
// place holds either what it held or the whole copy.
bool copyInPlaceOf(const std::string& from, const std::string& place) {
  std::string temporary = hostParentOf(place) + "/." + std::string(lastComponent(place)) + ".XXXXXX";
  int out = mkstemp(temporary.data());
  if (out < 0) return false;
  struct stat source;
  bool copied = stat(from.c_str(), &source) == 0 && fchmod(out, source.st_mode & 07777) == 0 && copyInto(from, out);
  copied = close(out) == 0 && copied;
  if (copied && rename(temporary.c_str(), place.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

// Puts the file `from` in the place of the file `place`, keeping its
// permissions; across file systems through a copy.
void replaceFile(const std::string& from, const std::string& place) {
  struct stat old;
  if (stat(place.c_str(), &old) == 0) chmod(from.c_str(), old.st_mode & 07777);
  if (rename(from.c_str(), place.c_str()) == 0 || errno != EXDEV) return;
  if (copyInPlaceOf(from, place)) unlink(from.c_str());
}

// The names in a directory, read before any of them moves.
std::vector<std::string> entryNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// NAME.EXT, then NAME-2.EXT, NAME-3.EXT, ...
std::string freeNameCandidate(const std::string& name, int number) {
  if (number == 1) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

// Moves the entry `from` into `directory` as `name`, or under the first free
// name after it, never over anything there; false where it stays.
bool moveBeside(const std::string& from, const std::string& directory, const std::string& name) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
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
      for (const std::string& child : entryNames(from)) moveBeside(from + "/" + child, to, child);
      return rmdir(from.c_str()) == 0;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool copied = copyInto(from, out);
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

SpawnFailure refused(int& error, int why) {
  error = why;
  return SpawnFailure::kSystemRefused;
}

// The run whose clean-up an abrupt end carries out.
DosboxRun* running = nullptr;

void cleanUpRunning() {
  if (running != nullptr) running->cleanUp();
}

}  // namespace

std::string commandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) tail += " " + argument;
  return tail;
}

SpawnFailure dosCommandLine(char* const argv[], DosCommandLine& out, int& error) {
  out = DosCommandLine();
  error = 0;
  for (int i = 1; argv[i] != nullptr; ++i) {
    std::string_view argument = argv[i];
    HostPath file;
    if (isAbsoluteDosPath(argument) && resolveDosPath(argument, file)) {
      if (!file.exists) return refused(error, ENOENT);
      out.arguments.push_back("D:\\" + linkTo(file.path, kLinkBase, linkExtension(file.path), out.links));
    } else if (isPlainText(argument)) {
      out.arguments.emplace_back(argument);
    } else {
      return refused(error, EINVAL);
    }
  }
  return commandTail(out.arguments).size() > kDosTailLimit ? SpawnFailure::kTailTooLong : SpawnFailure::kNone;
}

DosboxRun::~DosboxRun() { cleanUp(); }

SpawnFailure DosboxRun::prepare(const std::string& program, char* const argv[], int& error) {
  error = 0;
  dosbox_ = findOnPath("dosbox");
  if (dosbox_.empty()) return SpawnFailure::kNoDosbox;
  DosCommandLine line;
  if (SpawnFailure why = dosCommandLine(argv, line, error); why != SpawnFailure::kNone) return why;
  std::error_code failed;
  startDirectory_ = std::filesystem::current_path(failed).string();
  if (failed) return refused(error, failed.value());
  beside_ = line.links.empty() ? startDirectory_ : hostParentOf(line.links.front().target);
  std::string programCommand = nameOnDriveC(program, startDirectory_);
  if (programCommand.empty()) {
    programCommand = "D:\\" + linkTo(program, kProgramLinkBase, std::string(kProgramLinkExtension), line.links);
  }
  links_ = std::move(line.links);

  std::string directory = temporaryDirectory() + std::string(kPrivateDirectoryTemplate);
  if (mkdtemp(directory.data()) == nullptr) return refused(error, errno);
  directory_ = directory;
  running = this;
  AbruptEnd::afterChild(cleanUpRunning);
  std::string driveC = directory_ + std::string(kDriveCMountPoint);
  std::string driveD = directory_ + std::string(kDriveDMountPoint);
  if (symlink(startDirectory_.c_str(), driveC.c_str()) != 0 || mkdir(driveD.c_str(), 0700) != 0) {
    return refused(error, errno);
  }
  for (const DosLink& link : links_) {
    if (symlink(link.target.c_str(), (driveD + "/" + link.name).c_str()) != 0) {
      return refused(error, errno);
    }
  }
  arguments_ = {dosbox_,           "-noautoexec", "-c", "MOUNT C " + driveC, "-c", "MOUNT D " + driveD, "-c", "C:",
                "-c", programCommand + commandTail(line.arguments), "-c", "EXIT"};
  return SpawnFailure::kNone;
}

void DosboxRun::cleanUp() {
  if (directory_.empty()) return;
  AbruptEnd::afterChild(nullptr);
  running = nullptr;
  const std::string driveD = directory_ + std::string(kDriveDMountPoint);
  // A link the program renamed (DOS programs keep a backup so: the old file
  // renamed, a new one written under its name) becomes a copy of its target
  // as it is now, before a new file takes the target's place.
  for (const std::string& name : entryNames(driveD)) {
    const std::string path = driveD + "/" + name;
    std::error_code notALink;
    const std::string target = std::filesystem::read_symlink(path, notALink).string();
    const bool ownLink = std::any_of(links_.begin(), links_.end(), [&](const DosLink& link) {
      return link.name == name && link.target == target;
    });
    if (!notALink && !ownLink) copyInPlaceOf(path, path);
  }
  for (const DosLink& link : links_) {
    std::string path = driveD + "/" + link.name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      unlink(path.c_str());
    } else if (S_ISREG(st.st_mode)) {
      std::error_code unresolved;
      std::filesystem::path place = std::filesystem::canonical(link.target, unresolved);
      replaceFile(path, unresolved ? link.target : place.string());
    }
  }
  // A games' directory may take no new files (a read-only collection, say);
  // the start directory, where the program keeps its own, takes them then.
  for (const std::string& name : entryNames(driveD)) {
    const std::string entry = driveD + "/" + name;
    if (!moveBeside(entry, beside_, name)) moveBeside(entry, startDirectory_, name);
  }
  unlink((directory_ + std::string(kDriveCMountPoint)).c_str());
  rmdir(driveD.c_str());
  rmdir(directory_.c_str());
  directory_.clear();
}

}  // namespace dos
