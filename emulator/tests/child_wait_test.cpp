#include "emulator/child_wait.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "console/abrupt_end.h"

namespace dos {
namespace {

using std::chrono::milliseconds;

// What the child does once it has told the test that it is ready.
enum class Child {
  kEndsByItself,        // after a moment, with kOwnStatus
  kWaits,               // until a signal ends it
  kWaitsDeafToTerm,     // until a signal ends it, SIGTERM ignored
  kStops,               // stops itself; continued, it ends with kOwnStatus
  kStopsDeafToTerm,     // stops itself, SIGTERM ignored; continued, waits
  kStopsAndIsContinued  // stops itself and is continued by the test, then ends with kOwnStatus
};

constexpr int kOwnStatus = 7;
constexpr milliseconds kMoment{100};
// Short, so that the cases of a child that never ends by itself stay quick.
constexpr milliseconds kShortGrace{100};

volatile sig_atomic_t interruptsSeen = 0;
void countInterrupt(int) { interruptsSeen = interruptsSeen + 1; }

// A child doing `what`; it has done what comes before its wait or its stop
// when this returns.
pid_t startChild(Child what) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const bool deaf = what == Child::kWaitsDeafToTerm || what == Child::kStopsDeafToTerm;
    signal(SIGTERM, deaf ? SIG_IGN : SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    [[maybe_unused]] ssize_t told = write(ready[1], "r", 1);
    switch (what) {
      case Child::kEndsByItself:
        usleep(static_cast<useconds_t>(std::chrono::microseconds(kMoment).count()));
        _exit(kOwnStatus);
      case Child::kStops:
      case Child::kStopsAndIsContinued:
        raise(SIGSTOP);
        _exit(kOwnStatus);
      case Child::kStopsDeafToTerm:
        raise(SIGSTOP);
        [[fallthrough]];
      case Child::kWaits:
      case Child::kWaitsDeafToTerm:
        for (;;) pause();
    }
  }
  close(ready[1]);
  char byte;
  [[maybe_unused]] ssize_t heard = read(ready[0], &byte, 1);
  close(ready[0]);
  if (what == Child::kStops || what == Child::kStopsDeafToTerm || what == Child::kStopsAndIsContinued) {
    // The report of the stop stays for the wait to see.
    siginfo_t info;
    waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOWAIT);
  }
  if (what == Child::kStopsAndIsContinued) kill(child, SIGCONT);
  return child;
}

