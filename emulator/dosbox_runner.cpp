#include "emulator/dosbox_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "dos/directory_cache.h"
#include "dos/dos_directory.h"
#include "dos/dos_names.h"
#include "dos/dos_string.h"
#include "dos/drives.h"
#include "dos/listing.h"
#include "emulator/file_tree.h"
#include "emulator/forked_emulator.h"
#include "emulator/private_directory.h"

namespace dos {
namespace {

// The drives of the games' directories, in the order the arguments name them.
constexpr std::array<char, 2> kGameDriveLetters = {'D', 'E'};
// A DOS program whose own name cannot go into a command is run through a
// link of this name on a drive of its own; DOS runs an MZ file as an .EXE
// whatever it is called.
constexpr std::string_view kProgramLink = "PROGRAM.EXE";
constexpr char kProgramDriveLetter = 'Y';
// The directory that DOSBox mounts the drives from, made in the temporary
// directory; in it, each drive is a link (a directory for the program's)
// named by its letter in lower case.
constexpr std::string_view kMountDirectoryPrefix = "lumo-";
constexpr std::string_view kMountDirectoryTemplate = "lumo-XXXXXX";
// DOSBox describes a mounted directory as "local directory ", its path and
// a slash in 256 bytes, and aborts on a longer path.
constexpr std::size_t kLongestMountPath = 238;
// DOSBox's own default, cycles=auto, gives a real-mode program about 3,000
// cycles a millisecond, a slow 386, where an emulator of this kind wants
// all that the host has. The user's choice stands where the start
// directory's dosbox.conf, which DOSBox reads in place of the one in
// ~/.dosbox (whose generated file always says auto), sets cycles in its
// [cpu] section.
constexpr std::string_view kFullSpeedCommand = "CONFIG -set cpu cycles=max";
constexpr std::string_view kStartDirectorySettings = "dosbox.conf";
constexpr std::string_view kSpeedSection = "cpu";
constexpr std::string_view kSpeedSetting = "cycles";
// Around a line of the settings file, as DOSBox trims it.
constexpr std::string_view kSettingsBlanks = " \t\r\n";
// CONFIG, then MOUNT C, D and E, and Y, then C:, the program and EXIT.
static_assert(1 + 1 + kGameDriveLetters.size() + 1 + 3 <= kMostDosboxCommands);
constexpr std::string_view kLogName = "dosbox.log";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool sameInAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
         });
}

// Whether the DOSBox settings file at `path` sets cycles in its [cpu]
// section, as DOSBox reads it: each line trimmed, those that begin with #
// or % comments, names of sections and settings in any letter case.
bool setsCycles(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path);
  bool inSpeedSection = false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(kSettingsBlanks);
    if (first == std::string::npos || line[first] == '#' || line[first] == '%') continue;
    const std::string_view text =
        std::string_view(line).substr(first, line.find_last_not_of(kSettingsBlanks) + 1 - first);
    if (text[0] == '[') {
      inSpeedSection = sameInAnyCase(text.substr(1, text.find(']') - 1), kSpeedSection);
      continue;
    }
    const std::size_t equals = text.find('=');
    if (!inSpeedSection || equals == std::string_view::npos) continue;
    std::string_view name = text.substr(0, equals);
    name = name.substr(0, name.find_last_not_of(kSettingsBlanks) + 1);
    if (sameInAnyCase(name, kSpeedSetting)) return true;
  }
  return false;
}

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

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The base of a DOS name: all before its dot.
std::string_view dosBaseOf(std::string_view dosName) { return dosName.substr(0, dosName.find('.')); }

// The extension of a companion of the game whose host name without its
// extension is `stem`: `hostName` is the stem, a dot and one to three DOS
// name characters. Empty for any other name.
std::string_view companionExtension(std::string_view hostName, std::string_view stem) {
  if (hostName.size() <= stem.size() + 1 || !hostName.starts_with(stem) || hostName[stem.size()] != '.') return {};
  std::string_view extension = hostName.substr(stem.size() + 1);
  // A name of one valid character and that extension is valid exactly when
  // the extension is.
  if (extension.size() > kExtensionLength || !isValidDosName("_." + std::string(extension))) return {};
  return extension;
}

