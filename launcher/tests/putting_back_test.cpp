/*
 * Draws the PUTTING BACK window directly from made-up progress and reads its rows back, without
 * the view that decides when to show it, so no clock is involved.
 */
#include "launcher/putting_back.h"

#include <gtest/gtest.h>

#include <string>

#include "console/memory_console.h"
#include "ui/text_block.h"

namespace launcher {
namespace {

TEST(PuttingBackTest, ItSaysWhatIsInHandAndHowMuchIsDone) {
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  ui::paintDesktop("Lumo (by Vodrek)");
  const std::string path = "/home/ann/MSX Games/Aleste 2 (disk 1).dsk";
  const struct {
    std::uint64_t done;
    std::uint64_t total;
    const char* shown;
  } cases[] = {
      {0, 1, "0 of 1 MiB"},
      {300 << 20, (1 << 30) + 1, "300 of 1025 MiB"},
  };
  for (const auto& c : cases) {
    PuttingBackWindow window({path, c.done, c.total});
    // Drawn but not run, so no keys need to be queued.
    window.draw();
    const std::size_t inner = static_cast<std::size_t>(window.x2() - window.x1() - 1);
    auto row = [&](int y) { return screen.rowText(window.y1() + y, window.x1(), window.x2()); };
    auto padded = [&](const std::string& text) { return "║ " + text + std::string(inner - 1 - text.size(), ' ') + "║"; };
    EXPECT_EQ(row(1), padded("PUTTING BACK"));
    EXPECT_EQ(row(3), padded("Putting back what the emulator wrote:"));
    EXPECT_EQ(row(4), padded(path));
    EXPECT_EQ(row(5), padded(c.shown));
  }
}

}  // namespace
}  // namespace launcher
