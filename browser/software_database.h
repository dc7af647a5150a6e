// The MSX software database: an XML file of MSX, ColecoVision and
// Spectravideo cartridges, each with its title, company and year and the
// SHA-1 of each known dump of it, with the mapper type of a megarom.
//
// Only what the setup picker tells the user is kept; the rest of the file
// streams past. Nothing in the file can make reading it fail other than by
// giving no database: a file that is not well-formed XML of the expected
// root counts as no database, and a broken entry is left out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

// The SHA-1 of a file: what the database knows each dump by.
using Sha1Digest = std::array<unsigned char, 20>;

// The largest database file that is read; the real one is about 1.2 MB.
inline constexpr std::uintmax_t kLargestSoftwareDatabase = 64u << 20;

struct KnownSoftware {
  std::string title;
  std::string company;
  std::string year;  // empty unless four digits
  bool msx = true;   // false for a ColecoVision or Spectravideo entry
};

struct KnownDump {
  Sha1Digest hash{};
  std::uint32_t software = 0;  // index into software()
  bool megarom = false;        // a <megarom> dump, else a <rom> one
  std::string type;            // the mapper type; empty for a plain <rom>
};

class SoftwareDatabase {
 public:
  // The database in the file at `hostPath`; null when the file is missing,
  // cannot be read, is not a regular file, is larger than
  // kLargestSoftwareDatabase or is not a database.
  static std::unique_ptr<SoftwareDatabase> read(const char* hostPath);
  // The same from the file's bytes.
  static std::unique_ptr<SoftwareDatabase> fromText(std::string_view xml);

  // The dump with this SHA-1, or null. Where two entries claim one SHA-1,
  // the first in the file answers.
  const KnownDump* find(const Sha1Digest& hash) const;
  const KnownSoftware& softwareOf(const KnownDump& dump) const { return software_[dump.software]; }

  const std::vector<KnownDump>& dumps() const { return dumps_; }
  const std::vector<KnownSoftware>& software() const { return software_; }

 private:
  friend class SoftwareDatabaseParser;
  std::vector<KnownSoftware> software_;
  std::vector<KnownDump> dumps_;  // sorted by hash, one dump per hash
};

}  // namespace browser