bool isAbsoluteDosPath(std::string_view text) {
  return text.size() >= 3 && isLetter(text[0]) && text[1] == ':' && text[2] == '\\';
}

SpawnFailure refused(int& error, int why) {
  error = why;
  return SpawnFailure::kSystemRefused;
}

// The name of the file at the host path `path` on the game's drive of its
// directory, such as D:\METALG~1.ROM; the drive is made for the first file
// named in its directory.
SpawnFailure nameOnGameDrive(const std::string& path, std::vector<GameDrive>& drives, std::string& name, int& error) {
  const std::string directory = hostParentOf(path);
  const std::string_view hostName = lastComponent(path);
  std::shared_ptr<const DosDirectory> listing = dosDirectory(directory);
  const DosEntry* entry = listing ? listing->findHostName(hostName) : nullptr;
  if (entry == nullptr || entry->hidden) return refused(error, ENOENT);
  auto drive = std::find_if(drives.begin(), drives.end(), [&](const GameDrive& d) { return d.directory == directory; });
  if (drive == drives.end()) {
    if (drives.size() == kGameDriveLetters.size()) return refused(error, EINVAL);
    GameDrive made;
    made.letter = kGameDriveLetters[drives.size()];
    made.directory = directory;
    made.gameHostName = hostName;
    made.gameDosBase = dosBaseOf(entry->dos());
    made.links = gameDriveLinks(*listing, directory, *entry);
    drive = drives.insert(drives.end(), std::move(made));
  }
  const std::string target = joinPath(directory, hostName);
  auto link = std::find_if(drive->links.begin(), drive->links.end(),
                           [&](const DosLink& l) { return l.target == target; });
  if (link == drive->links.end()) {
    // Another file of the game's, which the rules above left off: it is
    // there under its own name, where that is free.
    const std::string_view own = entry->dos();
    if (std::any_of(drive->links.begin(), drive->links.end(), [&](const DosLink& l) { return l.name == own; })) {
      return refused(error, EINVAL);
    }
    listing->keep(*entry);
    link = drive->links.insert(drive->links.end(), {std::string(own), target});
  }
  name = std::string(1, drive->letter) + ":\\" + link->name;
  return SpawnFailure::kNone;
}

// The directory of the first file that the arguments name; empty without
// one.
std::string firstGameDirectory(char* const argv[]) {
  for (int i = 1; argv[i] != nullptr; ++i) {
    HostPath file;
    if (isAbsoluteDosPath(argv[i]) && resolveDosPath(argv[i], file) && file.exists && !file.directory) {
      return hostParentOf(file.path);
    }
  }
  return std::string();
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

// Makes the mount directory in `parent`, mode 0700 and locked; empty, and
// nothing made, when that fails.
std::string makeMountDirectory(const std::string& parent, int& lock) {
  std::string directory = joinPath(parent, kMountDirectoryTemplate);
  if (mkdtemp(directory.data()) == nullptr) return std::string();
  lock = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) return directory;
  if (lock >= 0) close(lock);
  lock = -1;
  rmdir(directory.c_str());
  return std::string();
}

// Adds to `links`, the entries of the drive of the host directory
// `directory`, the listings of its subdirectories, breadth first, and
// leaves off those that would pass the drive's limit or lead back above.
void addSubdirectories(const std::string& directory, std::vector<DosLink>& links) {
  using Identity = std::pair<dev_t, ino_t>;
  struct Pending {
    std::size_t link;
    std::vector<Identity> above;
  };
  struct stat top;
  if (stat(directory.c_str(), &top) != 0) return;
  std::deque<Pending> pending;
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (links[i].directory) pending.push_back({i, {{top.st_dev, top.st_ino}}});
  }
  std::vector<bool> leftOff(links.size(), false);
  std::size_t count = links.size();
  for (; !pending.empty(); pending.pop_front()) {
    Pending& next = pending.front();
    const std::string name = links[next.link].name;
    const std::string target = links[next.link].target;
    struct stat st;
    std::shared_ptr<const DosDirectory> listing;
    if (stat(target.c_str(), &st) != 0 ||
        std::find(next.above.begin(), next.above.end(), Identity{st.st_dev, st.st_ino}) != next.above.end() ||
        !(listing = dosDirectory(target))) {
      leftOff[next.link] = true;
      continue;
    }
    const std::vector<DosEntry>& entries = listing->entries();
    const std::size_t listed = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const DosEntry& e) { return !e.hidden && !e.gone; }));
    if (count + listed > kWholeDirectoryEntries) {
      leftOff[next.link] = true;
      continue;
    }
    count += listed;
    next.above.push_back({st.st_dev, st.st_ino});
    for (const DosEntry& entry : entries) {
      if (entry.hidden || entry.gone) continue;
      listing->keep(entry);
      links.push_back({name + "/" + std::string(entry.dos()), joinPath(target, listing->hostName(entry)),
                       entry.directory});
      leftOff.push_back(false);
      if (entry.directory) pending.push_back({links.size() - 1, next.above});
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (leftOff[i]) continue;
    if (i != kept) links[kept] = std::move(links[i]);
    ++kept;
  }
  links.resize(kept);
}

}  // namespace

