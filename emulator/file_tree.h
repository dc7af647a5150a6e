// Files and trees of files as the private directory of a DOSBox run and its
// putting-back make, copy and remove them: every name they make is hidden
// and Lumo's own, a copy keeps the holes of its file and shares its blocks
// where the file system can, and no copy of a tree holds a symbolic link.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Every name made here, a private directory's own and every temporary one, is this and kMadeNameLetters letters (a
// temporary one then kTemporarySuffix): short, so that it fits beside any host name, and hidden, so that no listing
// shows it and no DOS program can make one.
inline constexpr std::string_view kMadeNamePrefix = ".lumo-";
inline constexpr std::size_t kMadeNameLetters = 8;
inline constexpr std::string_view kTemporarySuffix = ".part";
// Made names tried before giving up.
inline constexpr int kNameAttempts = 100;
inline constexpr mode_t kPrivateMode = 0700;
// Trees are walked no further than this many entries each.
inline constexpr std::size_t kWalkLimit = 100000;

// A made name, and a temporary one.
std::string madeName();
std::string temporaryName();

// The last component of the host path `path`; `name` in the host directory `directory`.
std::string hostNameOf(const std::string& path);
std::string joined(const std::string& directory, const std::string& name);

long long nanoseconds(const timespec& time);

// Makes every directory of the absolute `path` that is missing, mode 0700.
bool makeDirectories(const std::string& path);

// The names in a directory, in byte order, read before any of them moves.
std::vector<std::string> entryNames(const std::string& directory);
// Removes a tree made here; nothing in it is followed.
void removeTree(const std::string& path);
// Gives the tree `path` to `owner` and `group`; nothing in it is followed.
void giveTree(const std::string& path, uid_t owner, gid_t group);
// Gives the open file or directory `fd` to the owner and group of `owner`, where that is set.
bool give(int fd, const struct stat* owner);

// Told how many more bytes a copy has done.
using CopyReport = void (*)(std::uint64_t bytes);

// Makes the open file `out` a copy of the bytes of the open file `in`: a reflink, sharing the blocks, where the file
// system has them; else its data alone, so that its holes stay holes.
bool copyData(int in, int out, CopyReport copied = nullptr);
// Copies the regular files and directories of the tree `from` (in a private directory) into the open directory `to`,
// each made relative to its directory's descriptor, so that no name that another user may change leads the copy
// elsewhere, and given to `owner`'s owner and group where that is set. Symbolic links are not copied, so none leaves
// the private directory. No more than `budget` entries.
bool copyTree(const std::string& from, int to, const struct stat* owner, std::size_t& budget,
              CopyReport copied = nullptr);

// Whether the entry `name` of the open directory `directory` is the open file or directory `fd`.
bool holds(int directory, const std::string& name, int fd);
// Whether `path` is a symbolic link whose text is `target`.
bool isLinkTo(const std::string& path, const std::string& target);
// A path that reaches what `fd` is open on, wherever it is now.
std::string throughDescriptor(int fd);

// NAME.EXT, then NAME-2.EXT, NAME-3.EXT, ... for `number` 1, 2, 3, ...
std::string freeNameCandidate(const std::string& name, int number);

}  // namespace dos
