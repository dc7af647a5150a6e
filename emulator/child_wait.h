// Waiting for the emulator while it has the terminal, and what a signal that
// would end this program does meanwhile: it passes on to the emulator, which
// gets the time to end, and then the program ends as the signal would have
// ended it, once what the emulator left is put away as after any run.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>

namespace dos {

// The signal that the child is passed is the one this process got.
inline constexpr int kSameSignal = 0;
// How long a child that was passed an ending signal has to end before it is
// killed.
inline constexpr std::chrono::milliseconds kGraceBeforeKill = std::chrono::seconds(10);

// While an object of this class lives, every signal that would end this
// program (AbruptEnd::endingSignalsOfThisProgram), and SIGINT and SIGQUIT,
// waits: made before anything that a child's run leaves behind (its drives,
// say), it keeps an end from coming between the start and the clean-up. One
// object, and one child, at a time.
class ChildWait {
 public:
  ChildWait();
  // The signals come now; any that came while no child was waited for (or
  // after its end) ends the program as it would have. SIGINT and SIGQUIT
  // that came while a child was waited for were the child's and go.
  ~ChildWait();
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;

  // Waits until `child`, a child of this process, has ended, and leaves it
  // unreaped, so that its number names no other process until the caller
  // reaps it. Meanwhile:
  // - SIGINT and SIGQUIT, while the child runs, are its own: the terminal
  //   sends Ctrl+C and Ctrl+\ to it as well, so they do nothing here;
  // - any other ending signal, and SIGINT or SIGQUIT while the child is
  //   stopped, passes on to the child as `passOn` (kSameSignal: as it came;
  //   an emulator that takes only SIGTERM as a request to quit gets SIGTERM),
  //   followed by SIGCONT, so that a stopped child can act on it; once
  //   `grace` has passed the child gets SIGKILL. Later signals change nothing.
  // A stop and continue of the child change nothing either. Returns 0 when
  // the child ended by itself, else the number of the signal that came.
  //
  // An emulator that ignores SIGINT and SIGQUIT, as one that would lose what
  // it holds on them does, hears of Ctrl+C and Ctrl+\ only through this
  // process: with kPassedOn they pass on to it as any other ending signal.
  enum class TerminalInterrupts { kTheChilds, kPassedOn };
  int untilEnded(pid_t child, int passOn = kSameSignal, std::chrono::milliseconds grace = kGraceBeforeKill,
                 TerminalInterrupts interrupts = TerminalInterrupts::kTheChilds);

  // Once the caller has done what follows every run (the clean-up, the
  // reaping): where an ending signal came while untilEnded waited, ends the
  // program as it would have, with status 128 plus its number and the
  // terminal restored.
  void endIfSignalled() const;

 private:
  sigset_t saved_;
  bool waited_ = false;
  int ending_ = 0;
};

}  // namespace dos