// A game's drive for the run.
struct DosboxRun::Drive {
  GameDrive game;
  std::unique_ptr<PrivateDirectory> directory;
};

std::string commandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) tail += " " + argument;
  return tail;
}

std::string dosboxCommand(std::string_view text) {
  std::string command;
  for (char c : text) command += c == '%' ? std::string_view("%%") : std::string_view(&c, 1);
  return command;
}

std::vector<DosLink> gameDriveLinks(const DosDirectory& listing, const std::string& directory, const DosEntry& game) {
  const std::string_view base = dosBaseOf(game.dos());
  const std::string_view gameHostName = listing.hostName(game);
  const std::string_view stem = gameHostName.substr(0, gameHostName.rfind('.'));
  const std::vector<DosEntry>& entries = listing.entries();
  const bool whole = std::count_if(entries.begin(), entries.end(), [](const DosEntry& e) { return !e.hidden; }) <=
                     static_cast<std::ptrdiff_t>(kWholeDirectoryEntries);
  const std::string_view kin = base.substr(0, std::min(kKinBaseLength, base.size()));
  std::vector<DosLink> links = {{std::string(game.dos()), joinPath(directory, gameHostName)}};
  listing.keep(game);
  // The game's and its companions' names, which no one else has on the drive.
  std::vector<std::string> baseNames = {links.front().name};
  // The entries of `from` (the view of the host directory `at`): the game's
  // companions under its base, the others under their DOS names where those
  // are of another base and, for a directory `beside` the game's, free.
  auto add = [&](const DosDirectory& from, const std::string& at, bool all, bool beside) {
    for (const DosEntry& entry : from.entries()) {
      if (entry.hidden || entry.gone || &entry == &game) continue;
      const std::string_view hostName = from.hostName(entry);
      // A companion whose name is taken (Game.rom beside Game.romx, which is
      // GAME~1.ROM) is left to the rules for the others.
      if (std::string_view extension = companionExtension(hostName, stem); !extension.empty()) {
        std::string name = std::string(base) + "." + upperCase(extension);
        if (std::find(baseNames.begin(), baseNames.end(), name) == baseNames.end()) {
          baseNames.push_back(name);
          links.push_back({std::move(name), joinPath(at, hostName), entry.directory});
          continue;
        }
      }
      const std::string_view name = entry.dos();
      if (dosBaseOf(name) == base || (!all && !name.starts_with(kin))) continue;
      if (beside && std::any_of(links.begin(), links.end(), [&](const DosLink& l) { return l.name == name; })) {
        continue;
      }
      from.keep(entry);
      links.push_back({std::string(name), joinPath(at, hostName), entry.directory});
    }
  };
  add(listing, directory, whole, false);
  // The files that the emulator made where the game's directory took none
  // stand beside the game too.
  const std::string saves = saveDirectory(directory);
  if (std::shared_ptr<const DosDirectory> saved = saves.empty() ? nullptr : dosDirectory(saves)) {
    add(*saved, saves, true, true);
  }
  addSubdirectories(directory, links);
  return links;
}

