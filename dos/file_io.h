// Buffered files as the DOS runtime gives them: "rb" reads bytes unchanged,
// "wt" writes every line feed as carriage return and line feed.
//
// A file opened with "wt" keeps what the user had whatever happens; through a
// symbolic link, it is the file at the end of the link that is written.
// - Where its directory allows it and the file has no other name and is the
//   user's own, the new contents go to a temporary file beside it, with the
//   old file's mode and group, which is renamed over the old one when it is
//   closed and every byte has reached the disk. When anything fails, the
//   temporary file is removed and the old file stays as it was.
// - Otherwise (a read-only directory, a second hard link, another owner, a
//   file mounted over its name) the file is rewritten in place, so that it
//   keeps its inode, names, owner and mode: the new bytes are written from
//   the start, each write first keeping the old bytes it covers (never more:
//   the file may be far larger than memory), and on closing they are synced
//   and the file is cut to their length. When anything fails before the cut,
//   the old bytes are written back over them. A file that cannot be read is
//   not opened this way.
// A file whose mode gives its owner no write permission is not opened for
// writing, whoever asks.
// fclose returns EOF after any failure. A file that does not exist is created
// under the last component of the path as written; one whose name differs
// only in letter case is used instead.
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
