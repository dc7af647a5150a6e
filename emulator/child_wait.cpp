#include "emulator/child_wait.h"

#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "console/abrupt_end.h"

namespace dos {
namespace {

// The signals of Ctrl+C and Ctrl+\, which the terminal sends to the child as
// well as to this process.
constexpr std::array<int, 2> kChildsOwn = {SIGINT, SIGQUIT};

// What the wait holds and takes: the signals that would end this program,
// and Ctrl+C's and Ctrl+\'s whoever handles them, as they are the child's
// while it runs. A signal that another part of the process handles (a test
// tool's timer) is left to it.
sigset_t heldSignals() {
  sigset_t held = AbruptEnd::endingSignalsOfThisProgram();
  for (int own : kChildsOwn) sigaddset(&held, own);
  return held;
}

bool isChildsOwn(int signalNumber) {
  for (int own : kChildsOwn) {
    if (signalNumber == own) return true;
  }
  return false;
}

// The child has ended (or is gone), still to be reaped.
bool hasEnded(pid_t child) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid != 0;
}

// Whether the child is stopped: `stopped` as last known, brought up to date
// by the stops and continues that it reported since. The reports are taken;
// its end is not.
bool stoppedNow(pid_t child, bool stopped) {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WCONTINUED | WNOHANG) != 0 || info.si_pid == 0) {
      return stopped;
    }
    stopped = info.si_code != CLD_CONTINUED;
  }
}

timespec asTimespec(std::chrono::steady_clock::duration left) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  return timespec{.tv_sec = static_cast<time_t>(seconds.count()), .tv_nsec = static_cast<long>(nanoseconds.count())};
}

}  // namespace

ChildWait::ChildWait() {
  sigset_t held = heldSignals();
  sigprocmask(SIG_BLOCK, &held, &saved_);
}

ChildWait::~ChildWait() {
  if (!waited_) {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
    return;
  }
  // Ignoring a signal discards it where it waits, and one that comes before
  // the actions are back is ignored as well.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  std::array<struct sigaction, kChildsOwn.size()> actions{};
  for (std::size_t i = 0; i < kChildsOwn.size(); ++i) sigaction(kChildsOwn[i], &ignore, &actions[i]);
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
  for (std::size_t i = 0; i < kChildsOwn.size(); ++i) sigaction(kChildsOwn[i], &actions[i], nullptr);
}

int ChildWait::untilEnded(pid_t child, int passOn, std::chrono::milliseconds grace, TerminalInterrupts interrupts) {
  waited_ = true;
  // The child's reports wake the wait as the signals do; blocked, none is
  // lost between a look at the child and the wait.
  sigset_t watched = heldSignals();
  sigaddset(&watched, SIGCHLD);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &watched, &before);
  bool stopped = false;
  bool killed = false;
  std::chrono::steady_clock::time_point deadline;
  while (!hasEnded(child)) {
    stopped = stoppedNow(child, stopped);
    siginfo_t info;
    int got;
    if (ending_ == 0 || killed) {
      got = sigwaitinfo(&watched, &info);
    } else {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) {
        kill(child, SIGKILL);
        killed = true;
        continue;
      }
      const timespec timeout = asTimespec(left);
      got = sigtimedwait(&watched, &info, &timeout);
    }
    if (got <= 0 || got == SIGCHLD || ending_ != 0) continue;
    stopped = stoppedNow(child, stopped);
    if (isChildsOwn(got) && !stopped && interrupts == TerminalInterrupts::kTheChilds) continue;
    ending_ = got;
    kill(child, passOn == kSameSignal ? got : passOn);
    kill(child, SIGCONT);
    deadline = std::chrono::steady_clock::now() + grace;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return ending_;
}

void ChildWait::endIfSignalled() const {
  if (ending_ == 0) return;
  AbruptEnd::handOver(false);
  AbruptEnd::endNow(kSignalStatusBase + ending_);
}

}  // namespace dos
