// Reading a host file that the program did not write and must not trust: a
// regular file up to a size, in pieces as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace browser {

enum class HostFileRead { kRead, kTooLarge, kUnreadable, kStopped };

// Hands the bytes of the regular file at `hostPath` to `piece` in order,
// until the end or until `piece` returns false (kStopped). A file larger
// than `limit` bytes, when opened or while it is read, is kTooLarge; a file
// that is missing, cannot be read or is not a regular file (a FIFO is never
// waited on) is kUnreadable.
HostFileRead readHostFile(const char* hostPath, std::uintmax_t limit,
                          const std::function<bool(std::span<const unsigned char>)>& piece);

}  // namespace browser
