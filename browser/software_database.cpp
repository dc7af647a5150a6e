#include "browser/software_database.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "browser/host_file.h"
#include "dos/dos_string.h"

namespace browser {
namespace {

// The parser is handed the file in pieces as they are read, so that only
// what is kept takes memory; at most this much at a time.
constexpr std::size_t kParseChunk = 64 * 1024;
// More of a title or a company than any row can show is not kept.
constexpr std::size_t kLongestField = 1024;
constexpr std::size_t kHashDigits = 40;
constexpr std::size_t kYearDigits = 4;

// What an element is to the parser, by its name and where it stands:
// softwaredb > software > (title | system | company | year | dump),
// dump > (megarom | rom) > (type | hash). Everything else is skipped.
enum class Role : unsigned char { kOther, kRoot, kSoftware, kTitle, kSystem, kCompany, kYear, kDump, kImage, kType, kHash };

struct Child {
  Role parent;
  const char* name;
  Role role;
};

constexpr Child kChildren[] = {
    {Role::kRoot, "software", Role::kSoftware}, {Role::kSoftware, "title", Role::kTitle},
    {Role::kSoftware, "system", Role::kSystem}, {Role::kSoftware, "company", Role::kCompany},
    {Role::kSoftware, "year", Role::kYear},     {Role::kSoftware, "dump", Role::kDump},
    {Role::kDump, "megarom", Role::kImage},     {Role::kDump, "rom", Role::kImage},
    {Role::kImage, "type", Role::kType},        {Role::kImage, "hash", Role::kHash},
};

constexpr const char* kRootName = "softwaredb";
constexpr const char* kMegaromName = "megarom";
// Systems whose cartridges are not MSX ones, though the file lists them.
constexpr const char* kOtherSystems[] = {"COLECOVISION", "SVI"};

// The text without the blanks and line breaks that the file's layout puts
// around it.
std::string trimmed(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<Sha1Digest> digestOf(const std::string& hex) {
  if (hex.size() != kHashDigits) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Sha1Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = value(hex[2 * i]);
    const int low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return digest;
}

bool isYear(const std::string& text) {
  return text.size() == kYearDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// One pass of expat over the file, building the database as elements end.
class SoftwareDatabaseParser {
 public:
  SoftwareDatabaseParser() : parser_(XML_ParserCreate(nullptr)), database_(std::make_unique<SoftwareDatabase>()) {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &SoftwareDatabaseParser::startElement, &SoftwareDatabaseParser::endElement);
    XML_SetCharacterDataHandler(parser_, &SoftwareDatabaseParser::characterData);
    // The database needs no entities of its own; a file that declares them
    // is not one, and cannot make the parser expand them.
    XML_SetEntityDeclHandler(parser_, &SoftwareDatabaseParser::entityDeclaration);
  }
  ~SoftwareDatabaseParser() { XML_ParserFree(parser_); }
  SoftwareDatabaseParser(const SoftwareDatabaseParser&) = delete;
  SoftwareDatabaseParser& operator=(const SoftwareDatabaseParser&) = delete;

  bool feed(const char* bytes, std::size_t size, bool last) {
    while (size > 0 || last) {
      const std::size_t piece = std::min(size, kParseChunk);
      const bool final = last && piece == size;
      if (XML_Parse(parser_, bytes, static_cast<int>(piece), final ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
        return false;
      }
      bytes += piece;
      size -= piece;
      if (final) break;
    }
    return true;
  }

  // The database once the whole file was fed and was well-formed.
  std::unique_ptr<SoftwareDatabase> finish() {
    auto& dumps = database_->dumps_;
    std::stable_sort(dumps.begin(), dumps.end(),
                     [](const KnownDump& a, const KnownDump& b) { return a.hash < b.hash; });
    dumps.erase(std::unique(dumps.begin(), dumps.end(),
                            [](const KnownDump& a, const KnownDump& b) { return a.hash == b.hash; }),
                dumps.end());
    return std::move(database_);
  }

 private:
  static void startElement(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<SoftwareDatabaseParser*>(self)->start(name);
  }
  static void endElement(void* self, const XML_Char*) { static_cast<SoftwareDatabaseParser*>(self)->end(); }
  static void characterData(void* self, const XML_Char* text, int length) {
    static_cast<SoftwareDatabaseParser*>(self)->collect(text, static_cast<std::size_t>(length));
  }
  static void entityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<SoftwareDatabaseParser*>(self)->parser_, XML_FALSE);
  }

  void start(const char* name) {
    Role role = Role::kOther;
    if (roles_.empty()) {
      if (std::strcmp(name, kRootName) != 0) {
        XML_StopParser(parser_, XML_FALSE);
        return;
      }
      role = Role::kRoot;
    } else {
      for (const Child& child : kChildren) {
        if (child.parent == roles_.back() && std::strcmp(child.name, name) == 0) role = child.role;
      }
    }
    roles_.push_back(role);
    switch (role) {
      case Role::kSoftware:
        software_ = KnownSoftware{};
        softwareDumps_.clear();
        break;
      case Role::kDump:
        dump_ = KnownDump{};
        imageSeen_ = false;
        hash_.clear();
        break;
      case Role::kImage:
        // A dump is of one image; a second one in it is skipped.
        if (imageSeen_) {
          roles_.back() = Role::kOther;
          break;
        }
        imageSeen_ = true;
        dump_.megarom = std::strcmp(name, kMegaromName) == 0;
        break;
      case Role::kOther:
      case Role::kRoot:
        break;
      default:
        // A field: its text starts here.
        text_.clear();
        break;
    }
  }

  void collect(const char* text, std::size_t length) {
    if (roles_.empty()) return;
    switch (roles_.back()) {
      case Role::kTitle:
      case Role::kSystem:
      case Role::kCompany:
      case Role::kYear:
      case Role::kType:
      case Role::kHash:
        text_.append(text, std::min(length, kLongestField - std::min(kLongestField, text_.size())));
        break;
      default:
        break;
    }
  }

  void end() {
    // Expat still ends an empty element whose start stopped the parser.
    if (roles_.empty()) return;
    const Role role = roles_.back();
    roles_.pop_back();
    switch (role) {
      case Role::kTitle:
        software_.title = trimmed(text_);
        break;
      case Role::kSystem: {
        const std::string system = trimmed(text_);
        for (const char* other : kOtherSystems) {
          if (dos::stricmp(system.c_str(), other) == 0) software_.msx = false;
        }
        break;
      }
      case Role::kCompany:
        software_.company = trimmed(text_);
        break;
      case Role::kYear:
        software_.year = trimmed(text_);
        if (!isYear(software_.year)) software_.year.clear();
        break;
      case Role::kType:
        dump_.type = trimmed(text_);
        break;
      case Role::kHash:
        hash_ = trimmed(text_);
        break;
      case Role::kDump:
        endDump();
        break;
      case Role::kSoftware:
        endSoftware();
        break;
      default:
        break;
    }
  }

  // A dump counts only with a SHA-1, and a megarom only with its type.
  void endDump() {
    const std::optional<Sha1Digest> digest = digestOf(hash_);
    if (!imageSeen_ || !digest || (dump_.megarom && dump_.type.empty())) return;
    dump_.hash = *digest;
    softwareDumps_.push_back(std::move(dump_));
  }

  // An entry counts only with a title and at least one dump.
  void endSoftware() {
    if (software_.title.empty() || softwareDumps_.empty()) return;
    const auto index = static_cast<std::uint32_t>(database_->software_.size());
    database_->software_.push_back(std::move(software_));
    for (KnownDump& dump : softwareDumps_) {
      dump.software = index;
      database_->dumps_.push_back(std::move(dump));
    }
  }

  XML_Parser parser_;
  std::unique_ptr<SoftwareDatabase> database_;
  std::vector<Role> roles_;  // of the open elements, the root's first
  std::string text_;         // of the innermost open element
  KnownSoftware software_;
  std::vector<KnownDump> softwareDumps_;
  KnownDump dump_;
  bool imageSeen_ = false;
  std::string hash_;
};

std::unique_ptr<SoftwareDatabase> SoftwareDatabase::fromText(std::string_view xml) {
  SoftwareDatabaseParser parser;
  if (!parser.feed(xml.data(), xml.size(), true)) return nullptr;
  return parser.finish();
}

std::unique_ptr<SoftwareDatabase> SoftwareDatabase::read(const char* hostPath) {
  SoftwareDatabaseParser parser;
  const HostFileRead read =
      readHostFile(hostPath, kLargestSoftwareDatabase, [&](std::span<const unsigned char> piece) {
        return parser.feed(reinterpret_cast<const char*>(piece.data()), piece.size(), false);
      });
  if (read != HostFileRead::kRead || !parser.feed(nullptr, 0, true)) return nullptr;
  return parser.finish();
}

const KnownDump* SoftwareDatabase::find(const Sha1Digest& hash) const {
  auto at = std::lower_bound(dumps_.begin(), dumps_.end(), hash,
                             [](const KnownDump& dump, const Sha1Digest& wanted) { return dump.hash < wanted; });
  return at != dumps_.end() && at->hash == hash ? &*at : nullptr;
}

}  // namespace browser
