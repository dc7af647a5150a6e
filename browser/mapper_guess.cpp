#include "browser/mapper_guess.h"

#include <array>
#include <cstdint>

namespace browser {
namespace {

// Z80 code switches a bank by storing the accumulator at the mapper's
// register: LD (nnnn),A, the byte 32h and the address, low byte first.
constexpr unsigned char kStoreAccumulator = 0x32;

struct BankRegisters {
  const char* label;  // the row of MEGAROM MAPPER TYPE
  std::array<std::uint16_t, 3> addresses;
  int count;
};

// Only the registers that tell the mappers apart: 6000h and 7000h are
// written by more than one of them.
constexpr BankRegisters kBankRegisters[] = {
    {"konami4 8kb", {0x4000, 0x8000, 0xA000}, 3},
    {"konami5 8kb", {0x5000, 0x9000, 0xB000}, 3},
    {"ascii 8kb", {0x6800, 0x7800}, 2},
    {"ascii 16kb", {0x77FF}, 1},
};
constexpr std::size_t kRows = std::size(kBankRegisters);

}  // namespace

const char* guessMapper(std::span<const unsigned char> cartridge) {
  std::array<long, kRows> writes{};
  for (std::size_t at = 0; at + 2 < cartridge.size(); ++at) {
    if (cartridge[at] != kStoreAccumulator) continue;
    const auto address = static_cast<std::uint16_t>(cartridge[at + 1] | cartridge[at + 2] << 8);
    for (std::size_t row = 0; row < kRows; ++row) {
      for (int i = 0; i < kBankRegisters[row].count; ++i) {
        if (kBankRegisters[row].addresses[static_cast<std::size_t>(i)] == address) ++writes[row];
      }
    }
  }
  const char* leader = nullptr;
  long most = 0;
  for (std::size_t row = 0; row < kRows; ++row) {
    if (writes[row] > most) {
      most = writes[row];
      leader = kBankRegisters[row].label;
    } else if (writes[row] == most) {
      leader = nullptr;
    }
  }
  return leader;
}

}  // namespace browser
