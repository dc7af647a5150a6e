// The configuration file's path, formed once by the launcher at start-up
// from the start directory, and read by the setup screen.
#pragma once

#include "dos/drives.h"
#include "setup/option_table.h"

namespace setup {

extern char configFilePath[dos::kPathSize];

// Forms configFilePath: `startDirectory` (getcwd's form), one backslash and
// the file name, as they stand; at a drive's root this gives the slash
// followed by the backslash. False, leaving it as it was, where the path
// does not fit.
bool formConfigFilePath(const char* startDirectory);

}  // namespace setup
