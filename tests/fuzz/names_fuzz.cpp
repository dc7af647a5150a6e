// Any host file names in a directory: every DOS name listed is a valid 8.3
// ASCII name, unique in its directory, the same in a second listing, and
// resolves back to its own host entry.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos/directory_search.h"
#include "dos/drives.h"
#include "fuzz_tree.h"

namespace {

// The usual Linux limit on one path component, in bytes; open refuses a longer name.
constexpr std::size_t kMaxHostName = 255;
constexpr int kDriveD = 4;

// Aborting lets the fuzzer record the input as a crash.
void require(bool condition, const char* what, const std::string& name = "") {
  if (!condition) {
    std::fprintf(stderr, "names fuzz: %s %s\n", what, name.c_str());
    std::abort();
  }
}

bool validCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("!#$%&'()-@^_`{}~", c);
}

void requireValidShortName(const std::string& name) {
  // Splits at the first dot, so a second one stays in the extension and fails the character check:
  // "A.B.C" gives the base "A" and the extension "B.C", whose length passes but whose dot does
  // not.
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  require(!base.empty() && base.size() <= 8, "base of 1-8 characters:", name);
  require(extension.size() <= 3 && (dot == std::string::npos || !extension.empty()),
          "extension of 0-3 characters:", name);
  for (char c : base + extension) {
    require(validCharacter(static_cast<unsigned char>(c)) || c == '~', "valid character:", name);
  }
}

// Needs drive D: mapped to dir. Each DOS name is resolved while the search is still under way.
std::map<std::string, std::string> listing(const std::filesystem::path& dir) {
  std::map<std::string, std::string> names;  // DOS name -> host name
  dos::ffblk record;
  for (int done = dos::findfirst("D:\\*.*", &record, dos::FA_DIREC); done == 0;
       done = dos::findnext(&record)) {
    std::string name = record.ff_name;
    require(names.count(name) == 0, "unique:", name);
    requireValidShortName(name);
    std::string host = dos::hostPathOf(("D:\\" + name).c_str());
    // rfind from position 0 is a prefix test; the added "/" keeps a sibling that merely begins
    // with the same letters from passing.
    require(host.rfind(dir.string() + "/", 0) == 0, "resolves inside its directory:", name);
    names[name] = host.substr(dir.string().size() + 1);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const fs::path dir = fuzz::FuzzTree::instance().root() / "names";
  // Entries left by the previous input would show up in the listing without being in created.
  fs::remove_all(dir);
  fs::create_directories(dir);
  dos::resetDrives();
  dos::mapDrive(kDriveD, dir.string());

  // Names are separated by '/' (which no host name can hold); NUL ends them.
  std::set<std::string> created;
  std::string name;
  auto create = [&] {
    // Cut before the insert, so that two long names with the same first 255 bytes count as one
    // entry.
    if (name.size() > kMaxHostName) name.resize(kMaxHostName);
    if (!name.empty() && name != "." && name != ".." && created.insert(name).second) {
      int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) {
        ::close(fd);
      } else {
        // The host refused the name, so the listing must not be expected to show it.
        created.erase(name);
      }
    }
    name.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '/' || data[i] == '\0') {
      create();
    } else {
      name += static_cast<char>(data[i]);
    }
  }
  // The last name needs no separator: "a/b" creates "a" in the loop and "b" here.
  create();

  std::map<std::string, std::string> first = listing(dir);
  require(listing(dir) == first, "the same names in a second listing");
  std::set<std::string> resolved;
  for (const auto& [dosName, host] : first) resolved.insert(host);
  std::set<std::string> visible;
  for (const std::string& n : created) {
    // Host names with a leading dot must stay out of the listing; the set comparison below fails
    // if one appears. Empty names never enter created, so n[0] is a real character.
    if (n[0] != '.') visible.insert(n);
  }
  require(resolved == visible, "every visible entry listed once, under its own name");
  return 0;
}