SpawnFailure dosCommandLine(char* const argv[], DosCommandLine& out, int& error) {
  out = DosCommandLine();
  error = 0;
  for (int i = 1; argv[i] != nullptr; ++i) {
    std::string_view argument = argv[i];
    HostPath file;
    if (isAbsoluteDosPath(argument) && resolveDosPath(argument, file)) {
      if (!file.exists) return refused(error, ENOENT);
      if (file.directory) return refused(error, EISDIR);
      std::string name;
      if (SpawnFailure why = nameOnGameDrive(file.path, out.drives, name, error); why != SpawnFailure::kNone) {
        return why;
      }
      out.arguments.push_back(std::move(name));
    } else if (isPlainText(argument)) {
      out.arguments.emplace_back(argument);
    } else {
      return refused(error, EINVAL);
    }
  }
  return commandTail(out.arguments).size() > kDosTailLimit ? SpawnFailure::kTailTooLong : SpawnFailure::kNone;
}

std::string findDosbox() { return findInPath(kDosboxName); }

std::string installedDosboxDirectory(std::span<const std::string_view> directories) {
  for (std::string_view directory : directories) {
    if (isProgramFile(joinPath(directory, kDosboxName))) return std::string(directory);
  }
  return std::string();
}

std::string mountParent() {
  const std::string parent = temporaryParent();
  const std::size_t mountPath = parent.size() + 1 + kMountDirectoryTemplate.size() + 2;
  if (!isPlainPath(parent) || mountPath > kLongestMountPath) return std::string(kDefaultTemporaryDirectory);
  return parent;
}

std::string dosboxLogPath() { return emulatorLogPath(kLogName); }

void removeLeftMountDirectories(const std::string& parent) {
  for (const std::string& name : entryNames(parent)) {
    if (!name.starts_with(kMountDirectoryPrefix) || name.size() != kMountDirectoryTemplate.size()) continue;
    const std::string directory = joinPath(parent, name);
    struct stat st;
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0700) {
      continue;
    }
    int lock = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) continue;
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
      // Only what a run makes there: the drives' links and the program's
      // drive with its one link.
      const std::string programDrive = joinPath(directory, std::string(1, tolower(kProgramDriveLetter)));
      unlink(joinPath(programDrive, kProgramLink).c_str());
      rmdir(programDrive.c_str());
      for (const std::string& drive : entryNames(directory)) {
        const std::string link = joinPath(directory, drive);
        if (drive.size() == 1 && lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
      }
      rmdir(directory.c_str());
    }
    close(lock);
  }
}

DosboxRun::DosboxRun() = default;

DosboxRun::~DosboxRun() { cleanUp(); }

