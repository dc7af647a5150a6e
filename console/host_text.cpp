#include "console/host_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "console/cp437.h"

namespace dos {
namespace {

constexpr char kUnshown = '?';
constexpr std::string_view kCutMark = "...";
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;

// Every code page 437 byte but 0 (which shows a blank, as 32 does) by the
// character it shows, sorted for a binary search. Where two bytes show the
// same character the lower one stands for it.
using Glyph = std::pair<char32_t, unsigned char>;
constexpr std::size_t kGlyphs = 255;

std::array<Glyph, kGlyphs> glyphsByCharacter() {
  std::array<Glyph, kGlyphs> glyphs{};
  for (std::size_t byte = 1; byte < kCp437ToUnicode.size(); ++byte) {
    glyphs[byte - 1] = {kCp437ToUnicode[byte], static_cast<unsigned char>(byte)};
  }
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const Glyph& a, const Glyph& b) { return a.first < b.first; });
  return glyphs;
}

char cellOf(char32_t character) {
  if (character < kFirstPrintable || character == kDelete) return kUnshown;
  static const std::array<Glyph, kGlyphs> glyphs = glyphsByCharacter();
  auto found = std::lower_bound(glyphs.begin(), glyphs.end(), character,
                                [](const Glyph& glyph, char32_t c) { return glyph.first < c; });
  return found != glyphs.end() && found->first == character ? static_cast<char>(found->second) : kUnshown;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character of the well-formed UTF-8 sequence at the start of `text`
// and its length in bytes; nothing when the first byte begins none (an
// overlong form, a surrogate and anything above U+10FFFF included).
std::optional<std::pair<char32_t, std::size_t>> decodeOne(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t character = 0;
  char32_t smallest = 0;
  if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!isContinuation(byte)) return std::nullopt;
    character = (character << 6) | (byte & 0x3F);
  }
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (character < smallest || surrogate || character > 0x10FFFF) return std::nullopt;
  return std::pair<char32_t, std::size_t>{character, length};
}

}  // namespace

std::string hostTextCells(std::string_view hostText, std::size_t cells) {
  std::string shown;
  shown.reserve(hostText.size());
  while (!hostText.empty()) {
    if (auto decoded = decodeOne(hostText)) {
      shown += cellOf(decoded->first);
      hostText.remove_prefix(decoded->second);
    } else {
      shown += kUnshown;
      hostText.remove_prefix(1);
    }
  }
  if (shown.size() <= cells) return shown;
  if (cells <= kCutMark.size()) return std::string(kCutMark.substr(0, cells));
  return std::string(kCutMark) + shown.substr(shown.size() - (cells - kCutMark.size()));
}

}  // namespace dos
