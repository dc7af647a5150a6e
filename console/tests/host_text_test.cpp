/*
 * Feeds UTF-8, broken UTF-8 and control bytes to the host text functions and compares the
 * characters and cell counts that come out. hostTextCells returns code page 437 bytes, which
 * glyphsOf turns back into Unicode; hostCharacters returns characters with a width each, which
 * shownOf gathers into a Shown. The layer tests go through setHostText and clearHostText instead,
 * and set shownRowText, which includes the host text, against rowText and gettext, which do not.
 * Widths and the character set follow the process-wide LC_CTYPE, so the tests that need UTF-8
 * build on Utf8Locale, which puts the C locale back.
 */
#include "console/host_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/memory_console.h"

namespace dos {
namespace {

using namespace std::string_view_literals;

// The characters that the cells show.
std::u32string glyphsOf(const std::string& cells) {
  std::u32string glyphs;
  // The cast keeps the index within 0 to 255: where char is signed, byte 0x82 would otherwise
  // index the table at -126.
  for (char cell : cells) glyphs += kCp437ToUnicode[static_cast<unsigned char>(cell)];
  return glyphs;
}

struct HostTextCase {
  const char* what;
  std::string_view host;
  // The room given to the function, not the size expected: a short text returns fewer cells and is
  // not padded.
  std::size_t cells;
  std::u32string_view shown;
};

// A cut text keeps its end behind a mark of three dots: nine letters in a room of 8 leave 8 - 3 =
// 5, so "abcdefghi" becomes "...efghi". Some literals are split because a hex escape takes every
// hex digit after it: "\x01e" would be the single character 0x1E.
const HostTextCase kCases[] = {
    {"empty", ""sv, 67, U""},
    {"empty, no room", ""sv, 0, U""},
    {"ASCII", "/home/ann/MSX Games/Game number 10 (Europe).rom"sv, 67,
     U"/home/ann/MSX Games/Game number 10 (Europe).rom"},
    {"letters code page 437 has", "/Åland/é ü ñ ß Ç ÿ £ ¿ ½ ± °"sv, 67, U"/Åland/é ü ñ ß Ç ÿ £ ¿ ½ ± °"},
    {"picture glyphs of the low bytes", "☺ ♪ ⌂ \u00A0"sv, 67, U"☺ ♪ ⌂ \u00A0"},
    {"characters it lacks, one each", "€ 日本 😀 ő"sv, 67, U"? ?? ? ?"},
    {"C0 controls and DEL", "a\tb\nc\rd\x01" "e\x7F" "f"sv, 67, U"a?b?c?d?e?f"},
    {"an escape sequence", "\x1b[2J\x1b]0;title\x07name"sv, 67, U"?[2J?]0;title?name"},
    {"C1 controls", "\u0085\u009B"sv, 67, U"??"},
    {"a byte that is no UTF-8", "caf\xe9.rom"sv, 67, U"caf?.rom"},
    {"Å, é and an invalid byte", "Å\xff" "é"sv, 67, U"Å?é"},
    {"a sequence cut short, one per byte", "\xe2\x82" "A\xc3"sv, 67, U"??A?"},
    {"a stray continuation byte", "\x80\xbf"sv, 67, U"??"},
    {"overlong forms", "\xc0\xaf\xe0\x80\xaf"sv, 67, U"?????"},
    {"a surrogate", "\xed\xa0\x80"sv, 67, U"???"},
    {"above U+10FFFF", "\xf4\x90\x80\x80\xf5"sv, 67, U"?????"},
    {"exactly the room", "abcdefgh"sv, 8, U"abcdefgh"},
    {"one cell over the room keeps the end", "abcdefghi"sv, 8, U"...efghi"},
    {"the room counts cells, not bytes", "ÅÅÅÅÅ"sv, 5, U"ÅÅÅÅÅ"},
    {"cut after the mapping", "ÅÅÅÅÅÅ"sv, 5, U"...ÅÅ"},
    {"invalid bytes count one cell each", "\xff\xff\xff\xff\xff\xff"sv, 5, U"...??"},
    {"a room of the mark alone", "abcdef"sv, 3, U"..."},
    {"a room smaller than the mark", "abcdef"sv, 2, U".."},
    {"no room", "abc"sv, 0, U""},
};

TEST(HostText, Cells) {
  for (const HostTextCase& c : kCases) {
    const std::string cells = hostTextCells(c.host, c.cells);
    EXPECT_EQ(glyphsOf(cells), c.shown) << c.what;
    EXPECT_LE(cells.size(), c.cells) << c.what;
    // Byte 0 is drawn as a blank, so the comparison of glyphs would take it for a space; only this
    // check tells them apart.
    EXPECT_EQ(cells.find('\0'), std::string::npos) << c.what;
  }
}

// The bytes from 0x80 up come in rising order, so no lead byte is followed by a continuation byte
// and none of them forms a character. With one cell of room for each byte, nothing is cut away
// unchecked.
TEST(HostText, NoControlByteEverReachesACell) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  for (char cell : hostTextCells(every, every.size())) {
    const auto byte = static_cast<unsigned char>(cell);
    // A low byte is a legitimate cell for a picture such as ☺, but this input holds no such
    // character, so one here could only be a control passed through.
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
  }
}

// The characters and the cells each takes, as the Unicode form shows them.
struct Shown {
  // The two members run in parallel: cells[i] is the width of characters[i], and both must have
  // the same length.
  std::u32string characters;
  std::vector<int> cells;
  bool operator==(const Shown&) const = default;
};

Shown shownOf(const std::vector<HostCharacter>& characters) {
  Shown shown;
  for (const HostCharacter& c : characters) {
    shown.characters += c.character;
    shown.cells.push_back(c.cells);
  }
  return shown;
}

// GoogleTest prints a failed comparison with this. Code points are in hex so that accents and wide
// characters can be told apart; std::dec is needed before the width because std::hex stays in
// force. A grave accent of no width prints as U+300/0.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  for (std::size_t i = 0; i < shown.characters.size(); ++i) {
    out << "U+" << std::hex << static_cast<unsigned>(shown.characters[i]) << std::dec << "/" << shown.cells[i] << " ";
  }
  return out;
}

