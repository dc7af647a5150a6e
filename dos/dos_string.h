// Byte-string helpers of the DOS runtime that the C library lacks. Letter
// case is changed and compared over the ASCII letters only.
#pragma once

#include <cstddef>
#include <string_view>

namespace dos {

int toupper(int c);
int tolower(int c);
int stricmp(const char* a, const char* b);
int strnicmp(const char* a, const char* b, std::size_t n);
// Whether two byte strings are the same but for the letter case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Decimal (or any radix 2-36) digits of `value`, a minus sign for negatives.
char* itoa(int value, char* buffer, int radix);

}  // namespace dos
