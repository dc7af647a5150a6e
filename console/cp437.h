// Code page 437: the glyph each byte of a text-mode cell stands for.
#pragma once

#include <array>

namespace dos {

extern const std::array<char32_t, 256> kCp437ToUnicode;

}  // namespace dos
