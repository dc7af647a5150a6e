// A megarom mapper guessed from a cartridge's own bytes, for a cartridge the
// software database does not know.
#pragma once

#include <span>

namespace browser {

// The MEGAROM MAPPER TYPE row whose bank registers the cartridge's code
// writes to most often, or null when no row leads (a tie, or no write).
const char* guessMapper(std::span<const unsigned char> cartridge);

}  // namespace browser
