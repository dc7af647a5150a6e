// Stand-in for the emulator in tests of spawnv and of the whole launcher.
//
// Each run appends to a record what it was started with, every text in hex
// so that any byte survives:
//   launch <number of arguments>
//   each argument, argv[0] first
//   the working directory
//   signals int=<disposition> quit=<...> term=<...> blocked=<none|some>
// The record is the file named by STAND_IN_RECORD, or else the one named in
// a file beside the program, its own path plus ".record" (the end-to-end
// tests copy the program into a start directory and write that file).
//
// Then, as its environment says:
//   STAND_IN_ACTION=interrupt-parent  sends SIGINT and SIGQUIT to its parent
//   STAND_IN_ACTION=die-by-signal     ends by SIGTERM
//   STAND_IN_WRITER=<path>            leaves behind a process that writes
//                                     kWriterText to the terminal, and shows
//                                     the cursor, once the file <path>
//                                     exists, then ends (or ends when its
//                                     working directory is gone)
//   STAND_IN_LEAVE_MODES=1            switches on first, and leaves on,
//                                     mouse reporting, focus events,
//                                     bracketed paste, the alternate screen
//                                     and the cursor, as a crashed terminal
//                                     program would; so does its writer, if
//                                     any, before it writes
//   STAND_IN_PROMPT=<text>            shows the text and waits for a line on
//                                     its standard input, as an emulator that
//                                     owns the terminal would
//   STAND_IN_STATUS=<n>               ends with status n (0 without it)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kNoRecord = 120;
constexpr int kNoDirectory = 121;
// Written in the middle of an 80x25 screen, over whatever is there.
constexpr char kWriterText[] = "\033[13;30Hwritten from behind\033[?25h";
// Every mouse mode and encoding, focus events, bracketed paste, the
// alternate screen and a visible cursor.
constexpr char kLeftModes[] =
    "\033[?9h\033[?1000h\033[?1001h\033[?1002h\033[?1003h\033[?1005h\033[?1006h\033[?1015h"
    "\033[?1004h\033[?2004h\033[?1049h\033[?25h";
constexpr useconds_t kWriterPoll = 20000;

std::string hex(const char* text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const char* dispositionOf(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  if (current.sa_handler == SIG_DFL) return "default";
  if (current.sa_handler == SIG_IGN) return "ignored";
  return "caught";
}

bool anySignalBlocked() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&mask, signal) == 1) return true;
  }
  return false;
}

bool recordPath(std::string& path) {
  if (const char* named = std::getenv("STAND_IN_RECORD")) {
    path = named;
    return true;
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n < 0) return false;
  self[n] = '\0';
  std::FILE* f = std::fopen((std::string(self) + ".record").c_str(), "r");
  if (f == nullptr) return false;
  char line[PATH_MAX] = {};
  bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  line[std::strcspn(line, "\n")] = '\0';
  path = line;
  return read;
}

void writeText(const char* text) {
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, text, std::strlen(text));
}

// The parent returns at once; the child stays, as a process that an
// emulator started in the background would.
void leaveWriter(const char* trigger) {
  if (fork() != 0) return;
  for (;;) {
    struct stat st;
    if (stat(".", &st) != 0 || st.st_nlink == 0) _exit(0);
    if (access(trigger, F_OK) == 0) break;
    usleep(kWriterPoll);
  }
  if (std::getenv("STAND_IN_LEAVE_MODES") != nullptr) writeText(kLeftModes);
  writeText(kWriterText);
  _exit(0);
}

bool is(const char* variable, const char* value) {
  const char* set = std::getenv(variable);
  return set != nullptr && std::strcmp(set, value) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  if (!recordPath(record)) return kNoRecord;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return kNoDirectory;
  if (std::FILE* out = std::fopen(record.c_str(), "a")) {
    std::fprintf(out, "launch %d\n", argc);
    for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", hex(argv[i]).c_str());
    std::fprintf(out, "%s\n", hex(cwd).c_str());
    std::fprintf(out, "signals int=%s quit=%s term=%s blocked=%s\n", dispositionOf(SIGINT), dispositionOf(SIGQUIT),
                 dispositionOf(SIGTERM), anySignalBlocked() ? "some" : "none");
    std::fclose(out);
  }

  if (std::getenv("STAND_IN_LEAVE_MODES") != nullptr) writeText(kLeftModes);
  if (is("STAND_IN_ACTION", "interrupt-parent")) {
    kill(getppid(), SIGINT);
    kill(getppid(), SIGQUIT);
  }
  if (is("STAND_IN_ACTION", "die-by-signal")) raise(SIGTERM);
  if (const char* trigger = std::getenv("STAND_IN_WRITER")) leaveWriter(trigger);
  if (const char* prompt = std::getenv("STAND_IN_PROMPT")) {
    std::printf("%s\n", prompt);
    std::fflush(stdout);
    char line[256];
    if (std::fgets(line, sizeof line, stdin) != nullptr) {
      std::printf("stand-in read: %s", line);
      std::fflush(stdout);
      sleep(1);
    }
  }
  const char* status = std::getenv("STAND_IN_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
