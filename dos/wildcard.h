// The wildcard match of DOS names, as directory search (directory_search.h)
// applies it to each entry of a directory.
#pragma once

#include <string_view>

namespace dos {

// Whether a DOS name matches a wildcard pattern, field by field (base and
// extension, any letter case): "?" matches any character or nothing at the end
// of its field, "*" the rest of its field; "*" alone matches every name.
bool matchesPattern(std::string_view pattern, std::string_view dosName);

}  // namespace dos
