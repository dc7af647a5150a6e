// lumo: the launcher's entry point. Besides --help and --version it takes no
// options, and it reads no environment variables of its own.
//
// Start-up runs in an order that a user can rely on: the out-of-memory end
// first, so that nothing later can end otherwise when memory runs out; then
// the command line, which needs no terminal (lumo --help | less); then the
// terminal, refused before anything is touched; then the start directory.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/abrupt_end.h"
#include "console/console.h"
#include "console/drives.h"
#include "console/terminal_console.h"
#include "launcher/launcher.h"

namespace {

constexpr int kCannotStartStatus = 1;
constexpr int kBadArgumentsStatus = 2;

constexpr std::string_view kHelp =
    "Usage: lumo [--help | --version]\n"
    "\n"
    "A full-screen launcher for the MSX emulator korb-dos.exe. Start lumo in the\n"
    "directory that holds korb-dos.exe and its configuration file KORB-DOS.CFG.\n"
    "From its main menu, pick a cartridge (*.rom) or a disk image (*.dsk) to run,\n"
    "start a bare MSX1 or MSX2+ machine, or change the emulator's setup. It needs a\n"
    "terminal of at least 80 columns and 25 rows.\n"
    "\n"
    "Keys:\n"
    "  Up, Down, PgUp, PgDn, Home, End  move the highlight\n"
    "  letters, digits, .               go to the first row that begins with them\n"
    "  Enter                            choose the highlighted row\n"
    "  Esc                              close the window\n"
    "  F10                              quit; on the setup screen, close it unsaved\n"
    "  Ctrl+L                           repaint the screen\n"
    "  Ctrl+C                           end at once\n"
    "\n"
    "Options:\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The manual page tells more: man lumo\n";
constexpr std::string_view kVersion = "lumo " LUMO_VERSION "\n";

// An argument as it may be shown on a terminal: control bytes would act.
std::string printable(std::string_view argument) {
  std::string shown(argument);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = '?';
  }
  return shown;
}

int answer(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::fputs("lumo: cannot write to standard output\n", stderr);
    return kCannotStartStatus;
  }
  return 0;
}

// Answers a command line that is not empty: --help or --version alone.
int answerArguments(int argc, char** argv) {
  std::string_view first = argv[1];
  if (argc == 2 && first == "--help") return answer(kHelp);
  if (argc == 2 && first == "--version") return answer(kVersion);
  std::string_view unexpected = argc == 2 ? first : std::string_view(argv[2]);
  std::fprintf(stderr,
               "lumo: unexpected argument '%s': start lumo without arguments in the directory of "
               "korb-dos.exe (lumo --help tells more)\n",
               printable(unexpected).c_str());
  return kBadArgumentsStatus;
}

}  // namespace

int main(int argc, char** argv) {
  dos::installOutOfMemoryEnd();
  if (argc > 1) return answerArguments(argc, argv);
  if (!dos::terminalUsable()) return kCannotStartStatus;
  errno = 0;
  if (!dos::mapHostDrives()) {
    // The directory's path is read into memory from malloc, whose running
    // out shows only in errno.
    if (errno == ENOMEM) dos::AbruptEnd::outOfMemory();
    std::fputs("lumo: cannot read the current directory\n", stderr);
    return kCannotStartStatus;
  }
  launcher::Launcher launcher;
  std::string error;
  if (!launcher.startUp(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kCannotStartStatus;
  }
  if (!dos::useTerminalConsole()) return kCannotStartStatus;
  int status = launcher.run();
  // Uninstalling the terminal restores it.
  dos::installBackend(nullptr);
  return status;
}
