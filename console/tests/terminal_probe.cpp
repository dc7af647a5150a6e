// terminal_probe: a test screen for the terminal console, for the end-to-end
// tests and for a look at a terminal by eye. It shows every glyph, every
// attribute, a double-line frame and the highlight attribute, and the codes
// of each key it reads; F10 ends it with status 0.
//
//   terminal_probe                   the test screen
//   terminal_probe --exhaust-memory  the same, but the first key allocates
//                                    memory until none is left
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/terminal_console.h"

namespace {

constexpr int kTitleAttr = 31;      // bright white on blue
constexpr int kPlainAttr = 7;       // light grey on black
constexpr int kHighlightAttr = 63;  // bright white on cyan

// All 256 glyphs, 32 to a row.
constexpr int kGlyphLeft = 3;
constexpr int kGlyphTop = 3;
constexpr int kGlyphsPerRow = 32;
// All 256 attributes, background by row and foreground by column, each
// cell its attribute in two hex digits.
constexpr int kGridLeft = 41;
constexpr int kGridTop = 3;
constexpr int kGridSide = 16;
constexpr int kGridCellWidth = 2;
// A double-line frame with the highlight attribute inside.
constexpr int kFrameLeft = 3;
constexpr int kFrameTop = 12;
constexpr int kFrameRight = 34;
constexpr int kFrameBottom = 16;
constexpr unsigned char kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr unsigned char kHorizontal = 205, kVertical = 186;
constexpr unsigned char kFullBlock = 219;
constexpr int kKeyRow = 21;
constexpr int kCountRow = 22;
constexpr int kStatusRow = 25;
constexpr std::size_t kLineSize = 32;  // room for a key row's or count row's text

constexpr std::size_t kHoardChunk = 64 << 20;

void putCells(int left, int row, const std::vector<unsigned char>& glyphs, int attribute) {
  std::vector<unsigned char> cells;
  for (unsigned char glyph : glyphs) {
    cells.push_back(glyph);
    cells.push_back(static_cast<unsigned char>(attribute));
  }
  dos::puttext(left, row, left + static_cast<int>(glyphs.size()) - 1, row, cells.data());
}

void putText(int left, int row, std::string_view text, int attribute, std::size_t width = 0) {
  std::string padded(text);
  if (padded.size() < width) padded.resize(width, ' ');
  putCells(left, row, std::vector<unsigned char>(padded.begin(), padded.end()), attribute);
}

void paintTestScreen() {
  putText(1, 1, " Terminal probe: every glyph, every attribute", kTitleAttr, dos::kScreenColumns);
  for (int first = 0; first < 256; first += kGlyphsPerRow) {
    std::vector<unsigned char> glyphs;
    for (int byte = first; byte < first + kGlyphsPerRow; ++byte) glyphs.push_back(static_cast<unsigned char>(byte));
    putCells(kGlyphLeft, kGlyphTop + first / kGlyphsPerRow, glyphs, kPlainAttr);
  }
  for (int attribute = 0; attribute < 256; ++attribute) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", attribute);
    putText(kGridLeft + (attribute % kGridSide) * kGridCellWidth, kGridTop + attribute / kGridSide, hex, attribute);
  }
  int inside = kFrameRight - kFrameLeft - 1;
  std::vector<unsigned char> edge(static_cast<std::size_t>(inside), kHorizontal);
  std::vector<unsigned char> top = edge, bottom = edge, middle(static_cast<std::size_t>(inside), ' ');
  top.insert(top.begin(), kTopLeft);
  top.push_back(kTopRight);
  bottom.insert(bottom.begin(), kBottomLeft);
  bottom.push_back(kBottomRight);
  middle.insert(middle.begin(), kVertical);
  middle.push_back(kVertical);
  putCells(kFrameLeft, kFrameTop, top, kTitleAttr);
  for (int row = kFrameTop + 1; row < kFrameBottom; ++row) putCells(kFrameLeft, row, middle, kTitleAttr);
  putCells(kFrameLeft, kFrameBottom, bottom, kTitleAttr);
  putText(kFrameLeft + 2, (kFrameTop + kFrameBottom) / 2, " Bright white on cyan ", kHighlightAttr);
  putText(1, kStatusRow, " F10 ends the probe", kTitleAttr, dos::kScreenColumns - 1);
  putCells(dos::kScreenColumns, kStatusRow, {kFullBlock}, kTitleAttr);
}

[[noreturn]] void exhaustMemory() {
  std::vector<std::unique_ptr<char[]>> hoard;
  for (;;) hoard.push_back(std::make_unique_for_overwrite<char[]>(kHoardChunk));
}

}  // namespace

int main(int argc, char** argv) {
  bool exhaust = argc > 1 && std::string_view(argv[1]) == "--exhaust-memory";
  if (!dos::useTerminalConsole()) return 1;
  dos::_setcursortype(dos::_NOCURSOR);
  paintTestScreen();
  for (int count = 1;; ++count) {
    int code = dos::getch();
    if (exhaust) exhaustMemory();
    // Formatted in place: GCC 12 at -O3 warns of a false overlap where a
    // literal is added to a temporary string.
    char shown[kLineSize];
    int scanCode = -1;
    if (code == dos::kExtendedKey) {
      scanCode = dos::getch();
      std::snprintf(shown, sizeof shown, "key: %d %d", code, scanCode);
    } else {
      std::snprintf(shown, sizeof shown, "key: %d", code);
    }
    putText(1, kKeyRow, shown, kPlainAttr, dos::kScreenColumns);
    char keysRead[kLineSize];
    std::snprintf(keysRead, sizeof keysRead, "keys read: %d", count);
    putText(1, kCountRow, keysRead, kPlainAttr, dos::kScreenColumns);
    if (scanCode == dos::kScanF10) break;
  }
  dos::installBackend(nullptr);
  return 0;
}
