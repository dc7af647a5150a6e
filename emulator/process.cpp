#include "emulator/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "dos/dos_string.h"
#include "dos/drives.h"
#include "dos/listing.h"
#include "emulator/child_wait.h"
#include "emulator/dosbox_runner.h"
#include "emulator/openmsx_runner.h"
#include "emulator/program_kind.h"

extern char** environ;

namespace dos {
namespace {

// What runs the program: itself, DOSBox, or openMSX in the emulator's place.
enum class Runner { kNative, kDosbox, kOpenmsx };

// The terminal's one line while the emulator draws in a window of its own.
constexpr std::string_view kDosboxWindowLine = "DOSBox is running in its own window; close it to come back.";
constexpr std::string_view kOpenmsxWindowLine = "openMSX is running in its own window; close it to come back.";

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

// Runs `program` (the emulator of `file`, or openmsx in its place) by
// `runner`, while `waiting` holds the signals that end this program, and
// waits for it: spawnv's result.
int runProgram(Runner runner, const std::string& program, const ProgramFile& file, char* const argv[],
               ChildWait& waiting) {
  std::vector<std::string> arguments;
  // Everything that can stop a DOS program or openMSX from starting is
  // known here, before the terminal is handed over.
  DosboxRun dosbox;
  OpenmsxRun openmsx;
  if (runner == Runner::kDosbox) {
    int error = 0;
    if (SpawnFailure why = dosbox.prepare(program, argv, error); why != SpawnFailure::kNone) {
      if (why == SpawnFailure::kDosboxNotInPath) {
        lastReport.dosboxDirectory = dosbox.dosbox().substr(0, dosbox.dosbox().rfind('/'));
      }
      return failed(why, error);
    }
  } else {
    arguments.emplace_back(argv[0]);
    for (int i = 1; argv[i] != nullptr; ++i) arguments.push_back(childArgument(argv[i]));
  }
  if (runner == Runner::kOpenmsx) {
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    if (SpawnFailure why = openmsx.prepare(program, words, lastReport); why != SpawnFailure::kNone) {
      return failed(why);
    }
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  CleanSignalState childSignals;
  // DOSBox's start-up log is no message for the user. openMSX hears of
  // Ctrl+C and Ctrl+\ from this process only.
  const bool inAWindow = runner == Runner::kOpenmsx || dosbox.inAWindow();
  std::optional<TerminalHandOver> handOver(
      std::in_place,
      runner == Runner::kNative ? TerminalHandOver::ChildOutput::kKept
      : inAWindow               ? TerminalHandOver::ChildOutput::kInAWindow
                                : TerminalHandOver::ChildOutput::kHidden,
      runner == Runner::kOpenmsx ? kOpenmsxWindowLine : kDosboxWindowLine,
      runner == Runner::kOpenmsx ? TerminalHandOver::TypedInterrupts::kSignalled
                                 : TerminalHandOver::TypedInterrupts::kSilenced);
  // posix_spawn reports a failed exec as its result, so a file that the
  // kernel will not run fails here and not in a child that then exits.
  pid_t child;
  const int spawned = runner == Runner::kDosbox    ? dosbox.start(child)
                      : runner == Runner::kOpenmsx ? openmsx.start(child)
                                                   : posix_spawn(&child, program.c_str(), nullptr, childSignals.get(),
                                                                 pointers.data(), environ);
  // A script whose interpreter went missing since it was looked at, or
  // whose interpreter's own interpreter is missing.
  if (spawned == ENOENT && !file.interpreter.empty()) return failed(SpawnFailure::kNoInterpreter);
  if (spawned != 0) return failed(SpawnFailure::kSystemRefused, spawned);
  lastReport = SpawnReport();
  if (runner == Runner::kOpenmsx) {
    // openMSX takes only SIGTERM as a request to quit, writing the
    // cartridge's saves; on SIGHUP it would end at once without them.
    waiting.untilEnded(child, SIGTERM, kGraceBeforeKill, ChildWait::TerminalInterrupts::kPassedOn);
  } else {
    waiting.untilEnded(child);
  }
  // The terminal comes back first: the putting-back after DOSBox may show
  // how far it has come.
  handOver.reset();
  dosbox.cleanUp();
  openmsx.cleanUp();
  // The child may have changed any directory.
  endListing();
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (runner == Runner::kOpenmsx && reaped == child) {
    if (SpawnFailure why = openmsx.finish(status, lastReport); why != SpawnFailure::kNone) return failed(why);
  }
  return reaped == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  ProgramFile file;
  Runner runner = Runner::kOpenmsx;
  if (findProgram(path, program)) {
    lastReport.hostName = program.path.substr(program.path.rfind('/') + 1);
    SpawnFailure why = programKind(program.path, file);
    lastReport.interpreter = file.interpreter;
    if (why != SpawnFailure::kNone) return failed(why);
    runner = file.kind == ProgramKind::kDos ? Runner::kDosbox : Runner::kNative;
  } else {
    // Where the emulator is not there, openMSX plays in its place.
    program.path = stricmp(path, kEmulatorName) == 0 ? findOpenmsx() : std::string();
    if (program.path.empty()) return failed(SpawnFailure::kNotFound);
  }
  // From before DOSBox's private directory is made until what the child did
  // there is put back, a signal that ends the program waits, so that the
  // directory never stays behind: the clean-up after the child removes it,
  // or before the child runs, the return from a failed start.
  ChildWait waiting;
  const int status = runProgram(runner, program.path, file, argv, waiting);
  // Once all of the run is gone, not only put away.
  waiting.endIfSignalled();
  return status;
}

}  // namespace dos
