// Any bytes as the MSX software database: reading them either gives no
// database or one whose every dump belongs to a kept entry, is found by its
// own SHA-1, and describes itself in both questions without fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "browser/game_description.h"
#include "browser/software_database.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "softwaredb fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto database = browser::SoftwareDatabase::fromText(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (database == nullptr) return 0;
  for (const browser::KnownDump& dump : database->dumps()) {
    require(dump.software < database->software().size(), "a dump of no entry");
    require(database->find(dump.hash) == &dump, "a dump not found by its own SHA-1");
    require(!database->softwareOf(dump).title.empty(), "an entry without a title");
    require(!dump.megarom || !dump.type.empty(), "a megarom without a type");
    browser::GameFile file;
    file.status = browser::GameFile::Status::kRead;
    file.hash = dump.hash;
    const browser::GameDescription description = browser::describeGame(database.get(), file);
    require(description.mapper.title == database->softwareOf(dump).title, "another entry's title");
  }
  return 0;
}
