#include "console/glyph_map.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string_view>

#include "console/cp437.h"

namespace dos {
namespace {

// Frames, shadows and the desktop pattern: the glyphs the screens draw with.
struct FrameGlyph {
  unsigned char byte;
  char32_t unicode;
  char lineDrawing;
};

const FrameGlyph kFrameGlyphs[] = {
    {177, U'\u2592', 'a'}, {196, U'\u2500', 'q'}, {186, U'\u2551', 'x'}, {187, U'\u2557', 'k'},
    {188, U'\u255D', 'j'}, {200, U'\u255A', 'm'}, {201, U'\u2554', 'l'}, {205, U'\u2550', 'q'},
};

TEST(GlyphMap, FrameGlyphsInUnicodeAndLineDrawing) {
  for (const FrameGlyph& g : kFrameGlyphs) {
    EXPECT_EQ(kCp437ToUnicode[g.byte], g.unicode) << int(g.byte);
    EXPECT_TRUE(kCp437ToNarrow[g.byte].lineDrawing) << int(g.byte);
    EXPECT_EQ(kCp437ToNarrow[g.byte].character, g.lineDrawing) << int(g.byte);
  }
}

TEST(GlyphMap, AsciiIsItselfAndByteZeroABlank) {
  for (int byte = 0x20; byte <= 0x7E; ++byte) {
    EXPECT_EQ(kCp437ToUnicode[byte], char32_t(byte));
    EXPECT_EQ(kCp437ToNarrow[byte].character, char(byte));
    EXPECT_FALSE(kCp437ToNarrow[byte].lineDrawing);
  }
  EXPECT_EQ(kCp437ToUnicode[0], U' ');
  EXPECT_EQ(kCp437ToNarrow[0].character, ' ');
}

TEST(GlyphMap, LettersWithAccentsFallBackToTheirBaseLetter) {
  EXPECT_EQ(kCp437ToNarrow[130].character, 'e');  // é
  EXPECT_EQ(kCp437ToNarrow[129].character, 'u');  // ü
  EXPECT_EQ(kCp437ToNarrow[142].character, 'A');  // Ä
  EXPECT_EQ(kCp437ToNarrow[165].character, 'N');  // Ñ
}

// Whatever stands in must be one printable cell: printable ASCII, or a
// letter the VT100 line-drawing set has.
TEST(GlyphMap, EveryStandInIsPrintable) {
  constexpr std::string_view kLineDrawingLetters = "`afgjklmnqtuvwxyz{}~+,-.0";
  for (int byte = 0; byte < 256; ++byte) {
    NarrowGlyph g = kCp437ToNarrow[byte];
    EXPECT_GE(g.character, 0x20) << byte;
    EXPECT_LE(g.character, 0x7E) << byte;
    if (g.lineDrawing) {
      EXPECT_NE(kLineDrawingLetters.find(g.character), std::string_view::npos) << byte;
    }
  }
}

// The terminal shows a glyph only if the locale gives it one cell.
TEST(GlyphMap, EveryUnicodeGlyphIsOneCellWide) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(kCp437ToUnicode[byte])), 1) << byte;
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace dos
