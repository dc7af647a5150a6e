// Running a child program and waiting for it.
#pragma once

#include "emulator/spawn_failure.h"

namespace dos {

inline constexpr int P_WAIT = 1;

// Runs `path`, looked up as a DOS name in the current directory (or by its
// exact host name where the listing leaves it out: a FIFO, say), with the
// null-terminated argument vector `argv` and the caller's environment;
// waits and returns its exit status, or -1 when it cannot be started. A
// native program (ELF or "#!") runs directly, a DOS program (MZ) in DOSBox,
// whose status it then is: DOSBox does not pass on the program's.
int spawnv(int mode, const char* path, char* const argv[]);

// Why the last spawnv did not start its program, and what that names.
const SpawnReport& lastSpawnReport();
// Its failure and its errno (of a kSystemRefused failure, 0 otherwise).
SpawnFailure lastSpawnFailure();
int lastSpawnError();

}  // namespace dos
