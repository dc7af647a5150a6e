// The views of host directories as searches and path lookups use them: one
// reading of a directory serves a whole listing (listing.h), and a view
// stays for later listings while its directory is known unchanged.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "dos/dos_directory.h"

namespace dos {

// How recent a view must be: any read within the listing under way, or the
// directory as it is now, for a lookup that missed in the listing's view.
enum class Reading { kThisListing, kAsItIsNow };

// The DOS view of a host directory. Every search and path lookup of one
// listing is served by one reading of it; a later listing reads it again
// unless it is known unchanged. A view read anew gives the entries that its
// last view kept their names, and with `withStats` comes with the stats of
// all its entries. Its symbolic links are judged afresh at every listing.
// Null when it cannot be read; the names its last view kept stay kept.
std::shared_ptr<const DosDirectory> dosDirectory(const std::string& hostDirectory,
                                                 Reading reading = Reading::kThisListing, bool withStats = false);

// The host name of the entry of `hostDirectory` to which the DOS name
// `dosName` (any letter case) was handed out and which has not been seen to
// go since, or empty: for a directory that cannot be read for a while.
std::string hostNameOfKept(const std::string& hostDirectory, std::string_view dosName);

// Directory reads since the start of the run, for tests.
std::size_t directoryReads();

}  // namespace dos