// A locale whose character set is UTF-8 for the test's span, so that the
// widths are the locale's; every other test runs in the C locale.
class Utf8Locale : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a system without this locale reports
  // that instead of wrong widths.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

struct UnicodeCase {
  const char* what;
  std::string_view host;
  std::size_t cells;
  Shown shown;
};

// Widths are 2 for a wide character and 0 for an accent that joins the letter before it. ドラゴン
// needs 8 cells; in a room of 6 the mark takes 3, ン takes 2, and the one cell left cannot hold
// half of ゴ, so 5 cells are used. A fifth accent on a letter is dropped, not replaced by a
// question mark.
const UnicodeCase kUnicodeCases[] = {
    {"ASCII", "a.rom"sv, 67, {U"a.rom", {1, 1, 1, 1, 1}}},
    {"an accent code page 437 lacks", "\u00c8re"sv, 67, {U"\u00c8re", {1, 1, 1}}},
    {"Japanese, two cells each", "ドラゴン (J)"sv, 67, {U"ドラゴン (J)", {2, 2, 2, 2, 1, 1, 1, 1}}},
    {"an emoji and a letter of another script", "\U0001F600\u0151"sv, 67, {U"\U0001F600\u0151", {2, 1}}},
    {"an accent written after its letter", "E\u0300re"sv, 67, {U"E\u0300re", {1, 0, 1, 1}}},
    {"an accent with nothing before it", "\u0300a"sv, 67, {U"?a", {1, 1}}},
    {"an accent after a byte that is no UTF-8", "\xff\xcc\x80"sv, 67, {U"??", {1, 1}}},
    {"at most four accents on one letter", "a\u0300\u0301\u0302\u0303\u0304b"sv, 67,
     {U"a\u0300\u0301\u0302\u0303b", {1, 0, 0, 0, 0, 1}}},
    {"C0, C1 and DEL", "a\x1b[2J\x7f\u0085\u009b"sv, 67, {U"a?[2J???", {1, 1, 1, 1, 1, 1, 1, 1}}},
    {"marks that turn the direction", "a\xe2\x80\xae\xe2\x81\xa6\xe2\x80\x8f" "b"sv, 67, {U"a???b", {1, 1, 1, 1, 1}}},
    {"a character no font has yet", "\u0378"sv, 67, {U"?", {1}}},
    {"invalid bytes, one each", "caf\xe9\xe2\x82"sv, 67, {U"caf???", {1, 1, 1, 1, 1, 1}}},
    {"exactly the room in cells", "ドラゴ"sv, 6, {U"ドラゴ", {2, 2, 2}}},
    {"cut in cells, not characters", "abcdドラ"sv, 7, {U"...ドラ", {1, 1, 1, 2, 2}}},
    {"never inside a wide character", "ドラゴン"sv, 6, {U"...ン", {1, 1, 1, 2}}},
    {"an accent stays with its letter", "abcdE\u0300"sv, 4, {U"...E\u0300", {1, 1, 1, 1, 0}}},
    {"a letter too wide for what is left", "ドラ"sv, 3, {U"...", {1, 1, 1}}},
};

TEST_F(Utf8Locale, EveryPrintableCharacterIsItself) {
  EXPECT_EQ(localeCharset(), HostCharset::kUnicode);
  for (const UnicodeCase& c : kUnicodeCases) {
    const std::vector<HostCharacter> characters = hostCharacters(c.host, c.cells, HostCharset::kUnicode);
    EXPECT_EQ(shownOf(characters), c.shown) << c.what;
    int cells = 0;
    // The widths are summed because the number of characters says little about room: ドラゴ is three
    // characters but six cells.
    for (const HostCharacter& character : characters) cells += character.cells;
    EXPECT_LE(cells, static_cast<int>(c.cells)) << c.what;
  }
}

