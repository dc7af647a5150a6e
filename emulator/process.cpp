#include "emulator/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "console/abrupt_end.h"
#include "console/console.h"
#include "dos/drives.h"
#include "dos/listing.h"
#include "emulator/dosbox_runner.h"
#include "emulator/program_kind.h"

extern char** environ;

namespace dos {
namespace {

// While the child runs, Ctrl+C and Ctrl+\ reach it only: the terminal sends
// their signals to its whole foreground process group, so this process
// ignores them until the child has ended.
class TerminalSignalsIgnored {
 public:
  TerminalSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &ignore, &saved_[i]);
  }
  ~TerminalSignalsIgnored() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  TerminalSignalsIgnored(const TerminalSignalsIgnored&) = delete;
  TerminalSignalsIgnored& operator=(const TerminalSignalsIgnored&) = delete;

 private:
  static constexpr std::array<int, 2> kSignals = {SIGINT, SIGQUIT};
  std::array<struct sigaction, kSignals.size()> saved_{};
};

// The signals that end the program wait while an object of this class
// lives.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending = AbruptEnd::endingSignals();
    sigprocmask(SIG_BLOCK, &ending, &saved_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// The child starts with every signal at its default disposition and none
// blocked, whatever this process ignores or blocks.
class CleanSignalState {
 public:
  CleanSignalState() {
    posix_spawnattr_init(&attributes_);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~CleanSignalState() { posix_spawnattr_destroy(&attributes_); }
  CleanSignalState(const CleanSignalState&) = delete;
  CleanSignalState& operator=(const CleanSignalState&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// An absolute DOS path (letter, colon, backslash) on a mapped drive reaches
// the child as the host path it names; every other argument as it stands.
std::string childArgument(const char* argument) {
  std::string host = hostPathOf(argument);
  std::string_view text = argument;
  return host.empty() || text[2] != '\\' ? std::string(text) : host;
}

SpawnReport lastReport;

int failed(SpawnFailure failure, int error = 0) {
  lastReport.failure = failure;
  lastReport.error = error;
  return -1;
}

// The program by its DOS name; or, where the listing leaves it out (a FIFO,
// a socket, a device), by its exact host name, so that the user hears what
// is there instead of that nothing is.
bool findProgram(const char* path, HostPath& program) {
  if (!resolveDosPath(path, program)) return false;
  struct stat st;
  return program.exists || stat(program.path.c_str(), &st) == 0;
}

}  // namespace

const SpawnReport& lastSpawnReport() { return lastReport; }
SpawnFailure lastSpawnFailure() { return lastReport.failure; }
int lastSpawnError() { return lastReport.error; }

int spawnv(int mode, const char* path, char* const argv[]) {
  lastReport = SpawnReport();
  if (mode != P_WAIT || path == nullptr || argv == nullptr || argv[0] == nullptr) {
    return failed(SpawnFailure::kSystemRefused, EINVAL);
  }
  HostPath program;
  if (!findProgram(path, program)) return failed(SpawnFailure::kNotFound);
  lastReport.hostName = program.path.substr(program.path.rfind('/') + 1);
  ProgramFile file;
  SpawnFailure why = programKind(program.path, file);
  lastReport.interpreter = file.interpreter;
  if (why != SpawnFailure::kNone) return failed(why);
  const ProgramKind kind = file.kind;

  std::string childPath = program.path;
  std::vector<std::string> arguments;
  // From before DOSBox's private directory is made until DOSBox runs, a
  // signal that ends the program waits, so that the directory never stays
  // behind: the clean-up after DOSBox removes it, or before DOSBox runs,
  // the return from a failed start.
  std::optional<EndingSignalsHeld> preparing(std::in_place);
  // Everything that can stop a DOS program from starting is known here,
  // before the terminal is handed over.
  DosboxRun dosbox;
  if (kind == ProgramKind::kDos) {
    int error = 0;
    if (SpawnFailure why = dosbox.prepare(program.path, argv, error); why != SpawnFailure::kNone) {
      return failed(why, error);
    }
  } else {
    arguments.emplace_back(argv[0]);
    for (int i = 1; argv[i] != nullptr; ++i) arguments.push_back(childArgument(argv[i]));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  CleanSignalState childSignals;
  TerminalSignalsIgnored ignored;
  // DOSBox's start-up log is no message for the user.
  std::optional<TerminalHandOver> handOver(std::in_place,
                                           kind == ProgramKind::kNative ? TerminalHandOver::ChildOutput::kKept
                                           : dosbox.inAWindow()         ? TerminalHandOver::ChildOutput::kInAWindow
                                                                        : TerminalHandOver::ChildOutput::kHidden);
  // posix_spawn reports a failed exec as its result, so a file that the
  // kernel will not run fails here and not in a child that then exits.
  pid_t child;
  int spawned;
  {
    // A signal that ends the program passes on to the child, so it must not
    // come between the start and the recording of the child's number.
    EndingSignalsHeld held;
    spawned = kind == ProgramKind::kDos
                  ? dosbox.start(child)
                  : posix_spawn(&child, childPath.c_str(), nullptr, childSignals.get(), pointers.data(), environ);
    if (spawned == 0) AbruptEnd::childRunning(child);
  }
  // A script whose interpreter went missing since it was looked at, or
  // whose interpreter's own interpreter is missing.
  if (spawned == ENOENT && !file.interpreter.empty()) return failed(SpawnFailure::kNoInterpreter);
  if (spawned != 0) return failed(SpawnFailure::kSystemRefused, spawned);
  preparing.reset();
  lastReport = SpawnReport();
  // Waited for without being reaped, so that while it is still recorded as
  // running its number cannot pass to another process.
  siginfo_t ended;
  while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // The terminal comes back first: the putting-back after DOSBox may show
  // how far it has come.
  handOver.reset();
  {
    // While the child is still recorded, so that a signal that ends the
    // program comes only after the clean-up and does not do it twice.
    EndingSignalsHeld held;
    dosbox.cleanUp();
  }
  AbruptEnd::childRunning(0);
  // The child may have changed any directory.
  endListing();
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace dos
