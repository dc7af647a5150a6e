// The private directory that DOSBox mounts as drive D: for one run: a
// directory of symbolic links to the game's files (and of private copies of
// those that must not be written through), its subdirectories private
// directories of the same kind, made where nobody but the user can rename or
// replace it, locked while its run lasts and holding a record of what it was
// made with, so that what the emulator did on D: can be done to the game's
// directory afterwards, by this run or, when this one never finished, by the
// next.
//
// On disk: `.lumo-` and eight random letters (mode 0700) holding `record`
// and the subdirectory `d`, which is D:. The record lies beside D:, never on
// it, so the emulator neither sees it nor can change it.
//
// What is put back acts only on what was linked: each host directory and
// each linked file is recorded by device and inode, and changed only while
// its name still holds that very one, reached through no link that was not
// there when D: was made.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/putting_back.h"

namespace dos {

class PrivateDirectory {
 public:
  // Makes the private directory (mode 0700, hidden `.lumo-` and random letters in the game's directory where that is
  // safe, else under TMPDIR by the same test, else /tmp; locked with flock; with its record), for `game`, with
  // `startDirectory` (host path) as where new files go without a game. nullptr and `error` (an errno) when none can
  // be made anywhere.
  static std::unique_ptr<PrivateDirectory> create(const PrivateGame& game, const std::string& startDirectory,
                                                  int& error);
  ~PrivateDirectory();  // finishes, if that has not been done
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::string& path() const;  // host path of the directory, which DOSBox mounts as D:
  // The subdirectory `name` (a path on D:, DOS names joined by "/", its parent already there) for the host directory
  // `target`; with an empty `name`, a second host directory whose entries stand on D: itself (the save directory of
  // the game's). false where it is left off: its parent is a directory others may write in, or it cannot be made.
  bool addDirectory(const std::string& name, const std::string& target);
  // The entry `name` (a path on D:, DOS names joined by "/", in a directory already there) for the regular file at
  // the host path `target`, which lies in that directory's host directory: a symbolic link, or a private copy where
  // the file's mode gives its owner no write bit or others may write in its directory. Another user's entry in such
  // a directory is left off; the game is not, unless another user's link stands in its name (EACCES). false and
  // `error` when it cannot be made.
  bool addLink(const std::string& name, const std::string& target, int& error);
  // Once DOSBox has ended: does what the emulator did on D: to the game's directory, and removes the directory when
  // all of it is put back.
  // Returns the host path of where what had to stay is kept (in Lumo's kept directory, else the directory itself),
  // empty when nothing had to. Idempotent.
  std::string finish();

 private:
  PrivateDirectory(const PrivateGame& game, const std::string& startDirectory);
  bool makeIn(const std::string& place, int& error);
  bool load(int lock, const std::string& where);
  bool readFirstVersion(const std::vector<std::string>& fields);
  // The release before put a link to each of the user's subdirectories on
  // D:, so a link that the emulator moved into one stands among the user's
  // files (on the file system `device` of D:, the private directory `home`
  // left out): each becomes a copy of its file there, as that release made
  // it, and one to a directory goes.
  void copyLinksInUsersDirectories(dev_t device, ino_t home);
  bool record(const std::vector<std::string>& fields);
  std::string reconcile();
  // Moves what stays on `drive` (D: itself, in the private directory `home`) into Lumo's kept directory, and lists
  // it; the host path of where it is kept.
  std::string keepAside(const std::string& home, const std::string& drive);

  friend std::vector<std::string> finishLeftovers(const std::string& gameDirectory);

  PrivateGame game_;
  std::string startDirectory_;
  std::string home_;   // the directory itself
  std::string drive_;  // its subdirectory that is D:
  int lock_ = -1;      // the directory, open and locked while the run lasts
  int record_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<DriveDirectory> directories_;  // the first is D: itself
  std::vector<DriveEntry> entries_;
  std::vector<std::string> temporaries_;  // host paths of the files made while putting back
  bool finished_ = false;
  bool firstVersion_ = false;  // its record is of the release before
  std::string kept_;
};

// Before a launch: finishes every private directory left by a run that never finished (the user's, mode 0700, not
// locked), in `gameDirectory` and under TMPDIR or /tmp, from its record. The host paths of those that had to stay.
std::vector<std::string> finishLeftovers(const std::string& gameDirectory);

// `directory` resolved, where it and every directory above it belong to this user or root and nobody else may write
// in them (a sticky directory, in which nobody may rename what is not his, aside): nobody else can then move what is
// made in it aside and put his own in its place. Empty otherwise, and for a relative path.
std::string safeLocation(const std::string& directory);

inline constexpr std::string_view kDefaultTemporaryDirectory = "/tmp";

// Where this program makes its own temporary directories: TMPDIR resolved,
// where safeLocation accepts it and this user may make entries in it, else
// /tmp.
std::string temporaryParent();

// The host path of the directory the last spawnv's run had to keep (empty: none), for the FILES KEPT window: in
// $XDG_DATA_HOME/lumo/kept/, or the private directory itself where it cannot go there.
const std::string& lastKeptDirectory();

// A file that had to stay: its path on D: as DOS names it (SUB\GAME.DSK) and its host path now.
struct KeptFile {
  std::string dosName;
  std::string hostPath;
};

// The files of lastKeptDirectory(), in the order of their paths.
const std::vector<KeptFile>& lastKeptFiles();

}  // namespace dos
