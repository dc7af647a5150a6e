// Any key stream through the whole program on the memory console, over a
// temporary tree mapped as drive C: with a stand-in emulator: the sanitizers
// must stay quiet, every menu's selection must name a row or be the first
// row of an empty menu, and the program must end once the stream ends with
// F10s. The tree is the whole drive, so nothing can be written outside it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/drives.h"
#include "console/memory_console.h"
#include "fuzz_tree.h"
#include "launcher/launcher.h"

namespace {

// F10 ends every window up to the main menu, and the setup screen gives a
// new main menu instead of ending; a few more are enough to end from
// anywhere.
constexpr int kClosingF10s = 8;

void makeTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "GAMES" / "MSX2");
  fs::create_directories(root / "Long Directory Name");
  for (const char* name : {"GAMES/aleste.rom", "GAMES/space manbow.rom", "GAMES/SD.DSK",
                           "GAMES/MSX2/gradius2.rom", "Long Directory Name/x.tar.dsk",
                           "readme.txt"}) {
    std::ofstream(root / name) << "not a real game";
  }
  {
    std::ofstream emulator(root / "korb-dos.exe");
    emulator << "#!/bin/sh\nexit 0\n";
  }
  chmod((root / "korb-dos.exe").c_str(), 0755);
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "keys fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static launcher::Launcher* program = [] {
    const auto& root = fuzz::FuzzTree::instance().root();
    makeTree(root);
    dos::resetDrives();
    dos::mapDrive(3, root.string());
    unsigned drives = 0;
    dos::_dos_setdrive(3, &drives);
    static launcher::Launcher launcher;
    std::string error;
    require(launcher.startUp(error), "start-up failed");
    return &launcher;
  }();

  dos::MemoryConsole& console = dos::useMemoryConsole();
  for (std::size_t i = 0; i < size; ++i) console.pushKeys({data[i]});
  for (int i = 0; i < kClosingF10s; ++i) console.pushExtended(dos::kScanF10);
  require(program->run() == 0, "the program did not end with status 0");
  return 0;
}
