// A stand-in for the emulator in tests of spawnv. It writes what it was
// started with to the file named by LUMO_SPAWN_RECORD: its working directory
// and signal state on one line each, then every argument followed by a NUL.
// LUMO_SPAWN_STATUS gives its exit status; LUMO_SPAWN_ACTION=interrupt-parent
// sends SIGINT to its parent first, and =die-by-signal ends it with SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  const char* record = std::getenv("LUMO_SPAWN_RECORD");
  if (record == nullptr) return 100;
  std::FILE* out = std::fopen(record, "wb");
  if (out == nullptr) return 101;
  char directory[4096];
  std::fprintf(out, "%s\n", ::getcwd(directory, sizeof directory) ? directory : "(unknown)");
  std::fprintf(out, "int=%s quit=%s term=%s blocked=%s\n", dispositionOf(SIGINT), dispositionOf(SIGQUIT),
               dispositionOf(SIGTERM), anySignalBlocked() ? "some" : "none");
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  std::fclose(out);

  const char* action = std::getenv("LUMO_SPAWN_ACTION");
  if (action != nullptr && std::strcmp(action, "interrupt-parent") == 0) {
    kill(getppid(), SIGINT);
    kill(getppid(), SIGQUIT);
  }
  if (action != nullptr && std::strcmp(action, "die-by-signal") == 0) raise(SIGTERM);
  const char* status = std::getenv("LUMO_SPAWN_STATUS");
  return status ? std::atoi(status) : 0;
}
