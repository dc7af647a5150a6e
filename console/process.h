// Running a child program and waiting for it.
#pragma once

namespace dos {

inline constexpr int P_WAIT = 1;

// Runs `path`, looked up as a DOS name in the current directory, with the
// null-terminated argument vector `argv` and the caller's environment;
// waits and returns its exit status, or -1 when it cannot be started.
int spawnv(int mode, const char* path, char* const argv[]);

}  // namespace dos
