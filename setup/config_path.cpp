/*
 * Defines the shared buffer for the configuration file's path, empty until Launcher::startUp fills
 * it.
 */
#include "setup/config_path.h"

namespace setup {

char configFilePath[dos::kPathSize] = {};

}  // namespace setup