// Relies on LC_CTYPE being the C locale, which Utf8Locale restores after its tests. Each character
// takes one cell in this form, even the Japanese ones that take two in the Unicode form.
TEST(HostText, TheCLocaleShowsCodePage437) {
  ASSERT_EQ(localeCharset(), HostCharset::kCp437);
  EXPECT_EQ(shownOf(hostCharacters("Ère ドラ Å"sv, 67, HostCharset::kCp437)),
            (Shown{U"?re ?? ", {1, 1, 1, 1, 1, 1, 1, 1}}));
}

// The layer's host text on the memory console.
class HostTextLayer : public Utf8Locale {
 protected:
  void SetUp() override {
    Utf8Locale::SetUp();
    // Pairs of character and attribute, the layout puttext takes. Six different letters show which
    // columns a host text covers.
    const unsigned char row[] = {'a', 7, 'b', 7, 'c', 7, 'd', 7, 'e', 7, 'f', 7};
    puttext(1, 25, 6, 25, row);
  }
  // Initialised when the fixture is constructed, so the memory console is already installed when
  // SetUp calls puttext.
  MemoryConsole& screen = useMemoryConsole();
};

TEST_F(HostTextLayer, LiesOverItsCellsUntilCleared) {
  // ド takes columns 2 and 3 and x column 4; column 5 belongs to the width of 4 and is blanked,
  // while a and f show from the buffer.
  setHostText(2, 25, 4, 31, "ドx");
  ASSERT_TRUE(screen.hostLine().has_value());
  EXPECT_EQ(screen.hostLine()->column, 2);
  EXPECT_EQ(screen.hostLine()->width, 4);
  EXPECT_EQ(screen.hostLine()->attribute, 31);
  EXPECT_EQ(screen.shownRowText(25, 1, 6), "aドx f");
  clearHostText();
  EXPECT_FALSE(screen.hostLine().has_value());
  EXPECT_EQ(screen.shownRowText(25, 1, 6), "abcdef");
}

TEST_F(HostTextLayer, GettextAndPuttextNeverSeeIt) {
  setHostText(2, 25, 4, 31, "wxyz");
  unsigned char cells[12] = {};
  gettext(1, 25, 6, 25, cells);
  const unsigned char before[] = {'a', 7, 'b', 7, 'c', 7, 'd', 7, 'e', 7, 'f', 7};
  EXPECT_EQ(std::memcmp(cells, before, sizeof before), 0);
  // Cells written under it change unseen, and show once it is cleared.
  const unsigned char under[] = {'B', 7, 'G', 7};
  puttext(2, 25, 3, 25, under);
  // Columns 6 and 7 lie beyond the host text in columns 2 to 5, so these cells show at once.
  puttext(6, 25, 7, 25, under);
  EXPECT_EQ(screen.shownRowText(25, 1, 7), "awxyzBG");
  EXPECT_EQ(screen.rowText(25, 1, 7), "aBGdeBG");
  clearHostText();
  EXPECT_EQ(screen.shownRowText(25, 1, 7), "aBGdeBG");
}

TEST_F(HostTextLayer, IsCutByCellsAndSetAnewWhole) {
  // Seven letters in five cells leave two after the mark, "fg"; the last f is the buffer's own
  // column 6.
  setHostText(1, 25, 5, 31, "abcdefg");
  EXPECT_EQ(screen.shownRowText(25, 1, 6), "...fgf");
  setHostText(1, 25, 5, 31, "ドラゴン");
  EXPECT_EQ(screen.shownRowText(25, 1, 6), "...ンf");
  // A wide character that would not fit leaves its cell blank.
  setHostText(1, 25, 6, 31, "ドラゴン");
  EXPECT_EQ(screen.shownRowText(25, 1, 7), "...ン  ");
  // An empty text still covers its five cells with blanks; only clearHostText uncovers them.
  setHostText(1, 25, 5, 31, "");
  EXPECT_EQ(screen.shownRowText(25, 1, 6), "     f");
}

TEST_F(HostTextLayer, FollowsTheLocaleWhenSet) {
  std::setlocale(LC_CTYPE, "C");
  setHostText(1, 25, 3, 31, "Ère");
  // The character set is stored with the line when setHostText runs, so the text is set again
  // after the locale changes.
  EXPECT_EQ(screen.hostLine()->charset, HostCharset::kCp437);
  EXPECT_EQ(screen.shownRowText(25, 1, 3), "?re");
  std::setlocale(LC_CTYPE, "C.UTF-8");
  setHostText(1, 25, 3, 31, "Ère");
  EXPECT_EQ(screen.shownRowText(25, 1, 3), "Ère");
}

}  // namespace
}  // namespace dos
