// What the status row says of the chosen game while the setup picker asks
// for its emulation model and mapper: what the MSX software database knows
// of the file, or what its own bytes suggest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/software_database.h"

namespace browser {

// Where the database is, unless LUMO_SOFTWARE_DB names another file.
inline constexpr const char* kSoftwareDatabasePath = "/usr/share/openmsx/softwaredb.xml";
inline constexpr const char* kSoftwareDatabaseVariable = "LUMO_SOFTWARE_DB";
// The largest game file that is read to be looked up.
inline constexpr std::uintmax_t kLargestLookedUpGame = 16u << 20;
// A cartridge up to this size fills the slot's pages without a mapper.
inline constexpr std::uintmax_t kLargestPlainCartridge = 64u << 10;

// One status-row text: a title, which is cut where the row is too short,
// followed by the rest, which never is. Either may be empty.
struct StatusText {
  std::string title;
  std::string rest;

  bool operator==(const StatusText&) const = default;
};

// What each of the two questions shows.
struct GameDescription {
  StatusText model;
  StatusText mapper;

  bool operator==(const GameDescription&) const = default;
};

// What reading a game file found.
struct GameFile {
  enum class Status { kRead, kTooLarge, kUnreadable };
  Status status = Status::kUnreadable;
  bool disk = false;
  std::uintmax_t size = 0;
  Sha1Digest hash{};
  // For a cartridge larger than kLargestPlainCartridge, the row its bank
  // writes suggest (null for none).
  const char* guess = nullptr;
};

// The regular file at `hostPath`, hashed and, for a large cartridge, guessed.
GameFile readGameFile(const char* hostPath, bool disk);

// The two texts for a game file; `database` is null where none could be
// read, from `namedDatabase` (the file that LUMO_SOFTWARE_DB names) or, where
// that is empty, from kSoftwareDatabasePath. A cartridge's bank writes are
// told without a database too.
GameDescription describeGame(const SoftwareDatabase* database, const GameFile& file,
                             std::string_view namedDatabase = {});

// The menu row of MEGAROM MAPPER TYPE that runs a dump of the database,
// as the status row names it.
std::string mapperRowOf(const KnownDump& dump);

// The host text that shows `text` in at most `cells` cells: the title cut
// and closed by "..." where the whole is too long, the rest as it is.
std::string statusRowText(const StatusText& text, std::size_t cells);

// The texts for the file at `hostPath`. The database is read on the first
// call of the run, from kSoftwareDatabasePath or the file that
// LUMO_SOFTWARE_DB names; the answer for the last file is kept while that
// file stays as it was, so that asking again costs nothing.
const GameDescription& describeChosenGame(const char* hostPath, bool disk);

}  // namespace browser
