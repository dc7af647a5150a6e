/*
 * Splits pattern and name at their first dots and matches base against base and extension against
 * extension, each in one pass without backtracking, as a star settles its field at once.
 */
#include "dos/wildcard.h"

#include <utility>

#include "dos/dos_string.h"

namespace dos {

bool matchesPattern(std::string_view pattern, std::string_view dosName) {
  // Split like the rest, a lone star would have an empty extension pattern and miss A.B, just as
  // A* does.
  if (pattern == "*") return true;
  auto splitAtDot = [](std::string_view text) {
    std::size_t dot = text.find('.');
    // "." and ".." are all base.
    if (dot == text.npos || text.find_first_not_of('.') == text.npos) {
      return std::pair{text, std::string_view()};
    }
    return std::pair{text.substr(0, dot), text.substr(dot + 1)};
  };
  auto matchesField = [](std::string_view fieldPattern, std::string_view field) {
    std::size_t at = 0;
    for (char p : fieldPattern) {
      if (p == '*') return true;
      if (p == '?') {
        if (at < field.size()) ++at;  // past the end "?" matches nothing
        continue;
      }
      if (at == field.size() ||
          toupper(static_cast<unsigned char>(p)) != toupper(static_cast<unsigned char>(field[at]))) {
        return false;
      }
      ++at;
    }
    // Characters left in the field fail the match: A? takes A and AB, not ABC.
    return at == field.size();
  };
  auto [patternBase, patternExtension] = splitAtDot(pattern);
  auto [nameBase, nameExtension] = splitAtDot(dosName);
  return matchesField(patternBase, nameBase) && matchesField(patternExtension, nameExtension);
}

}  // namespace dos
