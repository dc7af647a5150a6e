// Starting the emulator: spawnv, which runs a child program and waits for
// it. Beside it in this folder: the wait for the child and what a signal
// does meanwhile (child_wait.h), what kind of program a file is
// (program_kind.h), why a start failed and what to do (spawn_failure.h),
// the run of a DOS program in DOSBox (dosbox_runner.h), the private
// directory that stands for the game's there (private_directory.h), the
// putting-back of what the emulator did in it (putting_back.h) and the
// files and trees both make and copy (file_tree.h); the run of openMSX in
// the emulator's place (openmsx_runner.h) on a copy of its settings
// (openmsx_settings.h), and what DOSBox and openMSX share as emulators
// started by fork (forked_emulator.h).
#pragma once

#include "emulator/spawn_failure.h"

namespace dos {

inline constexpr int P_WAIT = 1;

// The emulator that every launch runs, entry 0 of its argument vector; it
// lies in the start directory.
inline constexpr char kEmulatorName[] = "korb-dos.exe";

// Runs `path`, looked up as a DOS name in the current directory (or by its
// exact host name where the listing leaves it out: a FIFO, say), with the
// null-terminated argument vector `argv` and the caller's environment;
// waits and returns its exit status, or -1 when it cannot be started. A
// native program (ELF or "#!") runs directly, a DOS program (MZ) in DOSBox,
// whose status it then is: DOSBox does not pass on the program's. Where the
// emulator (kEmulatorName) is not there, openMSX runs in its place, found
// in PATH (openmsx_runner.h). A signal
// that would end this program while the child runs passes on to the child
// (child_wait.h); once the child has ended and its run is cleaned up, the
// program ends as that signal would have ended it.
int spawnv(int mode, const char* path, char* const argv[]);

// Why the last spawnv did not start its program, and what that names.
const SpawnReport& lastSpawnReport();
// Its failure and its errno (of a kSystemRefused failure, 0 otherwise).
SpawnFailure lastSpawnFailure();
int lastSpawnError();

}  // namespace dos
