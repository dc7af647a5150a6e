// Directory search: findfirst and findnext list the entries of a directory
// that match a wildcard pattern (wildcard.h) under their DOS names, with
// their attributes and sizes, as a listing's views give them
// (directory_cache.h).
#pragma once

#include <cstdint>
#include <memory>

namespace dos {

inline constexpr int FA_DIREC = 16;
inline constexpr int FA_ARCH = 32;

namespace detail {
struct DirectorySearch;
}

// The record that findfirst fills and findnext carries on; it holds the
// search's state, so one record serves a whole search.
struct ffblk {
  unsigned char ff_attrib = 0;
  std::uint32_t ff_fsize = 0;
  char ff_name[13] = {};
  std::shared_ptr<detail::DirectorySearch> ff_search;
};

int findfirst(const char* pattern, ffblk* record, int attributes);
int findnext(ffblk* record);

}  // namespace dos
