// Any key stream through the whole program on the memory console, over a
// temporary tree mapped as drive C: with a stand-in emulator: the sanitizers
// must stay quiet, every menu's selection must name a row or be the first
// row of an empty menu, and the program must end once the stream ends with
// F10s. The tree is the whole drive, so nothing can be written outside it.
//
// Whenever a key is read, the active menu has drawn its selected row, and
// only it, in the highlight: a selection that names no row of the list
// would leave no highlight, or one on a row of another window.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dos/drives.h"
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

constexpr unsigned char kHighlight = 63;

void require(bool condition, const char* what);

// Exactly one run of highlighted cells, on one row.
void requireOneHighlightedRow(const dos::MemoryConsole& console) {
  int highlightedRow = 0;
  for (int row = 1; row <= dos::kScreenRows; ++row) {
    const std::string attributes = console.rowAttributes(row);
    std::size_t first = attributes.find(static_cast<char>(kHighlight));
    if (first == std::string::npos) continue;
    require(highlightedRow == 0, "the highlight on two rows");
    highlightedRow = row;
    std::size_t last = attributes.find_last_of(static_cast<char>(kHighlight));
    require(attributes.find_first_not_of(static_cast<char>(kHighlight), first) > last,
            "the highlight broken on its row");
  }
  require(highlightedRow != 0, "no highlighted row");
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
  console.checkBeforeEachKey([&console] { requireOneHighlightedRow(console); });
  for (std::size_t i = 0; i < size; ++i) console.pushKeys({data[i]});
  for (int i = 0; i < kClosingF10s; ++i) console.pushExtended(dos::kScanF10);
  require(program->run() == 0, "the program did not end with status 0");
  return 0;
}
