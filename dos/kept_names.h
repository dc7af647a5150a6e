// DOS names kept. Within one run, a name that has been handed out (listed,
// or given as part of the current directory's path) stays with its entry
// while the entry exists, as names on a DOS disk do: an entry that appears
// beside it later takes the next free name instead, even where it sorts
// first. A name is given up only by a reading of its directory that no
// longer holds the entry; a directory that cannot be read for a while keeps
// its names. The names of the start directory's components stay taken for
// the whole run, even while an entry is gone.
//
// A directory's view passes the names it handed out on to the next view of
// it (dos_directory.h); the names kept for the whole run are here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// A DOS name kept for the whole run for the entry of a host name.
struct KeptName {
  std::string hostName;
  std::string dosName;
};

// For the whole run, each entry named keeps its DOS name, even while it is
// gone, so that no other entry takes that name: for the start directory's
// components. In place of those named so before.
struct RunName {
  std::string hostDirectory;
  KeptName name;
};
void keepForTheRun(const std::vector<RunName>& names);
// The DOS name kept for the whole run for `hostName` in `hostDirectory`, or
// empty.
std::string dosNameKeptForTheRun(const std::string& hostDirectory, std::string_view hostName);
// The names kept for the whole run in `hostDirectory`, or null.
const std::vector<KeptName>* namesKeptForTheRun(const std::string& hostDirectory);

}  // namespace dos
