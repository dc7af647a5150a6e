// The private directory that DOSBox mounts as drive D: for one run: a
// directory of symbolic links to the game's files, made where nobody but the
// user can rename or replace it, locked while its run lasts and holding a
// record of its links, so that what the emulator did on D: can be done to
// the game's directory afterwards, by this run or, when this one never
// finished, by the next.
//
// On disk: `.lumo-` and eight random letters (mode 0700) holding `record`
// and the subdirectory `d`, which is D:. The record lies beside D:, never on
// it, so the emulator neither sees it nor can change it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace dos {

// The game a run is for: where the companions and the new files go.
struct PrivateGame {
  std::string directory;  // host path of the game's directory; empty without a game (Start MSX1/MSX2)
  std::string hostName;   // the game's host file name in it ("Metal Gear (1987).rom"); empty without a game
  std::string dosBase;    // the game's DOS base as D: shows it ("METALG~1"); empty without a game
};

class PrivateDirectory {
 public:
  // Makes the private directory (mode 0700, hidden `.lumo-` and random letters in the game's directory where that is
  // safe, else under TMPDIR by the same test, else /tmp; locked with flock; with its record), for `game`, with
  // `startDirectory` (host path) as where new files go when the game's directory takes none. nullptr and `error`
  // (an errno) when none can be made anywhere.
  static std::unique_ptr<PrivateDirectory> create(const PrivateGame& game, const std::string& startDirectory,
                                                  int& error);
  ~PrivateDirectory();  // finishes, if that has not been done
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::string& path() const;  // host path of the directory, which DOSBox mounts as D:
  // A symbolic link `name` (a DOS name: 8.3, upper case) to the host path `target`, added to the directory and its
  // record. false and `error` when it cannot be made.
  bool addLink(const std::string& name, const std::string& target, int& error);
  // Once DOSBox has ended (also from a signal's clean-up, so async-signal-tolerant as the current cleanUp is): does
  // what the emulator did on D: to the game's directory, and removes the directory when all of it is put back.
  // Returns the host path of the directory when something had to stay in it, empty otherwise. Idempotent.
  std::string finish();

 private:
  struct Link {
    std::string name;
    std::string target;
    ino_t inode;  // the link's own: a link that is renamed or moved keeps it
  };

  PrivateDirectory(const PrivateGame& game, const std::string& startDirectory);
  bool makeIn(const std::string& place, int& error);
  bool load(int lock, const std::string& where);
  std::string reconcile();

  friend std::vector<std::string> finishLeftovers(const std::string& gameDirectory);

  PrivateGame game_;
  std::string startDirectory_;
  std::string home_;   // the directory itself
  std::string drive_;  // its subdirectory that is D:
  int lock_ = -1;      // the directory, open and locked while the run lasts
  int record_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<Link> links_;
  bool finished_ = false;
  std::string kept_;
};

// Before a launch: finishes every private directory left by a run that never finished (the user's, mode 0700, not
// locked), in `gameDirectory` and under TMPDIR or /tmp, from its record. The host paths of those that had to stay.
std::vector<std::string> finishLeftovers(const std::string& gameDirectory);

// `directory` resolved, where it and every directory above it belong to this user or root and nobody else may write
// in them (a sticky directory, in which nobody may rename what is not his, aside): nobody else can then move what is
// made in it aside and put his own in its place. Empty otherwise, and for a relative path.
std::string safeLocation(const std::string& directory);

// The host path of the directory the last spawnv's run had to keep (empty: none), for the FILES KEPT window.
const std::string& lastKeptDirectory();

}  // namespace dos
