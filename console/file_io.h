// Buffered files as the DOS runtime gives them: "rb" reads bytes unchanged,
// "wt" writes every line feed as carriage return and line feed.
//
// A file opened with "wt" replaces the old one only when it is closed and
// every byte has reached the disk: the new contents go to a temporary file
// beside it, which is renamed over the old one (keeping its permission bits;
// through a symbolic link, the file it points to is replaced). When anything
// fails, the temporary file is removed, the old file stays as it was and
// fclose returns EOF. A file that does not exist is created under the last
// component of the path as written; one whose name differs only in letter
// case is used instead.
#pragma once

#include <cstddef>

namespace dos {

struct FILE;

// Only the modes "rb" and "wt"; any other gives null.
FILE* fopen(const char* path, const char* mode);
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* file);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* file);
int fclose(FILE* file);

namespace detail {
// For tests: the next file writes fail once `bytes` more bytes have been
// written, as a full disk would make them fail.
void failWritesAfter(std::size_t bytes);
}  // namespace detail

}  // namespace dos
