// Listings: the spans within which what a directory holds is taken as read
// once. Every search and path lookup of one listing is served by one view
// of each directory (directory_cache.h), and what a listing reads of sizes
// and links serves all its searches (dos_directory.h).
#pragma once

#include <cstdint>

namespace dos {

// Ends the listing under way: what the directories hold is looked at again
// before it is used. A key read, a child run and a change of directory end
// a listing, as time may pass and anything may change at each.
void endListing();
// The number of the listing under way, from 1: it changes as the listing
// ends.
std::uint64_t currentListing();

}  // namespace dos
