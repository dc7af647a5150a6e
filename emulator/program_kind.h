// What kind of program a host file is, told from the file itself.
#pragma once

#include <string>

#include "emulator/spawn_failure.h"

namespace dos {

enum class ProgramKind {
  kNative,  // an ELF executable or a "#!" script with the execute bit: run directly
  kDos,     // "MZ" or "ZM" first, execute bit or not: run in DOSBox
};

struct ProgramFile {
  ProgramKind kind = ProgramKind::kNative;
  // A script's interpreter as its "#!" line names it; empty for any other
  // file.
  std::string interpreter;
};

// The kind of the program at `hostPath` in `program`, and kNone; or why it
// is no program that can run, in this order: kNotFound, kNotARegularFile
// (told by its status: a FIFO is never opened), kCannotBeRead, then by its
// first bytes kNoExecuteBit, kNoInterpreter (with `program.interpreter`)
// or kNotAProgram.
SpawnFailure programKind(const std::string& hostPath, ProgramFile& program);

}  // namespace dos
