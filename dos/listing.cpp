/*
 * Numbers the listings, so that a stored number shows its age.
 */
#include "dos/listing.h"

namespace dos {
namespace {

std::uint64_t listingUnderWay = 1;

}  // namespace

void endListing() { ++listingUnderWay; }

std::uint64_t currentListing() { return listingUnderWay; }

}  // namespace dos
