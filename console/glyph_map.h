// Glyphs for terminals whose locale is not UTF-8: each code page 437 byte as
// one of the terminal's own line-drawing characters or the nearest ASCII.
// (In UTF-8 locales every byte is its Unicode glyph, kCp437ToUnicode.)
#pragma once

#include <array>

namespace dos {

struct NarrowGlyph {
  char character;    // printable ASCII, or the VT100 letter of a line-drawing glyph
  bool lineDrawing;  // draw `character` from the terminal's line-drawing set
};

extern const std::array<NarrowGlyph, 256> kCp437ToNarrow;

}  // namespace dos
