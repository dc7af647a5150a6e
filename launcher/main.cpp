// lumo: the launcher's entry point. Besides --help and --version it takes
// one directory to start in.
//
// The environment variables that the program reads, every one:
// - TERM, and what curses reads beside it (TERMINFO, TERMINFO_DIRS, LINES,
//   COLUMNS), for the terminal (console/terminal_console.cpp);
// - LANG, LC_ALL and LC_CTYPE, through the locale: which characters of a
//   host name the status row shows as they are (console/host_text.cpp);
// - PATH, only to find dosbox (emulator/dosbox_runner.cpp);
// - TMPDIR, for the directories that DOSBox's drives are mounted through
//   and the private directory where the game's cannot hold it
//   (emulator/dosbox_runner.cpp, emulator/private_directory.cpp);
// - DISPLAY and WAYLAND_DISPLAY, whether DOSBox opens a window of its own,
//   and XDG_STATE_HOME, else HOME, for the log of its output then
//   (emulator/dosbox_runner.cpp);
// - LUMO_SOFTWARE_DB, the MSX software database to read in place of the
//   installed one (browser/game_description.cpp).
// The emulator gets the whole environment as it is.
//
// Start-up runs in an order that a user can rely on: the out-of-memory end
// first, so that nothing later can end otherwise when memory runs out; then
// the command line, which needs no terminal (lumo --help | less), and the
// directory it names; then the terminal, refused before anything is
// touched; then the start directory.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/abrupt_end.h"
#include "console/console.h"
#include "dos/drives.h"
#include "console/terminal_console.h"
#include "launcher/launcher.h"

namespace {

constexpr int kCannotStartStatus = 1;
constexpr int kBadArgumentsStatus = 2;

constexpr std::string_view kHelp =
    "Usage: lumo [DIRECTORY]\n"
    "       lumo --help | --version\n"
    "\n"
    "A full-screen launcher for the MSX emulator korb-dos.exe. Start lumo in the\n"
    "directory that holds korb-dos.exe and its configuration file KORB-DOS.CFG,\n"
    "or name that directory: lumo ~/msx starts as if it had been started there.\n"
    "From its main menu, pick a cartridge (*.rom) or a disk image (*.dsk) to run,\n"
    "start a bare MSX1 or MSX2+ machine, or change the emulator's setup. Its screen\n"
    "is 80 columns by 25 rows; a shorter terminal leaves rows off at the top, so\n"
    "that on 80x24 only the banner goes.\n"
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
    "Arguments:\n"
    "  DIRECTORY  the directory to start in (after -- where it begins with -)\n"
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

constexpr std::string_view kEndOfOptions = "--";

int refuse(std::string_view unexpected) {
  std::fprintf(stderr,
               "lumo: unexpected argument '%s': give at most one directory to start in, after -- where it "
               "begins with - (lumo --help tells more)\n",
               printable(unexpected).c_str());
  return kBadArgumentsStatus;
}

// Enters the directory to start in, as if lumo had been started there: its
// children see it as their working directory in PWD too.
int enter(std::string_view directory) {
  const std::string path(directory);
  if (::chdir(path.c_str()) != 0) {
    std::fprintf(stderr, "lumo: cannot enter the directory '%s': %s\n", printable(path).c_str(),
                 std::strerror(errno));
    return kCannotStartStatus;
  }
  std::error_code error;
  const std::filesystem::path entered = std::filesystem::current_path(error);
  if (!error) setenv("PWD", entered.c_str(), 1);
  return 0;
}

// Answers --help and --version, refuses what lumo does not take, and
// enters the directory that the command line names. The status to end
// with, or nothing where start-up goes on.
std::optional<int> takeArguments(int argc, char** argv) {
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.empty()) return std::nullopt;
  std::string_view first = words[0];
  if (first == "--help" || first == "--version") {
    if (words.size() > 1) return refuse(words[1]);
    return answer(first == "--help" ? kHelp : kVersion);
  }
  std::size_t directory = 0;
  if (first == kEndOfOptions) {
    directory = 1;
  } else if (first.starts_with('-')) {
    return refuse(first);
  }
  if (words.size() > directory + 1) return refuse(words[directory + 1]);
  if (directory == words.size()) return std::nullopt;
  if (int status = enter(words[directory]); status != 0) return status;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  dos::installOutOfMemoryEnd();
  if (std::optional<int> status = takeArguments(argc, argv)) return *status;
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
