/*
 * Forms the configuration file's path in one shared buffer, measuring before it writes, so a path
 * that does not fit leaves the buffer untouched.
 */
#include "setup/config_path.h"

#include <cstring>

namespace setup {

char configFilePath[dos::kPathSize] = {};

bool formConfigFilePath(const char* startDirectory) {
  // The two ones are the backslash and the closing NUL.
  std::size_t needed = std::strlen(startDirectory) + 1 + std::strlen(kConfigFileName) + 1;
  if (needed > sizeof configFilePath) return false;
  std::strcpy(configFilePath, startDirectory);
  std::strcat(configFilePath, "\\");
  std::strcat(configFilePath, kConfigFileName);
  return true;
}

}  // namespace setup
