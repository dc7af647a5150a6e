// Colours: how a cell's attribute byte is shown on a terminal.
//
// The low nibble is the foreground, the high nibble the background, in CGA
// order; bit 3 of either makes it bright. Terminals number their first eight
// colours in ANSI order, which is CGA's with blue and red swapped.
#pragma once

namespace dos {

// The terminal's own default colour (of the margin around the screen, say).
inline constexpr int kDefaultColour = -1;

struct CellColours {
  int foreground;   // terminal colour number, or kDefaultColour
  int background;
  bool bold;        // a bright foreground where the terminal has only 8 colours
  bool reverse;     // a light background where the terminal has no colours
  bool blankGlyph;  // foreground and background are one colour: the glyph
                    // cannot be seen, so a blank stands in for it
};

// How `attribute` looks on a terminal of `terminalColours` colours: 16 or
// more, 8, or fewer (shown in the default colours, with bold and reverse).
CellColours cellColours(unsigned char attribute, int terminalColours);

}  // namespace dos
