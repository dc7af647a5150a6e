/*
 * Turns host text in UTF-8 into code page 437 cells and checks what they show, with glyphsOf
 * mapping the result back to Unicode. A character without a cell, a control or an invalid byte
 * shows as a question mark, and text too long for its room loses its start to three dots.
 */
#include "console/host_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/cp437.h"

namespace dos {
namespace {

using namespace std::string_view_literals;

// The characters that the cells show.
std::u32string glyphsOf(const std::string& cells) {
  std::u32string glyphs;
  // char may be signed, and without the cast a byte above 0x7F would then index before the table.
  for (char cell : cells) glyphs += kCp437ToUnicode[static_cast<unsigned char>(cell)];
  return glyphs;
}

struct HostTextCase {
  const char* what;
  std::string_view host;
  std::size_t cells;
  std::u32string_view shown;
};

// Cutting counts cells after the mapping: nine letters in a room of 8 become three dots and the
// last 5. Invalid sequences give one mark per byte, so the overlong forms give five.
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
    // Byte 0 is shown as a blank, so comparing glyphs alone could miss it.
    EXPECT_EQ(cells.find('\0'), std::string::npos) << c.what;
  }
}

// Low cell values are picture glyphs, reached from characters such as ☺; a raw control byte must
// not turn into one.
TEST(HostText, NoControlByteEverReachesACell) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  for (char cell : hostTextCells(every, every.size())) {
    const auto byte = static_cast<unsigned char>(cell);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
  }
}

}  // namespace
}  // namespace dos
