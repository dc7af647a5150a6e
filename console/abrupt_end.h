// Ending the program at once, with the terminal put back in normal mode: on
// every signal whose default action ends a program, on a fault, on Ctrl+C,
// when memory runs out, and when the terminal goes away.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace dos {

// An end by a signal has status 128 plus the signal's number.
inline constexpr int kSignalStatusBase = 128;
inline constexpr int kOutOfMemoryStatus = 255;

// While an object of this class lives:
// - every signal whose default action ends a program (SIGINT, SIGTERM,
//   SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGTRAP, SIGSYS, the
//   real-time signals...) ends the process with kSignalStatusBase plus the
//   signal's number;
// - a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) is
//   raised again with its default action, so that a crash still dumps core
//   and reports as one; a fault that already has a handler when the object
//   is made (a sanitizer's) keeps it;
// - a failed new writes "Virtual memory exceeded in `new'" and ends the
//   process with kOutOfMemoryStatus.
// Once armed, the terminal is restored first. The handlers are installed
// with sigaction, so code that runs a child may save and restore them around
// it; the previous handlers come back when the object is destroyed. One
// object at a time.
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

  // Every signal that ends the process through the handlers above, faults
  // aside.
  static sigset_t endingSignals();
  // Those of them that would end this program now: their action is the
  // default or the handler above. One that another part of the process
  // handles (a test tool's own timer, say) is left to it.
  static sigset_t endingSignalsOfThisProgram();

  // While a child has the terminal, an abrupt end leaves it to the child.
  // The signals that end the program do not come meanwhile: the code that
  // waits for the child holds them, to pass them on.
  static void handOver(bool toChild);
  // Puts the terminal back in normal mode as an abrupt end would, unless a
  // child has it, without ending: for a stop, after which the terminal is
  // taken back. Safe to call from a signal handler.
  static void giveTerminalBack();
  // Restores the terminal, if armed, and ends the process with `status`.
  // Safe to call from a signal handler.
  [[noreturn]] static void endNow(int status);
  // Ends the process as a failed new does.
  [[noreturn]] static void outOfMemory();
};

// From now on a failed new writes "Virtual memory exceeded in `new'" and
// ends the process with kOutOfMemoryStatus, restoring the terminal once an
// AbruptEnd is armed. The program's first step, so that nothing at start-up
// can end otherwise when memory runs out.
void installOutOfMemoryEnd();

}  // namespace dos
