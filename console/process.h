// Running a child program and waiting for it.
#pragma once

namespace dos {

inline constexpr int P_WAIT = 1;

// Runs `path`, looked up as a DOS name in the current directory, with the
// null-terminated argument vector `argv` and the caller's environment;
// waits and returns its exit status, or -1 when it cannot be started. A
// native program (ELF or "#!") runs directly, a DOS program (MZ) in DOSBox,
// whose status it then is: DOSBox does not pass on the program's.
int spawnv(int mode, const char* path, char* const argv[]);

// Why the last spawnv did not start its program. The DOS call has only -1
// for every failure; a host user needs to hear which one it was.
enum class SpawnFailure {
  kNone,           // it started (whatever its status or signal), or no spawnv yet
  kNotFound,       // no such name in the current directory
  kNoExecuteBit,   // a native program without the execute bit
  kNotAProgram,    // neither a native nor a DOS program
  kNoDosbox,       // a DOS program, and no dosbox to run it in
  kTailTooLong,    // the DOS command tail would be longer than DOS allows
  kSystemRefused,  // the system would not start it: lastSpawnError() says why
};
SpawnFailure lastSpawnFailure();
// The errno of a kSystemRefused failure, 0 otherwise.
int lastSpawnError();

}  // namespace dos
