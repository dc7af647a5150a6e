// DOS 8.3 names for host directory entries: which host names are valid DOS
// names, and the parts and numbered aliases of those that are not.
//
// Every listed host entry gets one DOS name, computed per directory from its
// contents alone, so that every process gives the same names and every name
// resolves back to exactly one entry. Names that already are valid 8.3 names
// claim their upper-case form; all others get a numbered alias (LONGFI~1.TXT).
// A directory's view (dos_directory.h) names its entries by these rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dos {

// 8 characters, a dot, 3 characters and the NUL.
inline constexpr std::size_t kDosNameSize = 13;
inline constexpr std::size_t kBaseLength = 8;
inline constexpr std::size_t kExtensionLength = 3;

// Aliases carry at most 7 digits: "~" and 7 digits fill the whole base.
inline constexpr std::size_t kMaxAliasDigits = 7;
// Characters of the base kept before "~N": 7 minus the digits of N.
inline constexpr std::size_t kAliasBaseRoom = kBaseLength - 1;
inline constexpr std::size_t kAliasBaseKept = kAliasBaseRoom - 1;  // with the fewest digits

// The base and extension an alias is made of. An alias never keeps more
// than the base's first 6 characters, so no more are kept.
struct AliasParts {
  char base[kAliasBaseKept];
  std::uint8_t baseLength = 0;
  char extension[kExtensionLength];
  std::uint8_t extensionLength = 0;
};

// The parts of the aliases of a host name.
AliasParts aliasPartsOf(std::string_view hostName);

// Writes the alias numbered `number` (of `digits` digits) into `out`, which
// holds kDosNameSize - 1 characters; returns its length.
std::uint8_t formAlias(char* out, const AliasParts& parts, unsigned number, std::size_t digits);

// An alias of d digits keeps the first 7 - d characters of the base, so all
// names whose bases share those characters, and whose extensions are the
// same, try the same d-digit aliases in the same order: their group, told by
// the number of digits and those characters.
std::uint64_t groupOf(const AliasParts& parts, std::size_t digits);

// Host entries whose names start with a dot are hidden: never listed.
bool isHiddenName(std::string_view hostName);
// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 or CLOCK$, in any letter case.
bool isDeviceName(std::string_view base);
// At most one dot, neither first nor last; a base of 1-8 and an extension of
// 0-3 DOS name characters; a base that is not a device name.
bool isValidDosName(std::string_view hostName);

}  // namespace dos