// How the child ended: its exit status, or minus the signal that ended it.
int reap(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, WNOHANG) != child) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(ChildWaitTest, EndingSignalsPassOnStoppedChildrenAreContinuedAndDeafOnesKilled) {
  struct Case {
    const char* name;
    Child child;
    int sent;       // to this process, once the child is ready; 0: none
    int passOn;
    int returned;   // by untilEnded
    int childEnd;   // as reap gives it
    ChildWait::TerminalInterrupts interrupts = ChildWait::TerminalInterrupts::kTheChilds;
  };
  constexpr auto kPassedOn = ChildWait::TerminalInterrupts::kPassedOn;
  const Case cases[] = {
      {"ends by itself", Child::kEndsByItself, 0, kSameSignal, 0, kOwnStatus},
      {"SIGINT while it runs is its own", Child::kEndsByItself, SIGINT, kSameSignal, 0, kOwnStatus},
      {"SIGQUIT while it runs is its own", Child::kEndsByItself, SIGQUIT, kSameSignal, 0, kOwnStatus},
      {"SIGTERM while it runs", Child::kWaits, SIGTERM, kSameSignal, SIGTERM, -SIGTERM},
      {"SIGUSR1 while it runs", Child::kWaits, SIGUSR1, kSameSignal, SIGUSR1, -SIGUSR1},
      {"SIGTERM while it is stopped", Child::kStops, SIGTERM, kSameSignal, SIGTERM, -SIGTERM},
      {"SIGHUP while it is stopped", Child::kStops, SIGHUP, kSameSignal, SIGHUP, -SIGHUP},
      {"SIGINT while it is stopped", Child::kStops, SIGINT, kSameSignal, SIGINT, -SIGINT},
      {"SIGQUIT while it is stopped, passed on as SIGTERM", Child::kStops, SIGQUIT, SIGTERM, SIGQUIT, -SIGTERM},
      {"SIGHUP passed on as SIGTERM", Child::kWaits, SIGHUP, SIGTERM, SIGHUP, -SIGTERM},
      {"SIGINT once continued is its own", Child::kStopsAndIsContinued, SIGINT, kSameSignal, 0, kOwnStatus},
      {"deaf to SIGTERM: killed", Child::kWaitsDeafToTerm, SIGTERM, kSameSignal, SIGTERM, -SIGKILL},
      {"deaf to SIGTERM and stopped: killed", Child::kStopsDeafToTerm, SIGTERM, kSameSignal, SIGTERM, -SIGKILL},
      // A child that hears of Ctrl+C and Ctrl+\ only through this process.
      {"SIGINT passed on where the terminal's are", Child::kWaits, SIGINT, SIGTERM, SIGINT, -SIGTERM, kPassedOn},
      {"SIGQUIT passed on where the terminal's are", Child::kWaits, SIGQUIT, SIGTERM, SIGQUIT, -SIGTERM, kPassedOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interruptsSeen = 0;
    struct sigaction counting {};
    counting.sa_handler = countInterrupt;
    sigemptyset(&counting.sa_mask);
    struct sigaction savedInt, savedQuit;
    sigaction(SIGINT, &counting, &savedInt);
    sigaction(SIGQUIT, &counting, &savedQuit);
    {
      ChildWait waiting;
      const pid_t child = startChild(c.child);
      ASSERT_GT(child, 0);
      // Held until the wait takes it.
      if (c.sent != 0) kill(getpid(), c.sent);
      EXPECT_EQ(waiting.untilEnded(child, c.passOn, kShortGrace, c.interrupts), c.returned);
      EXPECT_EQ(reap(child), c.childEnd);
    }
    // What was the child's never reaches this process.
    EXPECT_EQ(interruptsSeen, 0);
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
  }
}

TEST(ChildWaitTest, ASignalWhileNoChildIsWaitedForComesOnceTheWaitEnds) {
  interruptsSeen = 0;
  struct sigaction counting {};
  counting.sa_handler = countInterrupt;
  sigemptyset(&counting.sa_mask);
  struct sigaction saved;
  sigaction(SIGINT, &counting, &saved);
  {
    ChildWait waiting;
    kill(getpid(), SIGINT);
    EXPECT_EQ(interruptsSeen, 0);
  }
  EXPECT_EQ(interruptsSeen, 1);
  sigaction(SIGINT, &saved, nullptr);
}

volatile sig_atomic_t alarmsSeen = 0;
void countAlarm(int) { alarmsSeen = alarmsSeen + 1; }

// A test tool's timer (a fuzzer's, say) is its own: the wait neither holds
// nor ends on it.
TEST(ChildWaitTest, ASignalThatAnotherHandlerTakesIsLeftToIt) {
  alarmsSeen = 0;
  struct sigaction counting {};
  counting.sa_handler = countAlarm;
  sigemptyset(&counting.sa_mask);
  struct sigaction saved;
  sigaction(SIGALRM, &counting, &saved);
  {
    ChildWait waiting;
    const pid_t child = startChild(Child::kEndsByItself);
    ASSERT_GT(child, 0);
    kill(getpid(), SIGALRM);
    EXPECT_EQ(waiting.untilEnded(child, kSameSignal, kShortGrace), 0);
    EXPECT_EQ(reap(child), kOwnStatus);
  }
  EXPECT_EQ(alarmsSeen, 1);
  sigaction(SIGALRM, &saved, nullptr);
}

TEST(ChildWaitTest, TheProgramEndsAsTheSignalWouldHaveOnceTheChildIsCleanedUp) {
  struct Case {
    Child child;
    int sent;
    int status;  // of the process that waited
  };
  const Case cases[] = {
      {Child::kEndsByItself, 0, 0},
      {Child::kStops, SIGTERM, kSignalStatusBase + SIGTERM},
      {Child::kWaits, SIGHUP, kSignalStatusBase + SIGHUP},
  };
  for (const Case& c : cases) {
    const pid_t waiter = fork();
    if (waiter == 0) {
      ChildWait waiting;
      const pid_t child = startChild(c.child);
      if (c.sent != 0) kill(getpid(), c.sent);
      waiting.untilEnded(child);
      if (reap(child) == -1000) _exit(1);
      waiting.endIfSignalled();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    ASSERT_TRUE(WIFEXITED(status)) << c.sent;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.sent;
  }
}

}  // namespace
}  // namespace dos
