// What kind of program a host file is, told from the file itself.
#pragma once

#include <string>

#include "console/spawn_failure.h"

namespace dos {

enum class ProgramKind {
  kNative,  // an ELF executable or a "#!" script with the execute bit: run directly
  kDos,     // "MZ" or "ZM" first, execute bit or not: run in DOSBox
};

// The kind of the program at `hostPath` in `kind`, and kNone; or why it is
// no program that can run: kNotFound, kNoExecuteBit or kNotAProgram.
SpawnFailure programKind(const std::string& hostPath, ProgramKind& kind);

}  // namespace dos
