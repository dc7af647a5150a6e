// Any bytes as the configuration file: what the setup screen makes of them
// is always canonical (only recognised options, in setup order, one line of
// switch, value and a space each, at most kLongestConfigText bytes), saving
// writes exactly that text with CR LF line ends, and reading the saved file
// back gives the same choices.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dos/drives.h"
#include "console/memory_console.h"
#include "fuzz_tree.h"
#include "setup/config_path.h"
#include "setup/option_table.h"
#include "setup/setup_menu.h"

namespace {

constexpr int kSaveRow = setup::kOptionCount + 1;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "config fuzz: %s\n", what);
    std::abort();
  }
}

// The line an option writes for one of its choices, without the line end.
bool isLineOf(setup::OptionEntry entry, const std::string& line) {
  for (int k = 2; entry[k] != nullptr; k += 2) {
    if (line == std::string(entry[1]) + entry[k + 1] + " ") return true;
  }
  return false;
}

void requireCanonical(const std::string& text) {
  require(text.size() <= static_cast<std::size_t>(setup::kLongestConfigText), "text too long");
  int option = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    require(end != std::string::npos, "a line without its line feed");
    std::string line = text.substr(start, end - start);
    while (option < setup::kOptionCount && !isLineOf(setup::kSetupOptions[option], line)) ++option;
    require(option < setup::kOptionCount, "a line that is no option's, or out of setup order");
    ++option;
    start = end + 1;
  }
}

std::string rowsOf(setup::SetupMenu& screen) {
  std::string rows;
  for (int i = 1; i < screen.count(); ++i) rows += std::string(screen.nodeAt(i)->text()) + "\n";
  return rows;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& root = fuzz::FuzzTree::instance().root();
  static bool mapped = [&] {
    dos::resetDrives();
    dos::mapDrive(3, root.string());
    std::snprintf(setup::configFilePath, sizeof setup::configFilePath, "C:\\%s",
                  setup::kConfigFileName);
    return true;
  }();
  (void)mapped;
  const auto file = root / setup::kConfigFileName;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  dos::MemoryConsole& console = dos::useMemoryConsole();
  auto screen = std::make_unique<setup::SetupMenu>();
  const std::string text = screen->configurationText();
  requireCanonical(text);
  const std::string rows = rowsOf(*screen);

  // End selects the save row; Enter there writes the file.
  console.pushKeys({dos::kExtendedKey, dos::kScanEnd, dos::kKeyEnter});
  require(screen->run() == ui::kResultBack, "the save row did not close with 1");
  require(screen->selection() == kSaveRow, "End did not reach the save row");

  std::string expected;
  for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  require(fileBytes(file) == expected, "the saved bytes are not the text with CR LF");

  auto again = std::make_unique<setup::SetupMenu>();
  require(again->configurationText() == text, "reading the saved file gave another text");
  require(rowsOf(*again) == rows, "reading the saved file gave other choices");
  return 0;
}
