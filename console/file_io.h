// Buffered files as the DOS runtime gives them: "rb" reads bytes unchanged,
// "wt" writes every line feed as carriage return and line feed.
#pragma once

#include <cstddef>

namespace dos {

struct FILE;

FILE* fopen(const char* path, const char* mode);
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* file);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* file);
int fclose(FILE* file);

}  // namespace dos
