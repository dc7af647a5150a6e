#include "console/abrupt_end.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>
#include <string_view>

namespace dos {
namespace {

// Every signal whose default action ends the process, but for the faults
// and the real-time signals, which are numbered at run time. SIGQUIT,
// SIGTRAP, SIGSYS, SIGXCPU and SIGXFSZ dump core by default, yet the
// program neither traps nor makes system calls that a filter refuses, so
// they come from outside and end it as the others do.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGUSR1, SIGUSR2,   SIGTRAP, SIGSYS,  SIGSTKFLT, SIGIO,
                                  SIGPWR,  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::string_view kOutOfMemoryMessage = "Virtual memory exceeded in `new'\n";

template <typename Visit>
void forEachEndingSignal(Visit visit) {
  for (int signalNumber : kEndingSignals) visit(signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) visit(signalNumber);
}

// What the handlers need to put the terminal back. The fields are written
// only while `armed` is 0, so a handler never sees them half changed.
struct Rescue {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t handedOver = 0;
  int fd = -1;
  termios normalModes{};
  std::string leaveFullScreen;
};

Rescue rescue;

// The actions that the handlers replaced, by signal number; a signal that
// cannot be caught here (one a debugger or valgrind keeps) is left alone.
struct SavedAction {
  bool replaced = false;
  struct sigaction action {};
};
SavedAction previousActions[NSIG];
std::new_handler previousNewHandler = nullptr;

// A fault from a stack that has run out still reaches its handler, on a
// stack of its own.
constexpr std::size_t kFaultStackBytes = 64 * 1024;
alignas(std::max_align_t) char faultStack[kFaultStackBytes];
bool faultStackInstalled = false;

void replaceAction(int signalNumber, void (*handler)(int), const sigset_t& blocked) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = blocked;
  action.sa_flags = SA_ONSTACK;
  SavedAction& saved = previousActions[signalNumber];
  saved.replaced = sigaction(signalNumber, &action, &saved.action) == 0;
}

bool hasHandler(int signalNumber) {
  struct sigaction current {};
  return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_DFL;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// No second end may start while one is under way.
void blockSignals() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
}

// Only write and tcsetattr, both safe in a signal handler. Keys typed but
// not read yet were meant for this program, so they are discarded rather
// than left for the shell.
void restoreTerminal() {
  if (!rescue.armed || rescue.handedOver) return;
  writeAll(rescue.fd, rescue.leaveFullScreen);
  tcsetattr(rescue.fd, TCSAFLUSH, &rescue.normalModes);
}

void endOnSignal(int signalNumber) { AbruptEnd::endNow(kSignalStatusBase + signalNumber); }

// The fault is raised again with its default action once the terminal is
// back; a fault of the hardware would also come again when the handler
// returned, but one sent by kill would not.
void endOnFault(int signalNumber) {
  blockSignals();
  restoreTerminal();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signalNumber, &byDefault, nullptr);
  raise(signalNumber);
  sigset_t fault;
  sigemptyset(&fault);
  sigaddset(&fault, signalNumber);
  sigprocmask(SIG_UNBLOCK, &fault, nullptr);
}

}  // namespace

AbruptEnd::AbruptEnd() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own{};
    own.ss_sp = faultStack;
    own.ss_size = sizeof faultStack;
    faultStackInstalled = sigaltstack(&own, nullptr) == 0;
  }
  sigset_t ending = endingSignals();
  forEachEndingSignal([&](int signalNumber) { replaceAction(signalNumber, endOnSignal, ending); });
  sigset_t all;
  sigfillset(&all);
  for (int signalNumber : kFaultSignals) {
    if (!hasHandler(signalNumber)) replaceAction(signalNumber, endOnFault, all);
  }
  previousNewHandler = std::set_new_handler(AbruptEnd::outOfMemory);
}

AbruptEnd::~AbruptEnd() {
  disarm();
  std::set_new_handler(previousNewHandler);
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    SavedAction& saved = previousActions[signalNumber];
    if (saved.replaced) sigaction(signalNumber, &saved.action, nullptr);
    saved.replaced = false;
  }
  if (faultStackInstalled) {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    faultStackInstalled = false;
  }
}

void AbruptEnd::arm(int fd, const termios& normalModes, std::string leaveFullScreen) {
  rescue.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  rescue.fd = fd;
  rescue.normalModes = normalModes;
  rescue.leaveFullScreen = std::move(leaveFullScreen);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  rescue.armed = 1;
}

void AbruptEnd::disarm() { rescue.armed = 0; }

sigset_t AbruptEnd::endingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  forEachEndingSignal([&](int signalNumber) { sigaddset(&ending, signalNumber); });
  return ending;
}

sigset_t AbruptEnd::endingSignalsOfThisProgram() {
  sigset_t ending;
  sigemptyset(&ending);
  forEachEndingSignal([&](int signalNumber) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0) return;
    if (current.sa_handler == SIG_DFL || current.sa_handler == endOnSignal) sigaddset(&ending, signalNumber);
  });
  return ending;
}

void AbruptEnd::handOver(bool toChild) { rescue.handedOver = toChild ? 1 : 0; }

void AbruptEnd::giveTerminalBack() { restoreTerminal(); }

void AbruptEnd::endNow(int status) {
  blockSignals();
  restoreTerminal();
  _exit(status);
}

void AbruptEnd::outOfMemory() {
  blockSignals();
  restoreTerminal();
  writeAll(STDERR_FILENO, kOutOfMemoryMessage);
  _exit(kOutOfMemoryStatus);
}

void installOutOfMemoryEnd() { std::set_new_handler(AbruptEnd::outOfMemory); }

}  // namespace dos
