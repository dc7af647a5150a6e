// Putting back what the emulator did on D:, once DOSBox has ended: it is
// done to the user's folders from what D: was made with (each of its
// directories and files recorded by device and inode), by the rules of what
// stays where, so that nothing the user had is lost and no name that was
// swapped meanwhile takes anything.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dos {

// The game a run is for: where the companions and the new files go.
struct PrivateGame {
  std::string directory;  // host path of the game's directory; empty without a game (Start MSX1/MSX2)
  std::string hostName;   // the game's host file name in it ("Metal Gear (1987).rom"); empty without a game
  std::string dosBase;    // the game's DOS base as D: shows it ("METALG~1"); empty without a game
};

// A directory of D: and the host directory it stands for.
struct DriveDirectory {
  std::string name;    // its path on D:, DOS names joined by "/"; empty for D: itself
  std::string target;  // the host directory's path
  dev_t device = 0;    // the host directory's, when D: was made
  ino_t inode = 0;
  ino_t own = 0;        // the inode of the directory on D:
  bool shared = false;  // another user may write in the host directory
};

// A file of D: and the host file it stands for.
struct DriveEntry {
  std::string name;       // its path on D:
  std::size_t directory;  // the index of the host directory that holds it
  std::string hostName;   // its name there
  dev_t device = 0;       // the host file's, when D: was made
  ino_t inode = 0;
  ino_t own = 0;             // the inode of the link or copy on D:
  bool copy = false;         // a private copy, not a link
  bool throughLink = false;  // the host name is a symbolic link of the user's to the file
  off_t size = 0;            // a copy's, as made
  long long modified = 0;    // a copy's modification time as made, in nanoseconds
};

// The path on D: of the directory that holds the path on D: `name`.
std::string driveParentOf(const std::string& name);

// How far a putting-back has come, for a window that shows it.
struct PuttingBackProgress {
  std::string hostPath;     // the host path of what is in hand
  std::uint64_t done = 0;   // bytes put back
  std::uint64_t total = 0;  // bytes to put back in all
};

// `watcher` is told as each putting-back starts (done 0), as it goes, and as it ends (done equal to total); null:
// nobody is.
void setPuttingBackWatcher(void (*watcher)(const PuttingBackProgress&));

// Where Lumo keeps what is the user's alone: $XDG_DATA_HOME/lumo, by default ~/.local/share/lumo; empty when
// neither can be told.
std::string dataDirectory();

// Where what the emulator made goes when the host directory `directory` takes no new entry: Lumo's save directory
// for it, $XDG_DATA_HOME/lumo/saves/ and the absolute path of `directory`; empty when there is none.
std::string saveDirectory(const std::string& directory);

class PuttingBack {
 public:
  // For the D: at the host path `drive`, made as `directories` (D: itself first) and `entries` say, for `game`;
  // `record` records the host path of each temporary before it is made, so that a later run removes it should this
  // one end meanwhile.
  PuttingBack(const std::vector<DriveDirectory>& directories, const std::vector<DriveEntry>& entries,
              const PrivateGame& game, const std::string& drive,
              std::function<bool(const std::string& temporary)> record);
  ~PuttingBack();
  PuttingBack(const PuttingBack&) = delete;
  PuttingBack& operator=(const PuttingBack&) = delete;

  // 1. every link that the emulator renamed or moved becomes a copy of its target; 2. what stands at each file's
  // place takes its target's place, else goes beside it; 3. what the emulator made moves into its host directory;
  // then what is left on D: that is Lumo's own goes.
  void run();

 private:
  enum class Moved { kDone, kRefused, kFailed };

  // The host directory of the recorded directory `index`, opened by its path
  // (the user's own links followed) and only while it is the one recorded;
  // -1 otherwise.
  int hostDirectory(std::size_t index);
  // The host file of `entry`, opened with `flags` relative to its directory,
  // only while its name holds the file recorded and is no symbolic link that
  // was not there when D: was made; -1 otherwise.
  int openTarget(const DriveEntry& entry, int flags, struct stat& st);
  // A file of a made name in the open directory `directory` (at the host
  // path `path`), recorded first so that a later run removes it should this
  // one end meanwhile; -1 with errno.
  int temporaryFile(int directory, const std::string& path, std::string& name);
  bool temporaryDirectory(int directory, const std::string& path, std::string& name);
  // Moves the file or directory at `from` into the open directory
  // `directory` (at `path`) as `name`, or under the first free name after
  // it, never over anything there; for root in a directory of another
  // user's, the result is given to that directory's owner and group.
  Moved moveInto(const std::string& from, int directory, const std::string& path, const std::string& name);
  // Moves `from` beside the host entry `name` of the recorded directory
  // `index`, else into the save directory for it; false where it stays.
  bool placeBeside(const std::string& from, std::size_t index, const std::string& name);
  // Puts the file at `from` in the place of `entry`'s host file `target`
  // (open, `st`), its old bytes kept as its previous version; false where
  // it cannot and the target is as it was.
  bool replace(const std::string& from, const DriveEntry& entry, int target, const struct stat& st);
  // Writes `from` over the target where it stands, for a directory that
  // refuses a rename or a file whose owner cannot be kept otherwise; the old
  // bytes come back from `previous` where the write fails.
  bool rewriteInPlace(const std::string& from, const DriveEntry& entry, const std::string& previous);
  // Keeps the bytes of the open file `target` (`st`, at the host path
  // `path`) as its previous version: a link to it where `linked` and the
  // file system allows, else a copy. Its path, or empty where it cannot be
  // kept.
  std::string keepPrevious(int target, const struct stat& st, const std::string& path, bool linked);
  // Copies the host file of the moved link `entry` into the link's place at
  // `path` on D:.
  bool copyInPlaceOfLink(const DriveEntry& entry, const std::string& path);

  const std::vector<DriveDirectory>& directories_;
  const std::vector<DriveEntry>& entries_;
  const PrivateGame& game_;
  std::string drive_;
  std::function<bool(const std::string& temporary)> record_;
  std::vector<int> hostDirectories_;
  std::vector<bool> opened_;
  std::vector<bool> keepBytes_;  // by entry: its target keeps its bytes
};

}  // namespace dos
