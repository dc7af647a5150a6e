#include "console/host_text.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <utility>

#include "console/cp437.h"

namespace dos {
namespace {

constexpr char32_t kUnshown = '?';
constexpr std::u32string_view kCutMark = U"...";
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1 = 0x9F;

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

bool isControl(char32_t character) {
  return character < kFirstPrintable || (character >= kDelete && character <= kLastC1);
}

// The marks, embeddings, overrides and isolates that turn the direction of
// what follows: shown, they would let a name show its characters in another
// order than they have.
constexpr std::pair<char32_t, char32_t> kDirectionControls[] = {
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200E, 0x200F},  // left-to-right and right-to-left marks
    {0x202A, 0x202E},  // embeddings, pop, overrides
    {0x2066, 0x2069},  // isolates, pop
};

bool turnsDirection(char32_t character) {
  return std::any_of(std::begin(kDirectionControls), std::end(kDirectionControls),
                     [character](const auto& range) { return character >= range.first && character <= range.second; });
}

HostCharacter unshown() { return {kUnshown, 1}; }

HostCharacter cp437CharacterOf(char32_t character) {
  if (isControl(character)) return unshown();
  static const std::array<Glyph, kGlyphs> glyphs = glyphsByCharacter();
  auto found = std::lower_bound(glyphs.begin(), glyphs.end(), character,
                                [](const Glyph& glyph, char32_t c) { return glyph.first < c; });
  if (found == glyphs.end() || found->first != character) return unshown();
  return {found->second, 1};
}

// A character as itself, in the cells the locale gives it.
HostCharacter unicodeCharacterOf(char32_t character) {
  if (isControl(character) || turnsDirection(character)) return unshown();
  const int cells = wcwidth(static_cast<wchar_t>(character));
  if (cells < 0 || cells > 2) return unshown();
  return {character, cells};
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

// The whole text as it is shown, without a cut.
std::vector<HostCharacter> showWhole(std::string_view hostText, HostCharset charset) {
  std::vector<HostCharacter> shown;
  shown.reserve(hostText.size());
  int combining = 0;
  while (!hostText.empty()) {
    std::optional<std::pair<char32_t, std::size_t>> decoded = decodeOne(hostText);
    if (!decoded) {
      shown.push_back(unshown());
      hostText.remove_prefix(1);
      continue;
    }
    hostText.remove_prefix(decoded->second);
    HostCharacter character = charset == HostCharset::kUnicode ? unicodeCharacterOf(decoded->first)
                                                               : cp437CharacterOf(decoded->first);
    if (character.cells > 0) {
      combining = 0;
    } else if (shown.empty() || shown.back().character == kUnshown) {
      // Nothing to combine with: it cannot be shown on its own.
      character = unshown();
    } else if (++combining > kMostCombining) {
      // More accents than a terminal keeps in one cell are left off.
      continue;
    }
    shown.push_back(character);
  }
  return shown;
}

}  // namespace

HostCharset localeCharset() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? HostCharset::kUnicode : HostCharset::kCp437;
}

std::vector<HostCharacter> hostCharacters(std::string_view hostText, std::size_t cells, HostCharset charset) {
  std::vector<HostCharacter> shown = showWhole(hostText, charset);
  std::size_t width = 0;
  for (const HostCharacter& character : shown) width += static_cast<std::size_t>(character.cells);
  if (width <= cells) return shown;

  std::vector<HostCharacter> cut;
  for (char32_t mark : kCutMark.substr(0, cells)) cut.push_back({mark, 1});
  if (cells <= kCutMark.size()) return cut;
  // The end that fits after the mark, from a character that takes cells, so
  // that its accents stay with it.
  const std::size_t room = cells - kCutMark.size();
  auto start = shown.end();
  std::size_t kept = 0;
  for (auto at = shown.end(); at != shown.begin();) {
    --at;
    kept += static_cast<std::size_t>(at->cells);
    if (kept > room) break;
    if (at->cells > 0) start = at;
  }
  cut.insert(cut.end(), start, shown.end());
  return cut;
}

std::string hostTextCells(std::string_view hostText, std::size_t cells) {
  std::string bytes;
  for (const HostCharacter& character : hostCharacters(hostText, cells, HostCharset::kCp437)) {
    bytes += static_cast<char>(character.character);
  }
  return bytes;
}

}  // namespace dos
