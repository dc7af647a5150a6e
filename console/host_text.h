// Host texts (file names, paths, the system's messages) on the screen.
//
// The screen holds code page 437 bytes, and a host text is bytes that are
// meant as UTF-8 but may be anything at all. Before such a text is shown, it
// becomes characters that say what it holds and that the terminal shows as
// they are: no control byte or escape sequence of it reaches the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// One character of a host text as it is shown.
struct HostCharacter {
  // A Unicode character, or in code page 437 form the byte.
  char32_t character;
  // Cells it takes: 1, 2 for a wide one, 0 for one that combines with the
  // character before it (an accent written after its letter).
  int cells;
};

// A character shown takes at most this many that combine with it.
inline constexpr int kMostCombining = 4;

// Which characters a host text may show: every printable one (where the
// terminal's character set is UTF-8), or those of code page 437.
enum class HostCharset { kUnicode, kCp437 };

// The character set of the locale (LC_CTYPE) as it is now.
HostCharset localeCharset();

// The characters that show `hostText` in at most `cells` cells. Each byte
// that is not part of valid UTF-8 is "?", and so is a C0 or C1 control
// character, DEL, and any character that cannot be shown: in Unicode form
// one that is not printable or would turn the direction of the text, in
// code page 437 form one the code page lacks. A text longer than `cells`
// keeps its end and starts with "..." (as much of it as fits); a wide
// character is never cut in two, nor is a letter parted from its accents.
std::vector<HostCharacter> hostCharacters(std::string_view hostText, std::size_t cells, HostCharset charset);

// The code page 437 bytes that show `hostText` in at most `cells` cells, by
// the rules above, one byte a cell. Never a NUL byte.
std::string hostTextCells(std::string_view hostText, std::size_t cells);

}  // namespace dos
