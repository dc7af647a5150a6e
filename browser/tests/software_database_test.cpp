/*
 * Small XML databases are put together as strings, parsed through fromText or read, and checked by
 * looking dumps up by SHA-1. The helpers nest: megarom and rom make dump elements, software wraps
 * them together with an entry's fields, and database adds the prologue and the root. A repeated
 * digit in hashText pairs with a repeated byte in digest. Null stands both for a refused database
 * and for a digest that find does not know.
 */
#include "browser/software_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "dos/tests/temp_tree.h"

namespace browser::testing {
namespace {

using dos::testing::TempTree;

constexpr const char* kInstalledDatabase = "/usr/share/openmsx/softwaredb.xml";

// Forty hex digits of one repeated digit, and the digest they stand for.
std::string hashText(char digit) { return std::string(40, digit); }
// Two equal hex digits make one byte, so digest(0xaa) is the value of hashText('a'): 40 digits, 20
// bytes.
Sha1Digest digest(unsigned char byte) {
  Sha1Digest d;
  d.fill(byte);
  return d;
}

// The document type, the comment and the CDATA section go into each database built here, so a
// successful parse also shows that they are passed over. The entries are pasted in unescaped and
// must be well-formed themselves.
std::string database(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<!DOCTYPE softwaredb SYSTEM \"softwaredb1.dtd\">\n"
         "<softwaredb timestamp=\"1\">\n<!-- credits -->\n<![CDATA[ notes ]]>\n" +
         entries + "</softwaredb>\n";
}

std::string software(const std::string& fields, const std::string& dumps) {
  return "<software>\n" + fields + dumps + "</software>\n";
}

// An empty `type` still writes the element, with nothing in it.
std::string megarom(const std::string& type, const std::string& hash) {
  return "<dump><original value=\"true\">GoodMSX</original><megarom><type>" + type + "</type><hash>" + hash +
         "</hash><remark>r</remark></megarom></dump>\n";
}

// A plain ROM has no type element, so its dump is expected with megarom false and an empty type.
std::string rom(const std::string& hash) {
  return "<dump><rom><start>0x8000</start><hash>" + hash + "</hash></rom></dump>\n";
}

TEST(SoftwareDatabaseTest, KeepsEachEntrysTitleCompanyYearAndDumps) {
  const auto db = SoftwareDatabase::fromText(database(
      software("\t<title>Metal Gear 2 - Solid Snake</title>\n\t<genmsxid>1</genmsxid><system>MSX</system>\n"
               "\t<company>Konami</company>\n\t<year>1990</year>\n\t<country>JP</country>\n",
               megarom("KonamiSCC", hashText('a')) + megarom("KonamiSCC", hashText('B'))) +
      software("<title>Frogger</title><system>COLECOVISION</system><company>Parker</company><year>198x</year>",
               rom(hashText('c'))) +
      software("<title> Oh </title><system>svi</system><company></company><year>2016</year>", rom(hashText('d')))));
  ASSERT_NE(db, nullptr);
  // Two dumps come from the first entry and one from each of the other two.
  ASSERT_EQ(db->dumps().size(), 4u);

  const KnownDump* first = db->find(digest(0xaa));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->megarom);
  EXPECT_EQ(first->type, "KonamiSCC");
  const KnownSoftware& game = db->softwareOf(*first);
  EXPECT_EQ(game.title, "Metal Gear 2 - Solid Snake");
  EXPECT_EQ(game.company, "Konami");
  EXPECT_EQ(game.year, "1990");
  EXPECT_TRUE(game.msx);
  // Upper-case digits name the same SHA-1.
  ASSERT_NE(db->find(digest(0xbb)), nullptr);
  // Comparing addresses shows that both dumps lead to one stored entry, not to two equal copies.
  EXPECT_EQ(&db->softwareOf(*db->find(digest(0xbb))), &game);

  const KnownDump* coleco = db->find(digest(0xcc));
  ASSERT_NE(coleco, nullptr);
  EXPECT_FALSE(coleco->megarom);
  EXPECT_EQ(coleco->type, "");
  EXPECT_FALSE(db->softwareOf(*coleco).msx);
  EXPECT_EQ(db->softwareOf(*coleco).year, "");  // not four digits
  const KnownSoftware& svi = db->softwareOf(*db->find(digest(0xdd)));
  // The blanks around the title in the text are trimmed.
  EXPECT_EQ(svi.title, "Oh");
  EXPECT_FALSE(svi.msx);

