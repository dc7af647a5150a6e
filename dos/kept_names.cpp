/*
 * Keeps one table, from host directory to the DOS names reserved there, which each call of
 * keepForTheRun replaces whole.
 */
#include "dos/kept_names.h"

#include <unordered_map>

namespace dos {
namespace {

// The names kept for the whole run, by host directory.
std::unordered_map<std::string, std::vector<KeptName>>& keptByDirectory() {
  static std::unordered_map<std::string, std::vector<KeptName>> kept;
  return kept;
}

}  // namespace

void keepForTheRun(const std::vector<RunName>& names) {
  auto& kept = keptByDirectory();
  kept.clear();
  for (const RunName& name : names) kept[name.hostDirectory].push_back(name.name);
}

std::string dosNameKeptForTheRun(const std::string& hostDirectory, std::string_view hostName) {
  const std::vector<KeptName>* kept = namesKeptForTheRun(hostDirectory);
  if (kept == nullptr) return std::string();
  for (const KeptName& name : *kept) {
    if (name.hostName == hostName) return name.dosName;
  }
  return std::string();
}

// The pointer is good only until the next keepForTheRun, which clears the table it leads into.
const std::vector<KeptName>* namesKeptForTheRun(const std::string& hostDirectory) {
  auto& kept = keptByDirectory();
  // find rather than [], so that asking about a directory adds no entry for it.
  auto it = kept.find(hostDirectory);
  return it != kept.end() ? &it->second : nullptr;
}

}  // namespace dos
