// Ending the program at once, with the terminal put back in normal mode: on
// SIGINT, SIGTERM and SIGHUP, on Ctrl+C, when memory runs out, and when the
// terminal goes away.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

namespace dos {

// An end by a signal has status 128 plus the signal's number.
inline constexpr int kSignalStatusBase = 128;
inline constexpr int kOutOfMemoryStatus = 255;

// While an object of this class lives, SIGINT, SIGTERM and SIGHUP end the
// process with kSignalStatusBase plus the signal's number, and a failed new
// writes "Virtual memory exceeded in `new'" and ends it with
// kOutOfMemoryStatus; once armed, the terminal is restored first. The
// handlers are installed with sigaction, so code that runs a child may save
// and restore them around it; the previous handlers come back when the
// object is destroyed. One object at a time.
class AbruptEnd {
 public:
  AbruptEnd();
  ~AbruptEnd();
  AbruptEnd(const AbruptEnd&) = delete;
  AbruptEnd& operator=(const AbruptEnd&) = delete;

  // From now on an abrupt end writes `leaveFullScreen` (the bytes that reset
  // the colours, show the cursor and leave the full-screen view) to the
  // terminal `fd` and gives it back `normalModes`.
  void arm(int fd, const termios& normalModes, std::string leaveFullScreen);
  // The terminal is back in normal mode by other means: leave it alone.
  void disarm();

  // While a child has the terminal, an abrupt end leaves it to the child.
  static void handOver(bool toChild);
  // While `child` runs (0: none does), an abrupt end by a signal passes the
  // signal on to it and waits for it to end, then restores the terminal, so
  // that no child is left behind holding the terminal.
  static void childRunning(pid_t child);
  // While set (null: none), an abrupt end that passed its signal on to a
  // running child calls `cleanUp` once the child has ended, so that what the
  // child leaves behind is put away as after its normal end.
  static void afterChild(void (*cleanUp)());
  // Restores the terminal, if armed, and ends the process with `status`.
  // Safe to call from a signal handler.
  [[noreturn]] static void endNow(int status);
};

// From now on a failed new writes "Virtual memory exceeded in `new'" and
// ends the process with kOutOfMemoryStatus, restoring the terminal once an
// AbruptEnd is armed. The program's first step, so that nothing at start-up
// can end otherwise when memory runs out.
void installOutOfMemoryEnd();
// Ends the process as a failed new does, for a call that reports ENOMEM in
// its own way.
[[noreturn]] void endOutOfMemory();

}  // namespace dos
