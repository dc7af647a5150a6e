#include "console/colour_map.h"

namespace dos {
namespace {

constexpr int kBright = 8;
constexpr int kBaseColourMask = 7;
constexpr int kForegroundMask = 0x0F;
constexpr int kBackgroundShift = 4;
constexpr int kCgaBlack = 0;
constexpr int kCgaLightGrey = 7;

// The ANSI number of each CGA colour: bits 0 and 2 swapped.
constexpr int kCgaToAnsi[] = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown
    7,  // light grey
};

// Without colours, these backgrounds are the light ones that reverse video
// stands for; the dark ones show as the terminal's normal text.
constexpr bool kLightBackground[] = {
    false,  // black
    false,  // blue
    true,   // green
    true,   // cyan
    false,  // red
    false,  // magenta
    true,   // brown
    true,   // light grey
};

int ansiColour(int cga, bool brightAllowed) {
  int ansi = kCgaToAnsi[cga & kBaseColourMask];
  return brightAllowed && (cga & kBright) != 0 ? ansi + kBright : ansi;
}

}  // namespace

CellColours cellColours(unsigned char attribute, int terminalColours) {
  int foreground = attribute & kForegroundMask;
  int background = attribute >> kBackgroundShift;
  CellColours look{};
  // A glyph in its own background colour is invisible; drawn as a blank it
  // can share the colour pair of a foreground that background has anyway,
  // which keeps a 16-colour terminal's 255 pairs enough for every attribute.
  look.blankGlyph = foreground == background;
  if (look.blankGlyph) {
    foreground = (background & kBaseColourMask) == kCgaLightGrey ? kCgaBlack : kCgaLightGrey;
  }
  bool brightForeground = (foreground & kBright) != 0;

  constexpr int kSixteenColours = 16;
  constexpr int kEightColours = 8;
  if (terminalColours >= kSixteenColours) {
    look.foreground = ansiColour(foreground, true);
    look.background = ansiColour(background, true);
  } else if (terminalColours >= kEightColours) {
    look.foreground = ansiColour(foreground, false);
    look.background = ansiColour(background, false);
    look.bold = brightForeground;
  } else {
    look.foreground = kDefaultColour;
    look.background = kDefaultColour;
    look.bold = brightForeground;
    look.reverse = (background & kBright) != 0 || kLightBackground[background & kBaseColourMask];
  }
  return look;
}

}  // namespace dos
