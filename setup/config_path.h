// The configuration file's path, formed once by the launcher at start-up
// from the start directory, and read by the setup screen.
#pragma once

#include "dos/drives.h"

namespace setup {

inline constexpr const char* kConfigFileName = "KORB-DOS.CFG";

extern char configFilePath[dos::kPathSize];

}  // namespace setup
