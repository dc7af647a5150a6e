// The emulator options that the user may set: 23 constant entries, each a
// flat sequence of texts ended by a null pointer: title, switch, then label
// and value of every choice in the order they are offered.
#pragma once

namespace setup {

using OptionEntry = const char* const*;

inline constexpr int kOptionCount = 23;

extern const char* const kEmulationModelOption[];
extern const char* const kMegaromMapperOption[];

// All entries in setup order: the setup screen's rows and the configuration
// file's lines follow it.
extern const OptionEntry kSetupOptions[kOptionCount];

}  // namespace setup
