#include "browser/game_description.h"

#include <nettle/sha1.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "browser/host_file.h"
#include "browser/mapper_guess.h"
#include "dos/dos_string.h"
#include "console/host_text.h"

namespace browser {
namespace {

// The database's mapper types, and the MEGAROM MAPPER TYPE row that runs a
// cartridge of each. Beware the names: the database's "Konami" is Konami's
// mapper without the sound chip, the menu's konami4 8kb; the menu's
// konami 8kb is what the database calls "GenericKonami". The SRAM types
// are those mappers with a battery-backed save in the cartridge.
struct MapperRow {
  const char* type;
  const char* label;
  bool sram;
};

constexpr MapperRow kMapperRows[] = {
    {"KonamiSCC", "konami5 8kb", false},    {"Konami", "konami4 8kb", false},
    {"ASCII8", "ascii 8kb", false},         {"ASCII16", "ascii 16kb", false},
    {"GenericKonami", "konami 8kb", false}, {"16kb", "konami 16kb", false},
    {"ASCII8SRAM2", "ascii 8kb", true},     {"ASCII8SRAM8", "ascii 8kb", true},
    {"ASCII16SRAM2", "ascii 16kb", true},   {"ASCII16SRAM8", "ascii 16kb", true},
};

// Types of a cartridge that needs no mapper: "Normal" and its variants by
// address, "Mirrored" ones, and the "Page" ones by the pages they fill.
constexpr const char* kPlainTypes[] = {"Normal", "Mirrored", "Page"};

constexpr const char* kWithSram = " with SRAM";
constexpr const char* kPlainRow = "a plain cartridge: -default-";
constexpr const char* kNoMenuRow = ", no menu row";

constexpr const char* kNoDatabase = "no MSX software database";
constexpr const char* kInstallDatabase = " (install openmsx-data)";
constexpr const char* kNoDatabaseAt = " at ";
constexpr const char* kTooLarge = "too large to look up";
constexpr const char* kUnreadable = "cannot be read to look up";
constexpr const char* kNotInDatabase = "not in the database";
constexpr const char* kNeedsNoMapper = "; a plain cartridge needs no mapper";
constexpr const char* kGuessed = "; its bank writes suggest ";
constexpr const char* kNotMsx = ": not an MSX cartridge";

constexpr std::string_view kCutMark = "...";

// Cells that a host text takes on the status row.
std::size_t cellsOf(std::string_view text) {
  std::size_t cells = 0;
  for (const dos::HostCharacter& shown : dos::hostCharacters(text, SIZE_MAX, dos::localeCharset())) {
    cells += static_cast<std::size_t>(shown.cells);
  }
  return cells;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The database spells some types in lower case ("page23").
bool isPlainType(const std::string& type) {
  for (const char* plain : kPlainTypes) {
    const std::size_t length = std::strlen(plain);
    if (dos::strnicmp(type.c_str(), plain, length) != 0) continue;
    if (type.find_first_not_of("0123456789ABCDEFabcdef", length) == std::string::npos) return true;
  }
  return false;
}

// "Title (Company, 1990)": the parts the entry has.
StatusText identify(const KnownSoftware& software) {
  StatusText text{software.title, {}};
  std::string credit = software.company;
  if (!software.year.empty()) credit += (credit.empty() ? "" : ", ") + software.year;
  if (!credit.empty()) text.rest = " (" + credit + ")";
  return text;
}

StatusText plainText(std::string text) { return StatusText{{}, std::move(text)}; }

}  // namespace

std::string mapperRowOf(const KnownDump& dump) {
  if (dump.type.empty() || isPlainType(dump.type)) return kPlainRow;
  for (const MapperRow& row : kMapperRows) {
    if (dos::stricmp(dump.type.c_str(), row.type) == 0) return std::string(row.label) + (row.sram ? kWithSram : "");
  }
  return dump.type + kNoMenuRow;
}

std::string statusRowText(const StatusText& text, std::size_t cells) {
  std::string whole = text.title + text.rest;
  const std::size_t restCells = cellsOf(text.rest) + kCutMark.size();
  // Where even the rest does not fit, the row keeps its end as it keeps a
  // long path's.
  if (cellsOf(whole) <= cells || restCells >= cells) return whole;

  // The longest beginning of the title, ended between two characters, that
  // leaves room for the mark and the rest.
  const std::string_view title = text.title;
  auto boundary = [&](std::size_t length) {
    while (length > 0 && length < title.size() && isContinuationByte(title[length])) --length;
    return length;
  };
  std::size_t fits = 0;
  std::size_t tooLong = title.size();
  while (tooLong - fits > 1) {
    const std::size_t middle = fits + (tooLong - fits) / 2;
    if (cellsOf(title.substr(0, boundary(middle))) <= cells - restCells) {
      fits = middle;
    } else {
      tooLong = middle;
    }
  }
  std::string cut(title.substr(0, boundary(fits)));
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut + std::string(kCutMark) + text.rest;
}

GameFile readGameFile(const char* hostPath, bool disk) {
  GameFile file;
  file.disk = disk;
  // The whole file is kept for the guess, which reads across any boundary.
  std::vector<unsigned char> bytes;
  switch (readHostFile(hostPath, kLargestLookedUpGame, [&](std::span<const unsigned char> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return true;
  })) {
    case HostFileRead::kRead:
      break;
    case HostFileRead::kTooLarge:
      file.status = GameFile::Status::kTooLarge;
      return file;
    case HostFileRead::kUnreadable:
    case HostFileRead::kStopped:
      return file;
  }
  file.size = bytes.size();

  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, bytes.size(), bytes.data());
  sha1_digest(&context, file.hash.size(), file.hash.data());
  if (!disk && file.size > kLargestPlainCartridge) file.guess = guessMapper(bytes);
  file.status = GameFile::Status::kRead;
  return file;
}

GameDescription describeGame(const SoftwareDatabase* database, const GameFile& file, std::string_view namedDatabase) {
  auto both = [](StatusText text) { return GameDescription{text, text}; };
  if (database == nullptr) {
    // Where the variable names a file that is not there, the package may
    // well be installed: the path is what to put right.
    GameDescription description{
        plainText(kNoDatabase + (namedDatabase.empty() ? std::string(kInstallDatabase)
                                                        : kNoDatabaseAt + std::string(namedDatabase))),
        plainText(kNoDatabase)};
    if (file.guess != nullptr) description.mapper.rest += std::string(kGuessed) + file.guess;
    return description;
  }
  if (file.status == GameFile::Status::kTooLarge) return both(plainText(kTooLarge));
  if (file.status == GameFile::Status::kUnreadable) return both(plainText(kUnreadable));

  if (const KnownDump* dump = database->find(file.hash)) {
    const KnownSoftware& software = database->softwareOf(*dump);
    if (!software.msx) return both(StatusText{software.title, kNotMsx});
    GameDescription description{identify(software), identify(software)};
    description.mapper.rest += ": " + mapperRowOf(*dump);
    return description;
  }

  // A disk image holds no mapper; only a cartridge's bytes are guessed from.
  GameDescription description = both(plainText(kNotInDatabase));
  if (file.disk) return description;
  if (file.size <= kLargestPlainCartridge) {
    description.mapper.rest += kNeedsNoMapper;
  } else if (file.guess != nullptr) {
    description.mapper.rest += std::string(kGuessed) + file.guess;
  }
  return description;
}

const GameDescription& describeChosenGame(const char* hostPath, bool disk) {
  // Read once, on the first question of the run, and kept: it is never
  // needed at start-up, and the next question answers at once.
  static const std::string named = [] {
    const char* value = std::getenv(kSoftwareDatabaseVariable);
    return std::string(value != nullptr ? value : "");
  }();
  static const std::unique_ptr<SoftwareDatabase> database =
      SoftwareDatabase::read(named.empty() ? kSoftwareDatabasePath : named.c_str());

  // The file is known by its place and its state: the same path with other
  // bytes in it is read anew.
  struct Answer {
    std::string path;
    bool disk = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    GameDescription description;
  };
  static std::optional<Answer> last;
  struct stat status {};
  const bool known = ::stat(hostPath, &status) == 0;
  if (last && known && last->path == hostPath && last->disk == disk && last->device == status.st_dev &&
      last->inode == status.st_ino && last->size == status.st_size &&
      last->modified.tv_sec == status.st_mtim.tv_sec && last->modified.tv_nsec == status.st_mtim.tv_nsec) {
    return last->description;
  }
  last = Answer{hostPath, disk, status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                describeGame(database.get(), readGameFile(hostPath, disk), named)};
  if (!known) last->path.clear();
  return last->description;
}

}  // namespace browser
