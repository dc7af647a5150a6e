// Running a DOS program in DOSBox as it would run on DOS: the current
// directory is drive C: and C:\ is current, and the files its arguments name
// are on drive D:, a private directory of links whose names this program
// makes. DOSBox expands %NAME% and reads quotes and redirections in the
// commands it is given, so no name or path of the user's ever goes into one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/spawn_failure.h"

namespace dos {

// DOS hands a program its arguments as one command tail of at most this many
// bytes; DOSBox cuts a longer one without a word.
inline constexpr std::size_t kDosTailLimit = 126;

// A link on D:, to a host file named by an argument.
struct DosLink {
  std::string name;    // made here: GAME.ROM, GAME2.ROM, ...
  std::string target;  // the host file
};

// The arguments of a DOS program as DOS sees them, and the links D: holds.
struct DosCommandLine {
  std::vector<std::string> arguments;  // those after the program's name
  std::vector<DosLink> links;
};

// A space and the arguments joined by single spaces; empty without any.
std::string commandTail(const std::vector<std::string>& arguments);

// argv[1], argv[2], ... as a DOS program in DOSBox is to get them: an
// absolute DOS path (letter, colon, backslash) on a mapped drive that names
// an existing host file becomes D:\ and the name of its link (one link for a
// file named twice); every other argument stays as it is. kNone; or
// kSystemRefused with `error` ENOENT when such a path names no file, EINVAL
// when an argument holds what DOSBox's shell would not pass on as text;
// or kTailTooLong.
SpawnFailure dosCommandLine(char* const argv[], DosCommandLine& out, int& error);

// One run of a DOS program in DOSBox. `prepare` finds DOSBox, makes the
// private directory and the command that starts DOSBox; the caller runs that
// command and then calls `cleanUp`, which removes the directory and leaves
// what the program wrote there where it belongs. When a signal ends this
// process while DOSBox runs, the same clean-up runs once DOSBox has ended.
class DosboxRun {
 public:
  DosboxRun() = default;
  // Cleans up, if that has not been done.
  ~DosboxRun();
  DosboxRun(const DosboxRun&) = delete;
  DosboxRun& operator=(const DosboxRun&) = delete;

  // For the DOS program at the host path `program`, started as argv says,
  // from the current directory. kNone, or why it cannot start: kNoDosbox,
  // kTailTooLong, or kSystemRefused with `error`.
  SpawnFailure prepare(const std::string& program, char* const argv[], int& error);
  // The dosbox executable and its argument vector, once prepared.
  const std::string& dosbox() const { return dosbox_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  // Once DOSBox has ended: the private directory goes, a link that the
  // program renamed becomes a copy of its target as it was then, a link that
  // the program replaced with a file puts that file in its target's place,
  // and a file it created there moves beside the first file linked (the
  // current directory without one, or where that directory takes none)
  // under a free name. Whatever cannot be moved stays in the directory,
  // which then stays too.
  void cleanUp();

 private:
  std::string dosbox_;
  std::vector<std::string> arguments_;
  std::string directory_;  // the private directory; empty when there is none
  std::string startDirectory_;
  std::string beside_;  // where new files go
  std::vector<DosLink> links_;
};

}  // namespace dos
