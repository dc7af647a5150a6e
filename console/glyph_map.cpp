#include "console/glyph_map.h"

namespace dos {
namespace {

// The nearest ASCII character.
constexpr NarrowGlyph ascii(char c) { return {c, false}; }
// A glyph of the terminal's line-drawing set, by its VT100 letter: q - x |
// l k m j corners, t u v w tees, n cross, a shade, 0 block, ` diamond,
// ~ bullet, f degree, g plus-minus, y z less/greater-or-equal, { pi,
// } pound, + , - . arrows right, left, up, down. Terminals without the set
// get curses' ASCII stand-ins.
constexpr NarrowGlyph line(char c) { return {c, true}; }

constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;
constexpr int kFirstUpper = 0x7F;

// Bytes 0-31: byte 0 is a blank, the rest the PC's picture glyphs.
constexpr NarrowGlyph kControlGlyphs[] = {
    ascii(' '), ascii('o'), ascii('o'), ascii('*'), line('`'), ascii('*'), ascii('*'), line('~'),    // 0-7
    line('0'),  ascii('o'), line('0'),  ascii('o'), ascii('+'), ascii('d'), ascii('d'), ascii('*'),  // 8-15
    line('+'),  line(','),  ascii('|'), ascii('!'), ascii('P'), ascii('S'), ascii('-'), ascii('|'),  // 16-23
    line('-'),  line('.'),  line('+'),  line(','),  ascii('L'), ascii('-'), line('-'),  line('.'),   // 24-31
};

// Bytes 127-255.
constexpr NarrowGlyph kUpperGlyphs[] = {
    ascii('^'),                                                                                       // 127
    ascii('C'), ascii('u'), ascii('e'), ascii('a'), ascii('a'), ascii('a'), ascii('a'), ascii('c'),  // 128-135
    ascii('e'), ascii('e'), ascii('e'), ascii('i'), ascii('i'), ascii('i'), ascii('A'), ascii('A'),  // 136-143
    ascii('E'), ascii('a'), ascii('A'), ascii('o'), ascii('o'), ascii('o'), ascii('u'), ascii('u'),  // 144-151
    ascii('y'), ascii('O'), ascii('U'), ascii('c'), line('}'),  ascii('Y'), ascii('P'), ascii('f'),  // 152-159
    ascii('a'), ascii('i'), ascii('o'), ascii('u'), ascii('n'), ascii('N'), ascii('a'), ascii('o'),  // 160-167
    ascii('?'), ascii('-'), ascii('-'), ascii('/'), ascii('/'), ascii('!'), ascii('<'), ascii('>'),  // 168-175
    line('a'),  line('a'),  line('a'),  line('x'),  line('u'),  line('u'),  line('u'),  line('k'),   // 176-183
    line('k'),  line('u'),  line('x'),  line('k'),  line('j'),  line('j'),  line('j'),  line('k'),   // 184-191
    line('m'),  line('v'),  line('w'),  line('t'),  line('q'),  line('n'),  line('t'),  line('t'),   // 192-199
    line('m'),  line('l'),  line('v'),  line('w'),  line('t'),  line('q'),  line('n'),  line('v'),   // 200-207
    line('v'),  line('w'),  line('w'),  line('m'),  line('m'),  line('l'),  line('l'),  line('n'),   // 208-215
    line('n'),  line('j'),  line('l'),  line('0'),  line('0'),  line('0'),  line('0'),  line('0'),   // 216-223
    ascii('a'), ascii('B'), ascii('G'), line('{'),  ascii('S'), ascii('s'), ascii('u'), ascii('t'),  // 224-231
    ascii('O'), ascii('O'), ascii('O'), ascii('d'), ascii('8'), ascii('o'), ascii('e'), ascii('n'),  // 232-239
    ascii('='), line('g'),  line('z'),  line('y'),  ascii('|'), ascii('|'), ascii('/'), ascii('~'),  // 240-247
    line('f'),  line('~'),  line('~'),  ascii('v'), ascii('n'), ascii('2'), line('0'),  ascii(' '),  // 248-255
};

static_assert(std::size(kControlGlyphs) == kFirstPrintable);
static_assert(std::size(kUpperGlyphs) == 256 - kFirstUpper);

constexpr std::array<NarrowGlyph, 256> narrowGlyphs() {
  std::array<NarrowGlyph, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < kFirstPrintable) {
      glyphs[byte] = kControlGlyphs[byte];
    } else if (byte <= kLastPrintable) {
      glyphs[byte] = ascii(static_cast<char>(byte));
    } else {
      glyphs[byte] = kUpperGlyphs[byte - kFirstUpper];
    }
  }
  return glyphs;
}

}  // namespace

const std::array<NarrowGlyph, 256> kCp437ToNarrow = narrowGlyphs();

}  // namespace dos
