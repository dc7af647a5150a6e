#include "browser/mapper_guess.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace browser::testing {
namespace {

constexpr std::size_t k128Kilobytes = 128 * 1024;

// A cartridge of zeros with LD (nnnn),A to each address, `times` times
// each, spread through its banks.
std::vector<unsigned char> cartridge(std::initializer_list<std::uint16_t> addresses, int times = 1) {
  std::vector<unsigned char> bytes(k128Kilobytes);
  std::size_t at = 0x10;
  for (int t = 0; t < times; ++t) {
    for (std::uint16_t address : addresses) {
      bytes[at] = 0x32;
      bytes[at + 1] = static_cast<unsigned char>(address & 0xff);
      bytes[at + 2] = static_cast<unsigned char>(address >> 8);
      at += 0x1003;
    }
  }
  return bytes;
}

TEST(MapperGuessTest, TheRowWithTheMostBankWritesIsTheGuess) {
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* guess;
  } cases[] = {
      {"konami4", cartridge({0x6000, 0x8000, 0xA000}), "konami4 8kb"},
      {"konami5", cartridge({0x5000, 0x7000, 0x9000, 0xB000}), "konami5 8kb"},
      {"ascii 8", cartridge({0x6000, 0x6800, 0x7000, 0x7800}), "ascii 8kb"},
      {"ascii 16", cartridge({0x6000, 0x77FF}), "ascii 16kb"},
      {"the most wins", cartridge({0x5000, 0x9000, 0xB000, 0x6800, 0x7800}), "konami5 8kb"},
      {"a tie", cartridge({0x4000, 0x9000}), nullptr},
      {"a tie at the top beside a smaller count", cartridge({0x6800, 0x7800, 0x5000, 0x9000, 0x77FF}), nullptr},
      {"none", cartridge({0x6000, 0x7000, 0x4001}), nullptr},
      {"no bytes", {}, nullptr},
  };
  for (const auto& c : cases) EXPECT_STREQ(guessMapper(c.bytes), c.guess) << c.what;
}

TEST(MapperGuessTest, AWriteReadsItsAddressFromTheTwoBytesAfterIt) {
  // The last three bytes are a write; two bytes at the end are not.
  std::vector<unsigned char> bytes = {0x00, 0x32, 0x00, 0x40};
  EXPECT_STREQ(guessMapper(bytes), "konami4 8kb");
  bytes = {0x32, 0x00, 0x40, 0x32, 0x00};
  EXPECT_STREQ(guessMapper(bytes), "konami4 8kb");
  // An address byte may itself open the next write: 32 32 00 50 writes 5000h
  // after 3232h.
  bytes = {0x32, 0x32, 0x00, 0x50};
  EXPECT_STREQ(guessMapper(bytes), "konami5 8kb");
}

}  // namespace
}  // namespace browser::testing
