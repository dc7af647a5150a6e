/*
 * Checks how a DOS text attribute and a terminal's colour count turn into the look of a cell: two
 * ANSI colours, bold, reverse and a blank glyph. A table of worked cases runs through cellColours
 * first; then a sweep over the 256 attribute values bounds the colour pairs a 16-colour terminal
 * would have to define. The tests share nothing but the colour counts, so their order is free.
 */
#include "console/colour_map.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace dos {
namespace {

constexpr int kMonochrome = 0;
constexpr int k8 = 8;
constexpr int k16 = 16;
constexpr int k256 = 256;

struct Case {
  const char* what;
  unsigned char attribute;
  int colours;
  int foreground;
  int background;
  bool bold;
  bool reverse;
  bool blank;
};

// The high half of an attribute is the background, the low half the foreground, both in CGA order.
// 30 is 0x1E: yellow 14 becomes ANSI 11 and blue 1 becomes ANSI 4. With 8 colours a bright
// foreground loses 8 and turns bold, so 11 becomes 3 in bold, while a bright background just loses
// the 8. With no colours, bold and reverse have to carry the difference. Where both halves are
// equal the cell is blank, and its foreground is free to be another colour.
const Case kCases[] = {
    {"highlight, 256 colours", 63, k256, 15, 6, false, false, false},
    {"highlight, 16 colours", 63, k16, 15, 6, false, false, false},
    {"highlight, 8 colours: bold white on cyan", 63, k8, 7, 6, true, false, false},
    {"highlight, no colours: bold in reverse", 63, kMonochrome, kDefaultColour, kDefaultColour, true, true, false},
    {"desktop yellow on blue", 30, k16, 11, 4, false, false, false},
    {"desktop, 8 colours: bold brown on blue", 30, k8, 3, 4, true, false, false},
    {"active window", 31, k16, 15, 4, false, false, false},
    {"active window, no colours: bold", 31, kMonochrome, kDefaultColour, kDefaultColour, true, false, false},
    {"inactive window", 23, k16, 7, 4, false, false, false},
    {"start-up attribute", 7, k16, 7, 0, false, false, false},
    {"start-up attribute, no colours", 7, kMonochrome, kDefaultColour, kDefaultColour, false, false, false},
    {"CGA blue is ANSI 4", 0x01, k16, 4, 0, false, false, false},
    {"CGA green is ANSI 2", 0x02, k16, 2, 0, false, false, false},
    {"CGA cyan is ANSI 6", 0x03, k16, 6, 0, false, false, false},
    {"CGA red is ANSI 1", 0x04, k16, 1, 0, false, false, false},
    {"CGA magenta is ANSI 5", 0x05, k16, 5, 0, false, false, false},
    {"CGA brown is ANSI 3", 0x06, k16, 3, 0, false, false, false},
    {"bright red background, 16 colours", 0xC7, k16, 7, 9, false, false, false},
    {"bright background dropped, 8 colours", 0xC7, k8, 7, 1, false, false, false},
    {"light grey background, no colours: reverse", 0x70, kMonochrome, kDefaultColour, kDefaultColour, false, true,
     false},
    {"blue on blue: blank on light grey's pair", 0x11, k16, 7, 4, false, false, true},
    {"grey on grey: blank on black's pair", 0x77, k16, 0, 7, false, false, true},
    {"white on white: blank", 0xFF, k16, 0, 15, false, false, true},
    {"bright blue on bright blue, 8 colours: blank, not bold", 0x99, k8, 7, 4, false, false, true},
};

TEST(ColourMap, AttributesOnTerminalsOf8To256Colours) {
  for (const Case& c : kCases) {
    CellColours look = cellColours(c.attribute, c.colours);
    EXPECT_EQ(look.foreground, c.foreground) << c.what;
    EXPECT_EQ(look.background, c.background) << c.what;
    EXPECT_EQ(look.bold, c.bold) << c.what;
    EXPECT_EQ(look.reverse, c.reverse) << c.what;
    EXPECT_EQ(look.blankGlyph, c.blank) << c.what;
  }
}

// A 16-colour terminal has 256 colour pairs, pair 0 being its defaults.
TEST(ColourMap, EveryAttributeFitsTheColourPairsOfA16ColourTerminal) {
  constexpr std::size_t kUsablePairs = 255;
  // With a pair for each attribute there would be 256 of them, one too many. An attribute with
  // equal halves can borrow, as its glyph is blank: 0x11 uses (7, 4), which is also the pair of
  // 0x17.
  std::set<std::pair<int, int>> pairs;
  for (int attribute = 0; attribute < 256; ++attribute) {
    CellColours look = cellColours(static_cast<unsigned char>(attribute), k16);
    ASSERT_GE(look.foreground, 0);
    ASSERT_LT(look.foreground, k16);
    ASSERT_GE(look.background, 0);
    ASSERT_LT(look.background, k16);
    pairs.insert({look.foreground, look.background});
  }
  EXPECT_LE(pairs.size(), kUsablePairs);
}

}  // namespace
}  // namespace dos
