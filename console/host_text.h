// Host texts (file names, paths, the system's messages) on the screen.
//
// The screen holds code page 437 bytes, and a host text is bytes that are
// meant as UTF-8 but may be anything at all. Before such a text is shown, it
// becomes cells that say what it holds and that the terminal shows as they
// are: no control byte or escape sequence of it reaches the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

// The code page 437 bytes that show `hostText` in at most `cells` cells. A
// valid UTF-8 character that code page 437 has is that byte; a C0 control
// character, DEL and any other character is "?", and so is each byte that is
// not part of valid UTF-8. A text longer than `cells` keeps its end and
// starts with "..." (as much of it as fits). Never a NUL byte.
std::string hostTextCells(std::string_view hostText, std::size_t cells);

}  // namespace dos
