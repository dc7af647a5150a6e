// The DOS file system on a Linux host: drives, current directories and the
// resolution of DOS paths. Beside it in this folder:
//   directory_search.h  findfirst and findnext;
//   wildcard.h          the wildcard match of DOS names;
//   dos_names.h         the rules of DOS names and their numbered aliases;
//   dos_directory.h     the DOS view of one host directory, which names its
//                       entries;
//   directory_reader.h  the reading of a directory's pieces on a helper
//                       thread;
//   directory_cache.h   the views that a listing uses, kept while their
//                       directories are unchanged;
//   listing.h           the listing under way, and its end;
//   kept_names.h        the DOS names kept for the whole run;
//   file_io.h           buffered files;
//   dos_string.h        the byte-string calls.
//
// Drives are a table from letter to host directory: the program maps C: to
// the host root and nothing else; tests map more letters. Each drive keeps
// its own current directory. Host entries are seen through deterministic
// 8.3 DOS names computed per directory from its contents alone.
#pragma once

#include <string>
#include <string_view>

namespace dos {

inline constexpr int kDriveLetters = 26;
// The callers' bound for getcwd and the size of their path buffers.
inline constexpr int kPathSize = 128;

// Drive table. mapDrive(3, "/") is C: at the host root; the current directory
// of a newly mapped drive is its root. resetDrives() empties the table.
void mapDrive(int drive, const std::string& hostRoot);
void resetDrives();
// The program's own table: C: at "/", current drive C:, its current
// directory the host's current directory. False when that directory cannot
// be read.
bool mapHostDrives();

// Host directory of the current directory of the current drive, or of
// `drive`; empty when that drive is not mapped.
std::string currentHostDirectory();
std::string currentHostDirectory(unsigned drive);

void _dos_getdrive(unsigned* drive);
void _dos_setdrive(unsigned drive, unsigned* count);
// The form it gives keeps leading to the current directory for as long as
// the program runs, while the directory exists, whatever comes and goes
// beside its components: a path that the program holds on to, such as its
// start directory, must not move.
char* getcwd(char* buffer, int size);
int chdir(const char* path);

// Whether a path starts with a drive letter and a colon.
bool hasDrivePrefix(std::string_view path);

// What a DOS path names on the host.
struct HostPath {
  std::string path;        // host path; components that do not exist as written
  bool exists = false;     // every component was found
  bool directory = false;  // it exists and is a directory
  bool driveRoot = false;  // it is its drive's root
};

// How the last component of a path is looked up. Files opened by name also
// accept a host name that differs only in letter case.
enum class LastComponent { kDosNameOrExact, kAlsoAnyCase };

// Resolves a DOS path (absolute, drive-relative or relative to the current
// directory; either slash; any letter case) component by component against
// the DOS names, falling back to a host name spelled exactly. "." and ".."
// never lead above the drive's root. False when its drive is not mapped.
bool resolveDosPath(std::string_view dosPath, HostPath& out,
                    LastComponent last = LastComponent::kDosNameOrExact);

// Resolves an absolute DOS path (letter, colon, backslash or slash) on a
// mapped drive to the host path it names, in the host's own spelling;
// components that do not exist stay as written. Empty when the path is not
// absolute or its drive is not mapped.
std::string hostPathOf(const char* dosPath);

// The directory that holds the entry at the absolute host path `hostPath`:
// all before its last slash, "/" for an entry of the root.
std::string hostParentOf(const std::string& hostPath);

}  // namespace dos
