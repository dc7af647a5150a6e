// lumo: the launcher's entry point. It takes no options and reads no
// environment variables of its own.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/drives.h"
#include "console/terminal_console.h"
#include "launcher/launcher.h"

int main() {
  if (!dos::mapHostDrives()) {
    std::fputs("lumo: cannot read the current directory\n", stderr);
    return 1;
  }
  launcher::Launcher launcher;
  std::string error;
  if (!launcher.startUp(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!dos::useTerminalConsole()) return 1;
  int status = launcher.run();
  // Uninstalling the terminal restores it.
  dos::installBackend(nullptr);
  return status;
}
