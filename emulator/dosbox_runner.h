// Running a DOS program in DOSBox as it would run on DOS: the current
// directory is drive C: and C:\ is current, and the directory of the game its
// arguments name is drive D:, a private directory of links to that
// directory's entries under the DOS names this program's own listing gives
// them. DOSBox expands %NAME% and reads quotes and redirections in the
// commands it is given, so every drive is mounted through a link whose name
// this program makes, and the DOS names in a command have their % doubled.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/spawn_failure.h"

namespace dos {

class DosDirectory;
struct DosEntry;

// DOS hands a program its arguments as one command tail of at most this many
// bytes; DOSBox cuts a longer one without a word.
inline constexpr std::size_t kDosTailLimit = 126;
// DOSBox carries out at most this many -c commands and drops the rest.
inline constexpr std::size_t kMostDosboxCommands = 11;
// In a directory of more entries than this, a game's drive holds only the
// game and the entries whose DOS names begin as the game's base does, so
// that a launch from a huge collection stays quick.
inline constexpr std::size_t kWholeDirectoryEntries = 5000;
inline constexpr std::size_t kKinBaseLength = 6;

// A link on a game's drive, to a host entry.
struct DosLink {
  std::string name;    // its path on the drive, DOS names joined by "/": METALG~1.ROM, SAVES/STAGE1.SAV
  std::string target;  // host path of the entry
  bool directory = false;
};

// A game's directory as a drive: D: for the first directory the arguments
// name files in, E: for a second.
struct GameDrive {
  char letter = 'D';
  std::string directory;     // host path
  std::string gameHostName;  // the first file named there: "Metal Gear (1987).rom"
  std::string gameDosBase;   // its DOS base as the drive shows it: METALG~1
  std::vector<DosLink> links;
};

// The arguments of a DOS program as DOS sees them, and the drives that hold
// the files they name.
struct DosCommandLine {
  std::vector<std::string> arguments;  // those after the program's name
  std::vector<GameDrive> drives;
};

// A space and the arguments joined by single spaces; empty without any.
std::string commandTail(const std::vector<std::string>& arguments);

// `text` as a DOSBox command that carries it out as written: every % doubled.
std::string dosboxCommand(std::string_view text);

// The links of a game's drive: one for each regular file and directory
// listed in `listing` (the view of the host directory `directory`) under its
// DOS name; the game's companions (its host name without its extension, a
// dot and an extension of one to three DOS name characters) under the game's
// DOS base and that extension in upper case; no other entry whose DOS base is
// the game's. In a directory of more than kWholeDirectoryEntries listed
// entries, only the game, its companions and the entries whose DOS names
// begin with the first kKinBaseLength characters of its base. Then, breadth
// first in host-name order and to any depth, the whole of each
// subdirectory's listing under its DOS names, each subdirectory before what
// it holds; one that would take the drive past kWholeDirectoryEntries
// entries, or whose device and inode are those of a directory above it, is
// left off. The names given out stay with their entries for the run.
std::vector<DosLink> gameDriveLinks(const DosDirectory& listing, const std::string& directory, const DosEntry& game);

// argv[1], argv[2], ... as a DOS program in DOSBox is to get them: an
// absolute DOS path (letter, colon, backslash) on a mapped drive that names
// an existing host file becomes D:\ (E:\ in a second directory) and the
// file's name on that drive; every other argument stays as it is. kNone; or
// kSystemRefused with `error` ENOENT when such a path names no file, EISDIR
// when it names a directory, EINVAL when an argument holds what DOSBox's
// shell would not pass on as text or the files lie in more than two
// directories; or kTailTooLong.
SpawnFailure dosCommandLine(char* const argv[], DosCommandLine& out, int& error);

inline constexpr std::string_view kDosboxName = "dosbox";
// Where Debian's package puts dosbox (/usr/bin), and where other systems
// keep games, which a PATH may lack.
inline constexpr std::array<std::string_view, 2> kDosboxInstallDirectories = {"/usr/bin", "/usr/games"};

// The dosbox executable found in PATH (findInPath); empty where none is.
std::string findDosbox();
// The first of `directories` that holds a dosbox this user may run, so that
// where PATH lacks it the user hears to add that directory rather than to
// install DOSBox; empty where none does.
std::string installedDosboxDirectory(std::span<const std::string_view> directories = kDosboxInstallDirectories);

// Where the directory that DOSBox mounts its drives from is made: TMPDIR
// where it is a directory that this user may write, that no other user can
// change (it and every directory above it owned by the user or root and
// writable by nobody else unless sticky) and whose path a mount command can
// hold, else /tmp.
std::string mountParent();

// Where DOSBox's own messages go while it draws in a window of its own:
// the emulator log dosbox.log (emulatorLogPath).
std::string dosboxLogPath();

// One run of a DOS program in DOSBox. `prepare` finds DOSBox, makes the
// drives and the command that starts DOSBox; `start` starts it; once it has
// ended, `cleanUp` does what the program did on the game's drives to the
// game's directories and removes what was made for the run. A signal that
// ends this process while DOSBox runs ends DOSBox and waits for the same
// clean-up (child_wait.h).
class DosboxRun {
 public:
  DosboxRun();
  // Cleans up, if that has not been done.
  ~DosboxRun();
  DosboxRun(const DosboxRun&) = delete;
  DosboxRun& operator=(const DosboxRun&) = delete;

  // For the DOS program at the host path `program`, started as argv says,
  // from the current directory. kNone, or why it cannot start: kNoDosbox,
  // kDosboxNotInPath, kTailTooLong, or kSystemRefused with `error`. DOSBox
  // runs at full speed, unless the start directory's dosbox.conf sets its
  // speed (cycles in its [cpu] section).
  SpawnFailure prepare(const std::string& program, char* const argv[], int& error);
  // The dosbox executable and its argument vector, once prepared; after
  // kDosboxNotInPath, the dosbox that PATH lacks.
  const std::string& dosbox() const { return dosbox_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  // DOSBox draws in a window of its own (DISPLAY or WAYLAND_DISPLAY is set):
  // its messages go to its log and the terminal shows nothing meanwhile.
  bool inAWindow() const { return inAWindow_; }
  // Starts DOSBox as prepared: 0 and its process in `child`, or the errno of
  // a failed start. DOSBox ends when this process does, however it ends.
  int start(pid_t& child);
  // Once DOSBox has ended: what the program did on the game's drives is
  // done to the game's directories, and what was made for the run goes.
  void cleanUp();

 private:
  struct Drive;
  std::string dosbox_;
  std::vector<std::string> arguments_;
  bool inAWindow_ = false;
  std::string mountDirectory_;  // where DOSBox mounts the drives from; empty when there is none
  int mountLock_ = -1;          // held while the run lasts
  std::string startDirectory_;
  std::vector<std::unique_ptr<Drive>> drives_;
};

// Removes the mount directories that runs which never finished left under
// `parent`: this user's, not locked, holding nothing but links.
void removeLeftMountDirectories(const std::string& parent);

}  // namespace dos