SpawnFailure DosboxRun::prepare(const std::string& program, char* const argv[], int& error) {
  error = 0;
  dosbox_ = findDosbox();
  if (dosbox_.empty()) {
    const std::string installed = installedDosboxDirectory();
    if (installed.empty()) return SpawnFailure::kNoDosbox;
    dosbox_ = joinPath(installed, kDosboxName);
    return SpawnFailure::kDosboxNotInPath;
  }
  std::error_code failed;
  startDirectory_ = std::filesystem::current_path(failed).string();
  if (failed) return refused(error, failed.value());
  // What runs that never finished left for the game's drive is put right
  // before this one lists the game's directory.
  const std::string gameDirectory = firstGameDirectory(argv);
  finishLeftovers(gameDirectory.empty() ? startDirectory_ : gameDirectory);
  endListing();
  DosCommandLine line;
  if (SpawnFailure why = dosCommandLine(argv, line, error); why != SpawnFailure::kNone) return why;
  inAWindow_ = hasGraphicalDisplay();
  std::string programCommand = nameOnDriveC(program, startDirectory_);

  // A temporary directory that takes no mount directory (one on a file
  // system without links, say) is passed over as well.
  std::string parent = mountParent();
  removeLeftMountDirectories(parent);
  mountDirectory_ = makeMountDirectory(parent, mountLock_);
  if (mountDirectory_.empty() && parent != kDefaultTemporaryDirectory) {
    parent = kDefaultTemporaryDirectory;
    removeLeftMountDirectories(parent);
    mountDirectory_ = makeMountDirectory(parent, mountLock_);
  }
  if (mountDirectory_.empty()) return refused(error, errno);
  auto mountPoint = [&](char letter) { return joinPath(mountDirectory_, std::string(1, tolower(letter))); };
  std::vector<std::string> commands;
  if (!setsCycles(joinPath(startDirectory_, kStartDirectorySettings))) commands.emplace_back(kFullSpeedCommand);
  commands.push_back("MOUNT C " + mountPoint('C'));
  if (symlink(startDirectory_.c_str(), mountPoint('C').c_str()) != 0) return refused(error, errno);
  // Without a game the program still has a drive D: for its files.
  if (line.drives.empty()) line.drives.emplace_back();
  for (GameDrive& game : line.drives) {
    auto drive = std::make_unique<Drive>();
    drive->directory =
        PrivateDirectory::create({game.directory, game.gameHostName, game.gameDosBase}, startDirectory_, error);
    if (!drive->directory) return SpawnFailure::kSystemRefused;
    drive->game = std::move(game);
    drives_.push_back(std::move(drive));
    PrivateDirectory& directory = *drives_.back()->directory;
    const char letter = drives_.back()->game.letter;
    // A directory that cannot be made, or is left off, leaves off what it
    // holds; a file that cannot be there fails the start only where the
    // arguments name it.
    std::vector<std::string> leftOff;
    directory.addDirectory("", saveDirectory(drives_.back()->game.directory));
    for (const DosLink& link : drives_.back()->game.links) {
      const std::size_t slash = link.name.rfind('/');
      if (slash != std::string::npos &&
          std::find(leftOff.begin(), leftOff.end(), link.name.substr(0, slash)) != leftOff.end()) {
        if (link.directory) leftOff.push_back(link.name);
        continue;
      }
      if (link.directory) {
        if (!directory.addDirectory(link.name, link.target)) leftOff.push_back(link.name);
        continue;
      }
      const std::string named = std::string(1, letter) + ":\\" + link.name;
      if (!directory.addLink(link.name, link.target, error) &&
          std::find(line.arguments.begin(), line.arguments.end(), named) != line.arguments.end()) {
        return SpawnFailure::kSystemRefused;
      }
    }
    if (symlink(directory.path().c_str(), mountPoint(letter).c_str()) != 0) return refused(error, errno);
    commands.push_back(std::string("MOUNT ") + letter + " " + mountPoint(letter));
  }
  if (programCommand.empty()) {
    const std::string programDrive = mountPoint(kProgramDriveLetter);
    if (mkdir(programDrive.c_str(), 0700) != 0 || symlink(program.c_str(), joinPath(programDrive, kProgramLink).c_str()) != 0) {
      return refused(error, errno);
    }
    commands.push_back(std::string("MOUNT ") + kProgramDriveLetter + " " + programDrive);
    programCommand = std::string(1, kProgramDriveLetter) + ":\\" + std::string(kProgramLink);
  }
  commands.push_back("C:");
  commands.push_back(programCommand + commandTail(line.arguments));
  commands.push_back("EXIT");
  arguments_ = {dosbox_, "-noautoexec"};
  for (const std::string& command : commands) {
    arguments_.push_back("-c");
    arguments_.push_back(dosboxCommand(command));
  }
  // A place passed over on the way leaves its errno behind.
  error = 0;
  return SpawnFailure::kNone;
}

int DosboxRun::start(pid_t& child) {
  const int output = inAWindow_ ? openEmulatorLog(kLogName) : -1;
  // DOSBox keeps nothing that a SIGKILL would lose: what the program wrote
  // on its drives is already there.
  const int error = startEmulator(dosbox_, arguments_, output, {SIGKILL, {}}, child);
  if (output >= 0) close(output);
  return error;
}

void DosboxRun::cleanUp() {
  if (mountDirectory_.empty()) return;
  for (const std::unique_ptr<Drive>& drive : drives_) {
    drive->directory->finish();
    unlink(joinPath(mountDirectory_, std::string(1, tolower(drive->game.letter))).c_str());
  }
  drives_.clear();
  const std::string programDrive = joinPath(mountDirectory_, std::string(1, tolower(kProgramDriveLetter)));
  unlink(joinPath(programDrive, kProgramLink).c_str());
  rmdir(programDrive.c_str());
  unlink(joinPath(mountDirectory_, "c").c_str());
  rmdir(mountDirectory_.c_str());
  close(mountLock_);
  mountLock_ = -1;
  mountDirectory_.clear();
}

}  // namespace dos
