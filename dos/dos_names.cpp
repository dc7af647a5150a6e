#include "dos/dos_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "dos/dos_string.h"

namespace dos {
namespace {

constexpr std::array<std::string_view, 5> kDeviceBases = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};

constexpr bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Letters, digits and the punctuation that DOS names may hold.
constexpr std::array<bool, 256> kDosNameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = isAsciiLetter(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9');
  }
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isDosNameCharacter(unsigned char c) { return kDosNameCharacters[c]; }

// The codes of the characters that an alias holds, from 1: every group of
// aliases is told by one number (see groupOf).
constexpr std::array<std::uint8_t, 256> kAliasCharacterCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  std::uint8_t next = 1;
  for (int c = 0; c < 256; ++c) {
    if (kDosNameCharacters[c] && !(c >= 'a' && c <= 'z')) codes[c] = next++;
  }
  return codes;
}();
constexpr int kAliasCharacterBits = 6;
static_assert(26 + 10 + 16 < 1 << kAliasCharacterBits);

}  // namespace

AliasParts aliasPartsOf(std::string_view hostName) {
  // Spaces are dropped, other bytes that a DOS name cannot hold become "_",
  // letters go to upper case; leading dots are stripped.
  auto mapped = [](unsigned char c) {
    return c == '.' || isDosNameCharacter(c) ? static_cast<char>(toupper(c)) : '_';
  };
  std::size_t start = 0;
  while (start < hostName.size() && (hostName[start] == ' ' || hostName[start] == '.')) ++start;
  std::string_view rest = hostName.substr(start);
  // The extension: what follows the last dot, if anything but spaces does.
  std::size_t end = rest.size();
  AliasParts parts;
  std::size_t lastDot = rest.rfind('.');
  if (lastDot != rest.npos && rest.find_first_not_of(' ', lastDot + 1) != rest.npos) {
    for (std::size_t i = lastDot + 1; i < rest.size() && parts.extensionLength < kExtensionLength; ++i) {
      if (rest[i] != ' ') parts.extension[parts.extensionLength++] = mapped(static_cast<unsigned char>(rest[i]));
    }
    end = lastDot;
  }
  for (std::size_t i = 0; i < end && parts.baseLength < kAliasBaseKept; ++i) {
    char c = rest[i];
    if (c != ' ' && c != '.') parts.base[parts.baseLength++] = mapped(static_cast<unsigned char>(c));
  }
  if (parts.baseLength == 0) parts.base[parts.baseLength++] = '_';
  return parts;
}

std::uint8_t formAlias(char* out, const AliasParts& parts, unsigned number, std::size_t digits) {
  std::size_t length = std::min<std::size_t>(parts.baseLength, kAliasBaseRoom - digits);
  std::memcpy(out, parts.base, length);
  out[length++] = '~';
  length = static_cast<std::size_t>(std::to_chars(out + length, out + kDosNameSize - 1, number).ptr - out);
  if (parts.extensionLength > 0) {
    out[length++] = '.';
    std::memcpy(out + length, parts.extension, parts.extensionLength);
    length += parts.extensionLength;
  }
  return static_cast<std::uint8_t>(length);
}

std::uint64_t groupOf(const AliasParts& parts, std::size_t digits) {
  std::uint64_t group = digits;
  std::size_t kept = std::min<std::size_t>(parts.baseLength, kAliasBaseRoom - digits);
  for (std::size_t i = 0; i < kAliasBaseKept; ++i) {
    group = group << kAliasCharacterBits | (i < kept ? kAliasCharacterCodes[static_cast<unsigned char>(parts.base[i])] : 0u);
  }
  for (std::size_t i = 0; i < kExtensionLength; ++i) {
    group = group << kAliasCharacterBits |
            (i < parts.extensionLength ? kAliasCharacterCodes[static_cast<unsigned char>(parts.extension[i])] : 0u);
  }
  return group;
}

bool isHiddenName(std::string_view hostName) { return !hostName.empty() && hostName.front() == '.'; }

bool isDeviceName(std::string_view base) {
  for (std::string_view device : kDeviceBases) {
    if (equalsIgnoringCase(base, device)) return true;
  }
  for (std::string_view device : kNumberedDevices) {
    if (base.size() == device.size() + 1 && equalsIgnoringCase(base.substr(0, device.size()), device) &&
        base.back() >= '1' && base.back() <= '9') {
      return true;
    }
  }
  return false;
}

bool isValidDosName(std::string_view hostName) {
  if (hostName.size() > kDosNameSize - 1) return false;
  std::size_t dot = hostName.find('.');
  std::string_view base = hostName.substr(0, dot);
  std::string_view extension = dot == hostName.npos ? std::string_view() : hostName.substr(dot + 1);
  if (dot != hostName.npos && (extension.empty() || extension.find('.') != extension.npos)) return false;
  if (base.empty() || base.size() > kBaseLength || extension.size() > kExtensionLength) return false;
  for (char c : hostName) {
    if (c != '.' && !isDosNameCharacter(static_cast<unsigned char>(c))) return false;
  }
  return !isDeviceName(base);
}

}  // namespace dos