  EXPECT_EQ(db->find(digest(0xee)), nullptr);
}

TEST(SoftwareDatabaseTest, BrokenEntriesAreLeftOut) {
  // These fields are good, so a dump of the first entry can only be dropped for a reason of its
  // own, and the last one shows that broken neighbours do not take a good dump with them.
  const std::string fields = "<title>Kept</title><system>MSX</system>";
  const auto db = SoftwareDatabase::fromText(database(
      // A megarom without its type, a SHA-1 too short, one with a letter
      // that is no hex digit, a dump without an image: each is skipped.
      software(fields, megarom("", hashText('1')) + rom(hashText('2').substr(1)) + rom("g" + hashText('3').substr(1)) +
                           "<dump><hash>" + hashText('4') + "</hash></dump>" + rom(hashText('5'))) +
      // An entry without a title is skipped whole.
      software("<system>MSX</system>", rom(hashText('6'))) +
      // Nested where no field belongs, a title does not count.
      software("<country><title>Hidden</title></country>", rom(hashText('7'))) +
      // A second claim to a SHA-1 is the first entry's.
      software("<title>Second</title>", rom(hashText('5')))));
  ASSERT_NE(db, nullptr);
  // Of the eight dumps written above, only the first with the hash of fives is left; the second
  // claim adds nothing to the list either.
  ASSERT_EQ(db->dumps().size(), 1u);
  EXPECT_EQ(db->softwareOf(*db->find(digest(0x55))).title, "Kept");
}

TEST(SoftwareDatabaseTest, WhatIsNoDatabase) {
  // Half of this text is the truncated case, and the whole of it with one more element behind is
  // the case of text after the root.
  const std::string good = database(software("<title>A</title>", rom(hashText('1'))));
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"not XML", "title,hash\nA,1111\n"},
      {"unclosed element", "<softwaredb><software><title>A</software></softwaredb>"},
      {"another root", "<games>" + software("<title>A</title>", rom(hashText('1'))) + "</games>"},
      {"another root, empty", "<games/>"},
      {"text after the root", good + "<software/>"},
      // Entities could make a small file expand without end.
      {"entity declarations",
       "<!DOCTYPE softwaredb [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><softwaredb>"
       "<software><title>&b;</title>" + rom(hashText('1')) + "</software></softwaredb>"},
  };
  for (const auto& c : cases) EXPECT_EQ(SoftwareDatabase::fromText(c.text), nullptr) << c.what;
}

TEST(SoftwareDatabaseTest, OnlyARegularFileOfAtMost64MegabytesIsRead) {
  TempTree tree;
  tree.file("db.xml", database(software("<title>A</title>", rom(hashText('1')))));
  const auto db = SoftwareDatabase::read(tree.path("db.xml").c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->dumps().size(), 1u);

  EXPECT_EQ(SoftwareDatabase::read(tree.path("missing.xml").c_str()), nullptr);
  tree.directory("dir.xml");
  EXPECT_EQ(SoftwareDatabase::read(tree.path("dir.xml").c_str()), nullptr);
  // A FIFO is passed over without waiting for a writer.
  ASSERT_EQ(::mkfifo(tree.path("fifo.xml").c_str(), 0600), 0);
  // A blocking open would hang the test here instead of failing it, since nothing opens the FIFO
  // for writing.
  EXPECT_EQ(SoftwareDatabase::read(tree.path("fifo.xml").c_str()), nullptr);
  // One byte too many: passed over before a byte is parsed.
  tree.file("large.xml", database(""));
  // Resizing adds zero bytes up to the first size over the limit, without the test having to write
  // them out.
  std::filesystem::resize_file(tree.path("large.xml"), kLargestSoftwareDatabase + 1);
  EXPECT_EQ(SoftwareDatabase::read(tree.path("large.xml").c_str()), nullptr);
}

TEST(SoftwareDatabaseTest, TheInstalledDatabaseKnowsTheMegaromsByType) {
  // A machine without the file skips the test, but a file that is there and readable has to parse.
  if (::access(kInstalledDatabase, R_OK) != 0) GTEST_SKIP() << kInstalledDatabase << " is not installed";
  const auto db = SoftwareDatabase::read(kInstalledDatabase);
  ASSERT_NE(db, nullptr);
  std::size_t megaroms = 0;
  for (const KnownDump& dump : db->dumps()) {
    if (!dump.megarom) continue;
    ++megaroms;
    EXPECT_FALSE(dump.type.empty());
  }
  // A lower bound, because the installed file differs between machines and an exact count would
  // tie the test to one of them.
  EXPECT_GT(megaroms, 2000u);
}

}  // namespace
}  // namespace browser::testing
