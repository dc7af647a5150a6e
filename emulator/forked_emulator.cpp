/*
 * Finds an emulator's program, opens its log and starts it in a child process whose signals and
 * output are set up before the exec. startEmulator forks, and becomeEmulator runs in the child; a
 * close-on-exec pipe between the two tells the parent whether the exec took place, so that a
 * failed start comes back as an errno and not as a child's exit status. The log's descriptor stays
 * the caller's: startEmulator neither keeps nor closes it.
 */
#include "emulator/forked_emulator.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dos/drives.h"
#include "emulator/file_tree.h"

extern char** environ;

namespace dos {
namespace {

// A child that finds its parent already gone ends at once with this status.
constexpr int kParentGoneStatus = 127;
constexpr std::string_view kLogDirectory = "lumo";
constexpr std::string_view kDefaultStateHome = ".local/state";

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// A variable set to an empty value counts as not set.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void becomeEmulator(const char* path, char* const argv[], pid_t parent, int output,
                                 const ChildSignals& signals, int report) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  // Ignored signals and the blocked mask pass through an exec, so both are reset before the
  // caller's choice is applied. For SIGKILL and SIGSTOP the call fails, which does no harm.
  for (int number = 1; number < NSIG; ++number) sigaction(number, &byDefault, nullptr);
  struct sigaction ignore = byDefault;
  ignore.sa_handler = SIG_IGN;
  for (int number : signals.ignored) sigaction(number, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The order matters: a parent that ends after the prctl causes the signal, and one that ended
  // before it shows in getppid.
  if (prctl(PR_SET_PDEATHSIG, signals.parentDeath) != 0 || getppid() != parent) _exit(kParentGoneStatus);
  // The copies that dup2 makes lack the close-on-exec flag, so they outlive the exec. A negative
  // `output` leaves the inherited output as it is.
  if (output < 0 || (dup2(output, STDOUT_FILENO) >= 0 && dup2(output, STDERR_FILENO) >= 0)) {
    execve(path, argv, environ);
  }
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(kParentGoneStatus);
}

}  // namespace

bool isProgramFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string findInPath(std::string_view name) {
  std::string path;
  if (const char* value = std::getenv("PATH")) {
    path = value;
  } else {
    std::size_t size = confstr(_CS_PATH, nullptr, 0);
    path.resize(size);
    confstr(_CS_PATH, path.data(), size);
    // confstr counts the closing NUL, which is cut off here.
    path.resize(size == 0 ? 0 : size - 1);
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // Empty and relative entries are passed over. For "/usr/bin:bin:/bin" the candidates lie in
    // /usr/bin and /bin.
    if (end > start && path[start] == '/') {
      std::string candidate = joinPath(std::string_view(path).substr(start, end - start), name);
      if (isProgramFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

bool hasGraphicalDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

std::string emulatorLogPath(std::string_view name) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return joinPath(joinPath(state, kLogDirectory), name);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return std::string();
  return joinPath(joinPath(joinPath(home, kDefaultStateHome), kLogDirectory), name);
}

int openEmulatorLog(std::string_view name) {
  const std::string path = emulatorLogPath(name);
  if (!path.empty() && makeDirectories(hostParentOf(path))) {
    // Made beside the log, so that the rename stays on one file system and takes the old log's
    // place in one step.
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
      if (fchmod(fd, 0600) == 0 && rename(temporary.c_str(), path.c_str()) == 0) return fd;
      close(fd);
      unlink(temporary.c_str());
    }
  }
  return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

int startEmulator(const std::string& path, std::vector<std::string>& arguments, int output,
                  const ChildSignals& signals, pid_t& child) {
  // Built before the fork, as the child should not allocate memory; the pointers lead into the
  // caller's strings, which must stay unchanged until then.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  child = fork();
  if (child == 0) becomeEmulator(path.c_str(), argv.data(), parent, output, signals, report[1]);
  int error = child < 0 ? errno : 0;
  // With this end still open in the parent, the read below would never see the pipe's end.
  close(report[1]);
  if (child > 0) {
    // The report's end closes at the exec; an error comes before it.
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // A child that failed to start is reaped here, so the caller must not wait for it.
    if (got == static_cast<ssize_t>(sizeof error)) {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    } else {
      error = 0;
    }
  }
  close(report[0]);
  return error;
}

}  // namespace dos
