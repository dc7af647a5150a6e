// Soak run: thousands of launches of a stand-in emulator and thousands of
// setup visits in one process, on the memory console over a real temporary
// directory. Every launch must reach the stand-in, which counts them, every
// key of the script must be read, the setup visits must write nothing, and
// memory and open descriptors must not grow from the first round to the
// last. Prints the figures; exits non-zero when any of that fails.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/drives.h"
#include "console/memory_console.h"
#include "launcher/launcher.h"

namespace {

constexpr int kDefaultRounds = 10000;
constexpr int kWarmUpRounds = 200;
// Allocator and stdio caches settle within the warm-up; what is left of
// growth past this is a leak.
constexpr long kAllowedGrowthKiB = 256;
// The stand-in adds a byte to this file of the start directory at each run.
constexpr const char* kLaunchRecord = "launches";
constexpr const char* kConfigFile = "KORB-DOS.CFG";

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int openDescriptors() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n - 1;  // the directory stream itself
}

// One round: "Start MSX1" launches the stand-in; "Setup", a move in the
// RAM option menu, Enter there, then Esc on the setup screen writes nothing.
void scriptRounds(dos::MemoryConsole& screen, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    screen.pushKeys({'s', dos::kKeyEnter});
    screen.pushKeys({'s', 'e', dos::kKeyEnter});
    screen.pushKeys({dos::kExtendedKey, dos::kScanDown, dos::kExtendedKey, dos::kScanDown,
                     dos::kKeyEnter, dos::kExtendedKey, dos::kScanDown, dos::kKeyEnter, dos::kKeyEsc});
  }
  screen.pushExtended(dos::kScanF10);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  namespace fs = std::filesystem;
  fs::path tree = fs::temp_directory_path() / ("lumo-soak-" + std::to_string(getpid()));
  fs::create_directories(tree);
  {
    std::ofstream emulator(tree / "korb-dos.exe");
    emulator << "#!/bin/sh\nprintf x >> " << kLaunchRecord << "\n";
  }
  fs::permissions(tree / "korb-dos.exe", fs::perms::owner_all);
  fs::current_path(tree);

  if (!dos::mapHostDrives()) return 2;
  launcher::Launcher launcher;
  std::string error;
  if (!launcher.startUp(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  dos::MemoryConsole& screen = dos::useMemoryConsole();

  scriptRounds(screen, kWarmUpRounds);
  launcher.run();
  // The whole script is written before the first figures are taken, so that
  // its own storage does not count as growth.
  scriptRounds(screen, rounds);
  long memoryBefore = residentKiB();
  int descriptorsBefore = openDescriptors();
  launcher.run();
  long memoryAfter = residentKiB();
  int descriptorsAfter = openDescriptors();
  std::error_code unknown;
  const auto launched = static_cast<long>(fs::file_size(tree / kLaunchRecord, unknown));
  const bool configWritten = fs::exists(tree / kConfigFile);

  fs::remove_all(tree);
  const long scripted = kWarmUpRounds + rounds;
  std::printf("soak: %ld launches of %ld reached the emulator, %ld setup visits\n", unknown ? 0 : launched, scripted,
              scripted);
  std::printf("soak: %zu keys of the script left unread, the configuration file %s\n", screen.keysLeft(),
              configWritten ? "written" : "untouched");
  std::printf("soak: resident memory %ld KiB before, %ld KiB after\n", memoryBefore, memoryAfter);
  std::printf("soak: open descriptors %d before, %d after\n", descriptorsBefore, descriptorsAfter);
  const bool ranAsScripted = !unknown && launched == scripted && screen.keysLeft() == 0 && !configWritten;
  if (!ranAsScripted) std::printf("soak: FAILED, the rounds did not run as scripted\n");
  const bool grew = memoryAfter - memoryBefore > kAllowedGrowthKiB || descriptorsAfter != descriptorsBefore;
  if (grew) std::printf("soak: FAILED, memory or descriptors grew\n");
  return ranAsScripted && !grew ? 0 : 1;
}
