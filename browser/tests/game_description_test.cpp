/*
 * Checks how a game file is turned into the texts shown for the model and mapper questions: the
 * file is read and hashed, its hash is looked up in a software database, and the result is put
 * into words. The stages are tested apart, so the lookup works on hand-made files and a small
 * database in memory. A status text is a pair: a title that may be shortened and a rest that is
 * kept whole.
 */
#include "browser/game_description.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/tests/temp_tree.h"
#include "setup/option_table.h"

namespace browser::testing {
namespace {

using dos::testing::TempTree;

constexpr std::size_t k128Kilobytes = 128 * 1024;

// Twenty equal bytes: digest(0xaa) is the hash that the database text writes as forty letters a,
// so a test file and its entry match.
Sha1Digest digest(unsigned char byte) {
  Sha1Digest d;
  d.fill(byte);
  return d;
}

KnownDump dumpOf(bool megarom, const char* type) {
  KnownDump dump;
  dump.megarom = megarom;
  dump.type = type;
  return dump;
}

// Both SRAM sizes of a type give the same text. A plain type is told by more than its beginning:
// "Page12" and "page23" are plain, "Pager" is not. A dump without a type is plain too, and a type
// that the menu lacks is shown by its own name.
TEST(GameDescriptionTest, EachMapperTypeNamesItsMenuRow) {
  const struct {
    bool megarom;
    const char* type;
    const char* row;
  } cases[] = {
      {true, "KonamiSCC", "konami5 8kb"},
      {true, "Konami", "konami4 8kb"},
      {true, "ASCII8", "ascii 8kb"},
      {true, "ASCII16", "ascii 16kb"},
      {true, "GenericKonami", "konami 8kb"},
      {true, "16kb", "konami 16kb"},
      {true, "ASCII8SRAM2", "ascii 8kb with SRAM"},
      {true, "ASCII8SRAM8", "ascii 8kb with SRAM"},
      {true, "ASCII16SRAM2", "ascii 16kb with SRAM"},
      {true, "ASCII16SRAM8", "ascii 16kb with SRAM"},
      {true, "Normal", "a plain cartridge: -default-"},
      {true, "Mirrored4000", "a plain cartridge: -default-"},
      {true, "Page12", "a plain cartridge: -default-"},
      {false, "page23", "a plain cartridge: -default-"},
      {false, "Normal", "a plain cartridge: -default-"},
      {false, "", "a plain cartridge: -default-"},
      {true, "KoeiSRAM32", "KoeiSRAM32, no menu row"},
      {false, "Synthesizer", "Synthesizer, no menu row"},
      // Not a plain type for all its beginning.
      {true, "Pager", "Pager, no menu row"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapperRowOf(dumpOf(c.megarom, c.type)), c.row) << c.type;
}

TEST(GameDescriptionTest, EveryMapperRowNamedIsARowOfTheMapperMenu) {
  std::vector<std::string> labels;
  // Labels stand in every second place from index 2 on, and a null pointer ends the table, so the
  // loop needs no length.
  for (int i = 2; setup::kMegaromMapperOption[i] != nullptr; i += 2) labels.emplace_back(setup::kMegaromMapperOption[i]);
  for (const char* type : {"KonamiSCC", "Konami", "ASCII8", "ASCII16", "GenericKonami", "16kb", "ASCII8SRAM2",
                           "ASCII8SRAM8", "ASCII16SRAM2", "ASCII16SRAM8"}) {
    std::string row = mapperRowOf(dumpOf(true, type));
    // The SRAM remark is an addition to the menu's label and is cut off before the comparison.
    // Where it is missing, find gives npos and substr keeps the whole row.
    row = row.substr(0, row.find(" with SRAM"));
    EXPECT_NE(std::find(labels.begin(), labels.end(), row), labels.end()) << type;
  }
}

class DescribeGameTest : public ::testing::Test {
 protected:
  // Four entries, told apart by hashes of one repeated letter: a complete one, one whose year is
  // not four digits, one with neither company nor usable year, and one for another system.
  DescribeGameTest()
      : database(SoftwareDatabase::fromText(
            "<softwaredb>"
            "<software><title>Metal Gear 2 - Solid Snake</title><system>MSX</system><company>Konami</company>"
            "<year>1990</year><dump><megarom><type>KonamiSCC</type><hash>" + std::string(40, 'a') +
            "</hash></megarom></dump></software>"
            "<software><title>Undated</title><system>MSX</system><company>Someone</company><year>198x</year>"
            "<dump><rom><hash>" + std::string(40, 'b') + "</hash></rom></dump></software>"
            "<software><title>Nobody's</title><system>MSX</system><company></company><year>-</year>"
            "<dump><megarom><type>Konami</type><hash>" + std::string(40, 'c') + "</hash></megarom></dump></software>"
            "<software><title>Frogger</title><system>COLECOVISION</system><company>Parker</company>"
            "<year>1983</year><dump><rom><hash>" + std::string(40, 'd') + "</hash></rom></dump></software>"
            "</softwaredb>")) {}

  // Describes a file as if it had been read. The default of 128 KB is too large for the remark
  // that a plain cartridge needs no mapper, which the 64 KB case gets.
  static GameFile file(unsigned char hash, std::uintmax_t size = k128Kilobytes, const char* guess = nullptr,
                       bool disk = false) {
    GameFile f;
    f.status = GameFile::Status::kRead;
    f.hash = digest(hash);
    f.size = size;
    f.guess = guess;
    f.disk = disk;
    return f;
  }

  std::unique_ptr<SoftwareDatabase> database;
};

TEST_F(DescribeGameTest, WhatEachQuestionShows) {
  // Null is a valid argument that means no database, so without this stop the cases below would
  // fail with misleading texts.
  ASSERT_NE(database, nullptr);
  // The hash is a known one: the status must win over it, so that no title is shown for a file
  // whose contents were not read.
  GameFile tooLarge = file(0xaa);
  tooLarge.status = GameFile::Status::kTooLarge;
  GameFile unreadable = file(0xaa);
  unreadable.status = GameFile::Status::kUnreadable;
  // For an unknown file the mapper text adds the guess from its bank writes or, for the 64 KB
  // cartridge, that no mapper is needed; the disk images, which have no guess, get neither. Where
  // the database is missing, the install hint or the path looked at stands in the model text
  // alone.
  const struct {
    const char* what;
    const SoftwareDatabase* db;
    GameFile file;
    StatusText model;
    StatusText mapper;
    std::string namedDatabase = {};  // what LUMO_SOFTWARE_DB names
  } cases[] = {
      {"known", database.get(), file(0xaa), {"Metal Gear 2 - Solid Snake", " (Konami, 1990)"},
       {"Metal Gear 2 - Solid Snake", " (Konami, 1990): konami5 8kb"}},
      {"a year of no four digits", database.get(), file(0xbb), {"Undated", " (Someone)"},
       {"Undated", " (Someone): a plain cartridge: -default-"}},
      {"neither company nor year", database.get(), file(0xcc), {"Nobody's", ""}, {"Nobody's", ": konami4 8kb"}},
      {"known, though a disk image", database.get(), file(0xaa, 737280, nullptr, true),
       {"Metal Gear 2 - Solid Snake", " (Konami, 1990)"},
       {"Metal Gear 2 - Solid Snake", " (Konami, 1990): konami5 8kb"}},
      {"another system", database.get(), file(0xdd), {"Frogger", ": not an MSX cartridge"},
       {"Frogger", ": not an MSX cartridge"}},
      {"unknown, guessed", database.get(), file(0xee, k128Kilobytes, "ascii 8kb"), {"", "not in the database"},
       {"", "not in the database; its bank writes suggest ascii 8kb"}},
      {"unknown, no guess", database.get(), file(0xee), {"", "not in the database"}, {"", "not in the database"}},
      {"unknown, 64 KB", database.get(), file(0xee, 65536), {"", "not in the database"},
       {"", "not in the database; a plain cartridge needs no mapper"}},
      {"unknown disk image", database.get(), file(0xee, 737280, nullptr, true), {"", "not in the database"},
       {"", "not in the database"}},
      {"no database", nullptr, file(0xaa), {"", "no MSX software database (install openmsx-data)"},
       {"", "no MSX software database"}},
      {"no database, guessed", nullptr, file(0xee, k128Kilobytes, "ascii 8kb"),
       {"", "no MSX software database (install openmsx-data)"},
       {"", "no MSX software database; its bank writes suggest ascii 8kb"}},
      {"no database where the variable says", nullptr, file(0xee, k128Kilobytes, "ascii 8kb"),
       {"", "no MSX software database at /home/ann/msx/softwaredb.xml"},
       {"", "no MSX software database; its bank writes suggest ascii 8kb"}, "/home/ann/msx/softwaredb.xml"},
      {"no database, a disk image", nullptr, file(0xee, 737280, nullptr, true),
       {"", "no MSX software database (install openmsx-data)"}, {"", "no MSX software database"}},
      {"too large", database.get(), tooLarge, {"", "too large to look up"}, {"", "too large to look up"}},
      {"unreadable", database.get(), unreadable, {"", "cannot be read to look up"},
       {"", "cannot be read to look up"}},
  };
  for (const auto& c : cases) {
    const GameDescription description = describeGame(c.db, c.file, c.namedDatabase);
    EXPECT_EQ(description.model, c.model) << c.what;
    EXPECT_EQ(description.mapper, c.mapper) << c.what;
  }
}

// The rest is 28 characters, so 39 of the 67 cells are left for the title, and 39 x's just fit.
// With 40, the mark takes three cells and leaves 36. A cut that ends on a blank drops it, so that
// line comes out one cell short. Cells count characters, not bytes: five é and "!" in five cells
// leave one é before the mark.
TEST(GameDescriptionTest, ALongTitleIsCutAndTheRestKept) {
  const std::string rest = " (Konami, 1990): konami5 8kb";
  const struct {
    const char* what;
    StatusText text;
    std::size_t cells;
    std::string shown;
  } cases[] = {
      {"fits", {"Metal Gear 2", rest}, 67, "Metal Gear 2" + rest},
      {"fits exactly", {std::string(39, 'x'), rest}, 67, std::string(39, 'x') + rest},
      {"one cell too long", {std::string(40, 'x'), rest}, 67, std::string(36, 'x') + "..." + rest},
      // No blank before the mark.
      {"cut after a word", {std::string(35, 'x') + " yyyyy", rest}, 67, std::string(35, 'x') + "..." + rest},
      // "é" is two bytes: the cut never parts them.
      {"cut between characters", {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "!"}, 5, "\xc3\xa9...!"},
      {"only the rest", {"", "not in the database"}, 10, "not in the database"},
      // Where the rest alone is too long, nothing is cut here.
      {"a rest too long", {"Title", std::string(70, 'r')}, 67, "Title" + std::string(70, 'r')},
  };
  for (const auto& c : cases) EXPECT_EQ(statusRowText(c.text, c.cells), c.shown) << c.what;
}

TEST(ReadGameFileTest, ARegularFileIsHashedAndALargeCartridgeGuessed) {
  TempTree tree;
  tree.file("abc.rom", "abc");
  const GameFile abc = readGameFile(tree.path("abc.rom").c_str(), false);
  EXPECT_EQ(abc.status, GameFile::Status::kRead);
  EXPECT_EQ(abc.size, 3u);
  // The SHA-1 of "abc" that FIPS 180 gives.
  const Sha1Digest expected = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                               0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(abc.hash, expected);
  EXPECT_EQ(abc.guess, nullptr);

  // Bank writes to 77FFh: guessed above 64 KB, for a cartridge only.
  const struct {
    const char* name;
    std::size_t size;
    bool disk;
    const char* guess;
  } cases[] = {
      {"large.rom", k128Kilobytes, false, "ascii 16kb"},
      {"small.rom", 65536, false, nullptr},
      {"large.dsk", k128Kilobytes, true, nullptr},
  };
  for (const auto& c : cases) {
    std::string bytes(c.size, '\0');
    // Opcode 32h with the low address byte first is the Z80's LD (77FFh),A. The same bytes go into
    // all three files, so the size and the disk flag alone decide whether there is a guess.
    std::memcpy(bytes.data() + 0x100, "\x32\xff\x77", 3);
    tree.file(c.name, bytes);
    EXPECT_STREQ(readGameFile(tree.path(c.name).c_str(), c.disk).guess, c.guess) << c.name;
  }
}

TEST(ReadGameFileTest, OnlyARegularReadableFileOfAtMost16MegabytesIsRead) {
  TempTree tree;
  tree.file("limit.rom");
  // Sets the length without writing the bytes. A file of exactly the limit is still read; one byte
  // more is not.
  std::filesystem::resize_file(tree.path("limit.rom"), kLargestLookedUpGame);
  EXPECT_EQ(readGameFile(tree.path("limit.rom").c_str(), false).status, GameFile::Status::kRead);
  tree.file("large.rom");
  std::filesystem::resize_file(tree.path("large.rom"), kLargestLookedUpGame + 1);
  EXPECT_EQ(readGameFile(tree.path("large.rom").c_str(), false).status, GameFile::Status::kTooLarge);

  EXPECT_EQ(readGameFile(tree.path("missing.rom").c_str(), false).status, GameFile::Status::kUnreadable);
  tree.directory("dir.rom");
  EXPECT_EQ(readGameFile(tree.path("dir.rom").c_str(), false).status, GameFile::Status::kUnreadable);
  // A FIFO is never waited on.
  ASSERT_EQ(::mkfifo(tree.path("fifo.rom").c_str(), 0600), 0);
  // An ordinary open of a FIFO for reading blocks until a writer comes, and none does here, so
  // waiting would hang the test instead of failing it.
  EXPECT_EQ(readGameFile(tree.path("fifo.rom").c_str(), false).status, GameFile::Status::kUnreadable);
}

}  // namespace
}  // namespace browser::testing
