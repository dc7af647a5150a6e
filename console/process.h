// Running a child program and waiting for it.
#pragma once

#include "console/spawn_failure.h"

namespace dos {

inline constexpr int P_WAIT = 1;

// Runs `path`, looked up as a DOS name in the current directory, with the
// null-terminated argument vector `argv` and the caller's environment;
// waits and returns its exit status, or -1 when it cannot be started. A
// native program (ELF or "#!") runs directly, a DOS program (MZ) in DOSBox,
// whose status it then is: DOSBox does not pass on the program's.
int spawnv(int mode, const char* path, char* const argv[]);

// Why the last spawnv did not start its program.
SpawnFailure lastSpawnFailure();
// The errno of a kSystemRefused failure, 0 otherwise.
int lastSpawnError();

}  // namespace dos
