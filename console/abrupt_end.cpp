#include "console/abrupt_end.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <new>
#include <string_view>

namespace dos {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::string_view kOutOfMemoryMessage = "Virtual memory exceeded in `new'\n";

// What the handlers need to put the terminal back. The fields are written
// only while `armed` is 0, so a handler never sees them half changed.
struct Rescue {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t handedOver = 0;
  std::atomic<pid_t> child = 0;
  std::atomic<void (*)()> afterChild = nullptr;
  int fd = -1;
  termios normalModes{};
  std::string leaveFullScreen;
};

Rescue rescue;
static_assert(std::atomic<pid_t>::is_always_lock_free, "a signal handler reads the child's number");
struct sigaction previousActions[std::size(kEndingSignals)];
std::new_handler previousNewHandler = nullptr;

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

// Only kill and waitpid, both safe in a signal handler. The number still
// names the child: it is reaped elsewhere only once it is no longer recorded.
void endChild(int signalNumber) {
  pid_t child = rescue.child.load();
  if (child <= 0) return;
  kill(child, signalNumber);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The clean-up may do what a signal handler should not (allocate, say): it
  // runs only while the child is recorded, when the interrupted code does no
  // more than wait for the child.
  if (void (*cleanUp)() = rescue.afterChild.load()) cleanUp();
  rescue.handedOver = 0;
}

void endOnSignal(int signalNumber) {
  blockSignals();
  endChild(signalNumber);
  AbruptEnd::endNow(kSignalStatusBase + signalNumber);
}

[[noreturn]] void outOfMemory() {
  blockSignals();
  restoreTerminal();
  writeAll(STDERR_FILENO, kOutOfMemoryMessage);
  _exit(kOutOfMemoryStatus);
}

}  // namespace

AbruptEnd::AbruptEnd() {
  struct sigaction action {};
  action.sa_handler = endOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndingSignals) sigaddset(&action.sa_mask, signalNumber);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &action, &previousActions[i]);
  }
  previousNewHandler = std::set_new_handler(outOfMemory);
}

AbruptEnd::~AbruptEnd() {
  disarm();
  std::set_new_handler(previousNewHandler);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &previousActions[i], nullptr);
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

void AbruptEnd::handOver(bool toChild) { rescue.handedOver = toChild ? 1 : 0; }

void AbruptEnd::childRunning(pid_t child) { rescue.child.store(child); }

void AbruptEnd::afterChild(void (*cleanUp)()) { rescue.afterChild.store(cleanUp); }

void AbruptEnd::endNow(int status) {
  blockSignals();
  restoreTerminal();
  _exit(status);
}

void installOutOfMemoryEnd() { std::set_new_handler(outOfMemory); }

void endOutOfMemory() { outOfMemory(); }

}  // namespace dos
