/*
 * Checks the way from a DOS command line to a DOSBox run and back to the user's files. The first
 * tests take the pure steps: arguments rewritten to game drives, the links that make up such a
 * drive, and the search for dosbox. The later fixtures build on each other: one prepares a run and
 * plays the DOS program by writing into its private directory, the next puts a stub dosbox on PATH
 * and really starts it. A run goes through prepare, start, the wait for its child and cleanUp, in
 * that order, and many tests leave out the start. The tests change the environment, file modes and
 * signal state of the whole process, so they put back what a later test would feel.
 */
#include "emulator/dosbox_runner.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dos/directory_cache.h"
#include "dos/dos_directory.h"
#include "dos/drives.h"
#include "dos/tests/temp_tree.h"

namespace dos {
namespace {

using testing::DriveTest;
using Words = std::vector<std::string>;

// Builds an argv in the form execv takes, ended by a null pointer. The pointers lead into the
// strings of `words`, so these must outlive the result and stay unchanged while it is used; a
// temporary would not bind to the non-const reference.
std::vector<char*> argumentVector(Words& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// The paths in the cases use the DOS aliases of these names: "MSX Games" is MSXGAM~1 and "Metal
// Gear.rom" is METALG~1.ROM. Three directories hold a knight.rom, so that one file name can be
// asked for from different drives, and from one directory more than there are drives for.
class DosCommandLineTest : public DriveTest {
 protected:
  DosCommandLineTest() {
    tree.directory("MSX Games");
    tree.file("MSX Games/Metal Gear.rom");
    tree.file("MSX Games/knight.rom");
    tree.directory("other");
    tree.file("other/knight.rom");
    tree.directory("third");
    tree.file("third/knight.rom");
    tree.file("disk.dsk");
    tree.file("noext");
    tree.file("weird.r%m");
    tree.file("photo.jpeg");
  }
};

using Links = std::vector<std::pair<std::string, std::string>>;

// Keeps the name and target of each link in the order given and drops its directory flag, so that
// whole lists compare and print as plain pairs.
Links linksOf(const std::vector<DosLink>& links) {
  Links out;
  for (const DosLink& link : links) out.emplace_back(link.name, link.target);
  return out;
}

// The first word is the program's name and does not come back in line.arguments. Each directory
// that holds a named file becomes one drive, lettered in the order of first use.
TEST_F(DosCommandLineTest, PathsOfFilesBecomeTheirNamesOnTheirDirectorysDrive) {
  struct Case {
    Words given;
    Words expected;
    std::vector<std::string> driveDirectories;
  };
  // In the second row the same file is given by its alias in lower case and by its long name. Both
  // become D:\METALG~1.ROM, and the directory is listed once. In the row of words left alone,
  // C:/MSXGAM~1 has a slash for the backslash, C:MSXGAM~1 has no root, and E: is not mapped when
  // the line is read, although a second game directory would get that letter.
  const Case cases[] = {
      {{"-diska", "C:\\MSXGAM~1\\METALG~1.ROM", "-msx2+"}, {"-diska", "D:\\METALG~1.ROM", "-msx2+"}, {"MSX Games"}},
      {{"c:\\msxgam~1\\metalg~1.rom", "C:\\MSX Games\\Metal Gear.rom"},
       {"D:\\METALG~1.ROM", "D:\\METALG~1.ROM"},
       {"MSX Games"}},
      {{"C:\\MSXGAM~1\\METALG~1.ROM", "C:\\MSXGAM~1\\KNIGHT.ROM"}, {"D:\\METALG~1.ROM", "D:\\KNIGHT.ROM"}, {"MSX Games"}},
      // A second directory is drive E:.
      {{"C:\\MSXGAM~1\\KNIGHT.ROM", "C:\\OTHER\\KNIGHT.ROM", "C:\\MSXGAM~1\\METALG~1.ROM"},
       {"D:\\KNIGHT.ROM", "E:\\KNIGHT.ROM", "D:\\METALG~1.ROM"},
       {"MSX Games", "other"}},
      {{"C:\\DISK.DSK", "C:\\NOEXT", "C:\\WEIRD.R%M", "C:\\PHOTO~1.JPE"},
       {"D:\\DISK.DSK", "D:\\NOEXT", "D:\\WEIRD.R%M", "D:\\PHOTO~1.JPE"},
       {""}},
      // Only an absolute path on a mapped drive names a host file.
      {{"-msx1", "C:/MSXGAM~1", "C:MSXGAM~1", "METALG~1.ROM", "E:\\X.ROM", "-rom", "0"},
       {"-msx1", "C:/MSXGAM~1", "C:MSXGAM~1", "METALG~1.ROM", "E:\\X.ROM", "-rom", "0"},
       {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    Words words{"korb-dos.exe"};
    words.insert(words.end(), c.given.begin(), c.given.end());
    DosCommandLine line;
    // Starts at a value that is no errno, so that the check for 0 shows that a success sets it
    // too.
    int error = -1;
    ASSERT_EQ(dosCommandLine(argumentVector(words).data(), line, error), SpawnFailure::kNone) << commandTail(words);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(line.arguments, c.expected);
    std::vector<std::string> directories;
    for (const GameDrive& drive : line.drives) {
      directories.push_back(drive.directory);
      // The directory is already pushed, so the first drive has size 1 and index 0, which is 'D',
      // and the second has index 1, which is 'E'.
      EXPECT_EQ(drive.letter, "DE"[directories.size() - 1]);
    }
    std::vector<std::string> expected;
    // An empty name stands for the root of the tree, the directory of DISK.DSK and the other loose
    // files.
    for (const std::string& directory : c.driveDirectories) {
      expected.push_back(directory.empty() ? tree.root() : tree.path(directory));
    }
    EXPECT_EQ(directories, expected) << commandTail(words);
  }
}

TEST_F(DosCommandLineTest, WhatCannotReachTheProgramAsGivenIsAFailedStart) {
  // With the space that commandTail puts before each word, 125 bytes make a tail of 126, which the
  // check after the loop finds equal to kDosTailLimit.
  const std::string word125(125, 'x');
  struct Case {
    Words given;
    SpawnFailure failure;
    int error;
  };
  // The errno tells the refusals apart: ENOENT for a path that leads to nothing, EISDIR for a
  // directory, EINVAL for a third game directory or a byte that cannot be passed on. A tail that
  // is too long has its own failure and leaves error at 0. At the limit, 109 bytes and a space are
  // 110, and 16 more are 126. With C:\WEIRD.R%M, 112 bytes and a space are 113, and "
  // D:\WEIRD.R%M" adds 13, again 126; counting its % twice would give 127 and refuse the line.
  const Case cases[] = {
      {{"C:\\MSXGAM~1\\GONE.ROM"}, SpawnFailure::kSystemRefused, ENOENT},
      {{"-diska", "C:\\NOWHERE\\GAME.DSK"}, SpawnFailure::kSystemRefused, ENOENT},
      {{"C:\\MSXGAM~1"}, SpawnFailure::kSystemRefused, EISDIR},
      {{"C:\\MSXGAM~1\\KNIGHT.ROM", "C:\\OTHER\\KNIGHT.ROM", "C:\\THIRD\\KNIGHT.ROM"}, SpawnFailure::kSystemRefused,
       EINVAL},
      {{"100%"}, SpawnFailure::kSystemRefused, EINVAL},
      {{"%PATH%"}, SpawnFailure::kSystemRefused, EINVAL},
      {{"say\"hi\""}, SpawnFailure::kSystemRefused, EINVAL},
      {{"a&b"}, SpawnFailure::kSystemRefused, EINVAL},
      {{"a;b"}, SpawnFailure::kSystemRefused, EINVAL},
      {{"a|b"}, SpawnFailure::kSystemRefused, EINVAL},
      {{">NUL"}, SpawnFailure::kSystemRefused, EINVAL},
      {{"two words"}, SpawnFailure::kSystemRefused, EINVAL},
      {{"caf\xc3\xa9"}, SpawnFailure::kSystemRefused, EINVAL},
      {{"tab\there"}, SpawnFailure::kSystemRefused, EINVAL},
      // A space and 125 bytes fit; one more does not.
      {{word125}, SpawnFailure::kNone, 0},
      {{word125 + "x"}, SpawnFailure::kTailTooLong, 0},
      // The path on D: counts, not the one given: " D:\METALG~1.ROM" is 16.
      {{std::string(109, 'x'), "C:\\MSXGAM~1\\METALG~1.ROM"}, SpawnFailure::kNone, 0},
      {{std::string(110, 'x'), "C:\\MSXGAM~1\\METALG~1.ROM"}, SpawnFailure::kTailTooLong, 0},
      // A % counts once, as DOS hands it over, though DOSBox is told %%.
      {{std::string(112, 'x'), "C:\\WEIRD.R%M"}, SpawnFailure::kNone, 0},
      {{std::string(113, 'x'), "C:\\WEIRD.R%M"}, SpawnFailure::kTailTooLong, 0},
  };
  for (const Case& c : cases) {
    Words words{"korb-dos.exe"};
    words.insert(words.end(), c.given.begin(), c.given.end());
    DosCommandLine line;
    int error = -1;
    EXPECT_EQ(dosCommandLine(argumentVector(words).data(), line, error), c.failure) << commandTail(words);
    EXPECT_EQ(error, c.error) << commandTail(words);
  }
  EXPECT_EQ(commandTail({word125}).size(), kDosTailLimit);
  EXPECT_EQ(commandTail({}), "");
  EXPECT_EQ(commandTail({"-diska", "D:\\GAME.DSK"}), " -diska D:\\GAME.DSK");
}

// The doubling does not look at what stands beside a percent sign: "%%" becomes "%%%%", not "%%".
// A text that was already doubled must therefore not go through dosboxCommand again.
TEST(DosboxCommandTest, EveryPercentIsDoubledAndNothingElseChanges) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\KORB-DOS.EXE D:\\100%.ROM", "C:\\KORB-DOS.EXE D:\\100%%.ROM"},
      {"D:\\%PATH%.ROM", "D:\\%%PATH%%.ROM"},
      {"%%", "%%%%"},
      {"D:\\A&B'^~1.ROM {}()`@#$!", "D:\\A&B'^~1.ROM {}()`@#$!"},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(dosboxCommand(given), expected) << given;
}

// The links of a game's drive, by the host entries of its directory.
class GameDriveTest : public DriveTest {
 protected:
  // Lists the directory, finds the game in it by its host name and returns the links with their
  // targets relative to that directory, so that the cases can be written without the tree's path.
  Links linksFor(const std::string& directory, const std::string& game) {
    std::shared_ptr<const DosDirectory> listing = dosDirectory(tree.path(directory), Reading::kAsItIsNow);
    EXPECT_TRUE(listing);
    const DosEntry* entry = listing ? listing->findHostName(game) : nullptr;
    EXPECT_NE(entry, nullptr) << game;
    // The function returns a value, so it cannot use ASSERT, and a failed EXPECT goes on. This
    // return keeps a missing listing or entry from being dereferenced below; without a listing,
    // entry is null as well.
    if (entry == nullptr) return {};
    Links links = linksOf(gameDriveLinks(*listing, tree.path(directory), *entry));
    for (auto& link : links) {
      EXPECT_TRUE(link.second.starts_with(tree.path(directory) + "/")) << link.second;
      // The one byte more is the slash after the directory, which the check above has looked for.
      link.second = link.second.substr(tree.path(directory).size() + 1);
    }
    // The game's link stays where it was, so a game that does not come first fails the comparison.
    // The others are sorted by DOS name, and their order on the drive is not tested here.
    std::sort(links.begin() + 1, links.end());
    return links;
  }
};

// A companion has the game's exact stem and another extension, and takes the base of the game's
// alias, whatever its own alias is. Other entries keep their aliases, but are left off when such
// an alias would pass for a companion of this game.
TEST_F(GameDriveTest, EveryListedEntryUnderItsDosNameAndTheCompanionsUnderTheGamesBase) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::string game;
    Links expected;  // the game first, then by name
  };
  // The two Knightmare rows hold the same files and differ in the game. For "Knightmare
  // (alt).rom", whose alias is KNIGHT~1.ROM, Knightmare.sav has another stem, so its alias
  // KNIGHT~1.SAV must not appear. For Knightmare.rom, whose alias is KNIGHT~2.ROM, the same save
  // is the companion and becomes KNIGHT~2.SAV.
  const Case cases[] = {
      // The game's own save, whatever its alias, is METALG~1.SAV; a name
      // with a longer extension whose alias has the game's base is no one's.
      {{"Metal Gear (1987).rom", "Metal Gear (1987).sav", "Metal Gear (1987).SAVE", "Metal Gear 2.rom", "README.TXT"},
       {"SAVES"},
       "Metal Gear (1987).rom",
       {{"METALG~1.ROM", "Metal Gear (1987).rom"},
        {"METALG~1.SAV", "Metal Gear (1987).sav"},
        {"METALG~2.ROM", "Metal Gear 2.rom"},
        {"README.TXT", "README.TXT"},
        {"SAVES", "SAVES"}}},
      // Another game's save that the aliases give this game's base is left
      // off: Knightmare.sav is KNIGHT~1.SAV once a neighbour takes
      // KNIGHT~1.ROM.
      {{"Knightmare (alt).rom", "Knightmare.rom", "Knightmare.sav"},
       {},
       "Knightmare (alt).rom",
       {{"KNIGHT~1.ROM", "Knightmare (alt).rom"}, {"KNIGHT~2.ROM", "Knightmare.rom"}}},
      {{"Knightmare (alt).rom", "Knightmare.rom", "Knightmare.sav"},
       {},
       "Knightmare.rom",
       {{"KNIGHT~2.ROM", "Knightmare.rom"}, {"KNIGHT~1.ROM", "Knightmare (alt).rom"}, {"KNIGHT~2.SAV", "Knightmare.sav"}}},
      // A four-letter extension: the game is GAME~1.ROM; Game.rom, whose
      // companion name that is, keeps its own; Game.s;v is no companion,
      // and its alias has the game's base.
      {{"Game.romx", "Game.rom", "Game.sav", "Game.s;v", "GAME.TXT"},
       {},
       "Game.romx",
       {{"GAME~1.ROM", "Game.romx"},
        {"GAME.ROM", "Game.rom"},
        {"GAME.TXT", "GAME.TXT"},
        {"GAME~1.SAV", "Game.sav"}}},
      {{"Space.dsk ", "Space.sav", "Space.dsk"},
       {},
       "Space.dsk ",
       {{"SPACE~1.DSK", "Space.dsk "}, {"SPACE.DSK", "Space.dsk"}, {"SPACE~1.SAV", "Space.sav"}}},
      // Case twins: a companion's stem is the game's own bytes; of two
      // companions for one name, the first in byte order, and the other
      // keeps its own.
      {{"game.rom", "GAME.ROM", "Game.sav", "game.SAV", "game.sav"},
       {},
       "game.rom",
       {{"GAME~1.ROM", "game.rom"},
        {"GAME.ROM", "GAME.ROM"},
        {"GAME.SAV", "Game.sav"},
        {"GAME~1.SAV", "game.SAV"},
        {"GAME~2.SAV", "game.sav"}}},
      // Hidden entries stay hidden; a companion may be a directory.
      {{".hidden.rom", "Hydlide 2.rom"},
       {".lumo-abcdef", "Hydlide 2.st"},
       "Hydlide 2.rom",
       {{"HYDLID~1.ROM", "Hydlide 2.rom"}, {"HYDLID~1.ST", "Hydlide 2.st"}}},
      {{"noext", "noext.sav", "noext.tar.gz"},
       {},
       "noext",
       {{"NOEXT", "noext"}, {"NOEXT.SAV", "noext.sav"}, {"NOEXTT~1.GZ", "noext.tar.gz"}}},
  };
  int number = 0;
  for (const Case& c : cases) {
    // Each case has a directory of its own, because the number in an alias depends on the
    // neighbours: files of an earlier case could turn a ~1 into a ~2.
    const std::string directory = "games" + std::to_string(++number);
    tree.directory(directory);
    for (const std::string& file : c.files) tree.file(directory + "/" + file);
    for (const std::string& sub : c.directories) tree.directory(directory + "/" + sub);
    EXPECT_EQ(linksFor(directory, c.game), c.expected) << c.game;
  }
}

TEST_F(GameDriveTest, AHugeDirectoryGivesOnlyTheGamesKin) {
  // kWholeDirectoryEntries listed entries in all are the whole directory;
  // one more, and only the game, its companions and the names that begin
  // with the first six characters of its base.
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(extra);
    const std::string directory = "huge" + std::to_string(extra);
    tree.directory(directory);
    // Five of these six survive in the huge directory. KNIGH.TXT is the counterexample: it has
    // five letters where the base of the game's alias, KNIGHT~2, asks for KNIGHT.
    const std::vector<std::string> kin = {"Knightmare.rom", "Knightmare.sav", "KNIGHT.TXT", "KNIGHTS.DOC", "KNIGH.TXT",
                                          "Knightmare 2.rom"};
    for (const std::string& name : kin) tree.file(directory + "/" + name);
    tree.file(directory + "/.hidden");
    // The kin and these files make kWholeDirectoryEntries in the first round and one more in the
    // second. The hidden file is not listed, so it does not count; if it did, the first round
    // would already be past the limit.
    for (std::size_t i = 0; i < kWholeDirectoryEntries - kin.size() + extra; ++i) {
      char name[32];
      // Names such as F00000.BIN are DOS names as they stand and share no beginning with the game,
      // so they neither need an alias nor count as its kin.
      std::snprintf(name, sizeof name, "F%05zu.BIN", i);
      tree.file(directory + "/" + name);
    }
    Links links = linksFor(directory, "Knightmare.rom");
    if (extra == 0) {
      EXPECT_EQ(links.size(), kWholeDirectoryEntries);
      continue;
    }
    // The game comes first and the rest in byte order, where '.' is before 'S' and 'S' before '~':
    // KNIGHT.TXT, KNIGHTS.DOC, KNIGHT~1.ROM.
    EXPECT_EQ(links, (Links{{"KNIGHT~2.ROM", "Knightmare.rom"},
                            {"KNIGHT.TXT", "KNIGHT.TXT"},
                            {"KNIGHTS.DOC", "KNIGHTS.DOC"},
                            {"KNIGHT~1.ROM", "Knightmare 2.rom"},
                            {"KNIGHT~2.SAV", "Knightmare.sav"}}));
  }
}

// Subdirectories hold their whole listings, breadth first in host-name
// order; a directory that leads back to one above it is left off, as is one
// that would take the drive past its limit, counted over the whole drive.
TEST_F(GameDriveTest, SubdirectoriesAreOnTheDriveBreadthFirstToTheLimit) {
  tree.directory("set/b dir/deep");
  tree.directory("set/A");
  tree.file("set/game.dsk");
  tree.file("set/b dir/two.dsk");
  tree.file("set/b dir/deep/three.dsk");
  tree.file("set/A/one.dsk");
  // UP leads from set/A back to set, and SELF from "b dir" to itself. Followed, either would bring
  // the same entries again one level deeper, until the limit. Neither name is in the expected
  // list.
  tree.link("..", "set/A/UP");
  tree.link(".", "set/b dir/SELF");
  std::shared_ptr<const DosDirectory> listing = dosDirectory(tree.path("set"), Reading::kAsItIsNow);
  ASSERT_TRUE(listing);
  const std::vector<DosLink> links = gameDriveLinks(*listing, tree.path("set"), *listing->findHostName("game.dsk"));
  // The flag is kept here, as it tells a directory from a file, and the list is not sorted,
  // because the order is what is tested. The game is first, then the rest of the top level, A and
  // BDIR~1, then what A holds, then what BDIR~1 holds, and the content of DEEP last.
  std::vector<std::pair<std::string, bool>> names;
  for (const DosLink& link : links) names.emplace_back(link.name, link.directory);
  EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"GAME.DSK", false},
                                                              {"A", true},
                                                              {"BDIR~1", true},
                                                              {"A/ONE.DSK", false},
                                                              {"BDIR~1/DEEP", true},
                                                              {"BDIR~1/TWO.DSK", false},
                                                              {"BDIR~1/DEEP/THREE.DSK", false}}));
  // A name on the drive is made of aliases, while the target is the full host path, with the space
  // that BDIR~1 has lost.
  EXPECT_EQ(links.back().target, tree.path("set/b dir/deep/three.dsk"));

  // A subdirectory that would take the drive past the limit is left off.
  tree.directory("full/big");
  tree.file("full/game.dsk");
  // The game, the directory "big" and its kWholeDirectoryEntries - 1 files are one more than the
  // limit. The directory goes as a whole, not cut short, so the game's link alone is left.
  for (std::size_t i = 0; i < kWholeDirectoryEntries - 1; ++i) tree.file("full/big/F" + std::to_string(i));
  listing = dosDirectory(tree.path("full"), Reading::kAsItIsNow);
  ASSERT_TRUE(listing);
  EXPECT_EQ(gameDriveLinks(*listing, tree.path("full"), *listing->findHostName("game.dsk")).size(), 1u);
}

// On Linux an empty entry in PATH means the current directory, as "." does. Both are passed over
// here, as is every relative entry, so that the directory the user happens to be in does not
// decide which dosbox runs.
TEST_F(DriveTest, DosboxIsFoundOnlyInAbsoluteEntriesOfThePath) {
  for (const char* directory : {"rel", "abs", "abs2", "start"}) {
    tree.directory(directory);
    tree.file(std::string(directory) + "/dosbox", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(tree.path(std::string(directory) + "/dosbox").c_str(), 0755), 0);
  }
  tree.directory("empty");
  // The start directory holds a runnable dosbox, and ../rel leads to another. A search that took a
  // relative or empty entry would find one of them and fail the case.
  ASSERT_EQ(::chdir(tree.path("start").c_str()), 0);
  const std::string saved = std::getenv("PATH");
  const std::string abs = tree.path("abs");
  // Among absolute entries the first that holds dosbox wins: with abs2 before abs, the answer is
  // in abs2, although ../rel stands before both.
  const std::pair<std::string, std::string> cases[] = {
      {".:" + abs, abs + "/dosbox"},
      {":" + abs, abs + "/dosbox"},
      {abs + ":", abs + "/dosbox"},
      {"../rel:" + abs + "2:" + abs, abs + "2/dosbox"},
      {".", ""},
      {"", ""},
      {"../rel:..:" + tree.path("empty"), ""},
  };
  for (const auto& [path, expected] : cases) {
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(findDosbox(), expected) << path;
  }
  setenv("PATH", saved.c_str(), 1);
}

// A DOSBox run prepared but not started: what DOSBox would be told, and the
// clean-up after what a program could have done on D:.
class DosboxRunTest : public DriveTest {
 protected:
  // The two variables at the end of the class have their initialisers run before this body, so
  // TMPDIR and XDG_DATA_HOME name the directories before they are made here. They can use `tree`
  // because it belongs to the base class and is already built.
  DosboxRunTest() {
    tree.directory("MSX Games");
    tree.file("MSX Games/Metal Gear.rom", "cartridge");
    tree.file("korb-dos.exe", "MZ");
    tree.directory("tmp");
    tree.directory("data");
    // A DOS path, so this is the call of namespace dos; the host's is written ::chdir. It makes
    // the root of C: the start directory, the one that DOSBox gets as its C: and where settings
    // are looked for.
    EXPECT_EQ(chdir("C:\\"), 0);
  }

  // The private directory, as the command that mounts D: names it.
  static std::string privateDirectory(const DosboxRun& run) {
    // From "MOUNT D /x/lumo-abcdef/d" the path after the prefix is taken and its last part
    // dropped, which leaves /x/lumo-abcdef. The arguments outlast cleanUp, so a test may still ask
    // afterwards, to see that the directory is gone. The answer is empty when no command mounts
    // D:.
    const std::string mountD = "MOUNT D ";
    for (const std::string& argument : run.arguments()) {
      if (argument.starts_with(mountD)) return std::filesystem::path(argument.substr(mountD.size())).parent_path();
    }
    return std::string();
  }

  // The words are taken by value because argumentVector needs strings it can point into for the
  // length of the call. A failed ASSERT leaves this helper alone, and the test that called it goes
  // on.
  void prepare(DosboxRun& run, const std::string& program, Words words) {
    int error = -1;
    ASSERT_EQ(run.prepare(program, argumentVector(words).data(), error), SpawnFailure::kNone);
    EXPECT_EQ(error, 0);
  }

  // Opening follows a link. A name on D: that links to a user's file therefore changes that file
  // at once, while a new name makes a real file in the private directory, which cleanUp has to
  // bring home.
  static void write(const std::string& path, const std::string& contents) { std::ofstream(path) << contents; }

  testing::ScopedVariable temporaryDirectory{"TMPDIR", tree.path("tmp")};
  testing::ScopedVariable dataDirectory{"XDG_DATA_HOME", tree.path("data")};
};

TEST_F(DosboxRunTest, DosboxIsToldOnlyNamesMadeHere) {
  // DOS allows a percent sign in a name, so the alias stays 100%.ROM. The command must carry it
  // doubled, while the link that DOSBox opens on D: has it once.
  tree.file("MSX Games/100%.rom", "percent");
  DosboxRun run;
  prepare(run, tree.path("korb-dos.exe"),
          {"korb-dos.exe", "-diska", "C:\\MSXGAM~1\\METALG~1.ROM", "-diskb", "C:\\MSXGAM~1\\100%.ROM", "-msx2+"});
  const std::string directory = privateDirectory(run);
  ASSERT_TRUE(directory.starts_with(tree.path("tmp/lumo-"))) << directory;
  // The commands run in this order: the speed, the mounts, the change to C:, the program and the
  // exit. The mounts must come before the program line, which names files on D:. The host names of
  // the games appear nowhere in it.
  EXPECT_EQ(run.arguments(),
            (Words{run.dosbox(), "-noautoexec", "-c", "CONFIG -set cpu cycles=max", "-c", "MOUNT C " + directory + "/c",
                   "-c", "MOUNT D " + directory + "/d",
                   "-c", "C:", "-c", "C:\\KORB-DOS.EXE -diska D:\\METALG~1.ROM -diskb D:\\100%%.ROM -msx2+", "-c",
                   "EXIT"}));
  struct stat st;
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  // No one but this user may enter the directory, whatever the modes of the directory above it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::read_symlink(directory + "/c"), std::filesystem::current_path());
  EXPECT_EQ(std::filesystem::read_symlink(directory + "/d/METALG~1.ROM"), tree.path("MSX Games/Metal Gear.rom"));
  EXPECT_EQ(std::filesystem::read_symlink(directory + "/d/100%.ROM"), tree.path("MSX Games/100%.rom"));
  run.cleanUp();
  EXPECT_FALSE(std::filesystem::exists(directory));
  // The drive held a link to the cartridge. Removing the private directory must remove the link
  // and leave the file it leads to.
  EXPECT_EQ(tree.contents("MSX Games/Metal Gear.rom"), "cartridge");
}

// Two game directories and a program that needs Y: are the fullest command line tested here: the
// speed, four mounts, C:, the program and EXIT make eight commands, which must stay within
// kMostDosboxCommands.
TEST_F(DosboxRunTest, TwoDirectoriesAndAProgramLinkStayWithinDosboxsCommands) {
  tree.directory("Disks");
  tree.file("Disks/Aleste 2 [Disk 1 of 3].dsk");
  tree.file("korb dos.exe", "MZ");
  DosboxRun run;
  prepare(run, tree.path("korb dos.exe"),
          {"korb-dos.exe", "-diska", "C:\\DISKS\\ALESTE~1.DSK", "-cart", "C:\\MSXGAM~1\\METALG~1.ROM"});
  const std::string directory = privateDirectory(run);
  const Words& arguments = run.arguments();
  EXPECT_LE(std::count(arguments.begin(), arguments.end(), "-c"), static_cast<std::ptrdiff_t>(kMostDosboxCommands));
  // The first two words, dosbox itself and -noautoexec, are skipped; the commands are compared in
  // full.
  EXPECT_EQ(Words(arguments.begin() + 2, arguments.end()),
            (Words{"-c", "CONFIG -set cpu cycles=max", "-c", "MOUNT C " + directory + "/c", "-c",
                   "MOUNT D " + directory + "/d", "-c", "MOUNT E " + directory + "/e", "-c", "MOUNT Y " + directory + "/y", "-c", "C:", "-c",
                   "Y:\\PROGRAM.EXE -diska D:\\ALESTE~1.DSK -cart E:\\METALG~1.ROM", "-c", "EXIT"}));
  EXPECT_EQ(std::filesystem::read_symlink(directory + "/e/METALG~1.ROM"), tree.path("MSX Games/Metal Gear.rom"));
  run.cleanUp();
  EXPECT_FALSE(std::filesystem::exists(directory));
}

// Each program has another reason not to be started by its own name from C: a space, an extension
// that is not .exe, a twin that already has the name TWICE.EXE, and a place below the start
// directory. For all four the command says Y:\PROGRAM.EXE, and the link of that name leads to the
// file.
TEST_F(DosboxRunTest, AProgramWhoseNameNoCommandMayHoldRunsThroughALinkOnY) {
  tree.file("korb dos.exe", "MZ");
  tree.file("game.bin", "MZ");
  tree.file("TWICE.EXE", "MZ");
  tree.file("twice.exe", "MZ");
  tree.directory("sub");
  tree.file("sub/korb-dos.exe", "MZ");
  for (const std::string& program :
       {tree.path("korb dos.exe"), tree.path("game.bin"), tree.path("twice.exe"), tree.path("sub/korb-dos.exe")}) {
    DosboxRun run;
    prepare(run, program, {"korb-dos.exe", "C:\\MSXGAM~1\\METALG~1.ROM"});
    const Words& arguments = run.arguments();
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "Y:\\PROGRAM.EXE D:\\METALG~1.ROM"), arguments.end())
        << program;
    EXPECT_EQ(std::filesystem::read_symlink(privateDirectory(run) + "/y/PROGRAM.EXE"), program);
  }
}

TEST_F(DosboxRunTest, AnUnusableTemporaryDirectoryIsPassedOver) {
  // DOSBox mounts a directory whose path has at most kLongestMountPath
  // bytes; "/lumo-XXXXXX/c" follows the temporary directory's own.
  constexpr std::size_t kLongestMountPath = 238;
  // "/lumo-XXXXXX/c" has 14 bytes, which leaves 224 for the temporary directory.
  const std::size_t room = kLongestMountPath - std::string("/lumo-XXXXXX/c").size();
  const std::string base = tree.path("tmp/");
  // Leaves at least three bytes for plainOfLength to add, so that both of its parts have a letter.
  ASSERT_LT(base.size() + 2, room);
  // Makes a path of exactly `length` bytes below tmp, in two levels. With 11 bytes to add it gives
  // five a's, a slash and five b's.
  auto plainOfLength = [&](std::size_t length) {
    const std::size_t rest = length - base.size();
    return base + std::string(rest / 2, 'a') + "/" + std::string(rest - rest / 2 - 1, 'b');
  };
  tree.file("tmp/a file");
  // The directories that follow differ in who could replace a run's directory. Mode 0777 lets any
  // user rename or delete what is in it, while the sticky bit of 01777 leaves that to the owners.
  // The modes are set with chmod because the umask would cut those given at creation.
  tree.directory("tmp/open to all");
  ASSERT_EQ(::chmod(tree.path("tmp/open to all").c_str(), 0777), 0);
  tree.directory("tmp/open/sticky");
  ASSERT_EQ(::chmod(tree.path("tmp/open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(tree.path("tmp/open/sticky").c_str(), 01777), 0);
  tree.directory("tmp/sticky");
  ASSERT_EQ(::chmod(tree.path("tmp/sticky").c_str(), 01777), 0);
  tree.link(tree.path("tmp/sticky"), "tmp/link");
  struct Case {
    std::optional<std::string> temporary;
    std::string used;
  };
  // The link is expected as the directory it leads to, so the path that DOSBox gets does not
  // depend on the link any more.
  const Case cases[] = {
      {tree.path("tmp %PATH%"), "/tmp"},
      {plainOfLength(room), plainOfLength(room)},
      {plainOfLength(room + 1), "/tmp"},
      {tree.path("tmp/missing"), "/tmp"},
      {tree.path("tmp/a file"), "/tmp"},
      {"/proc/self", "/tmp"},
      {"/proc/self/fd", "/tmp"},
      {"tmp", "/tmp"},
      {"", "/tmp"},
      {std::nullopt, "/tmp"},
      {tree.path("tmp/open to all"), "/tmp"},
      // Another user could swap what is in it, through the directory above.
      {tree.path("tmp/open/sticky"), "/tmp"},
      {tree.path("tmp/sticky"), tree.path("tmp/sticky")},
      {tree.path("tmp/link"), tree.path("tmp/sticky")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temporary.value_or("(unset)"));
    if (c.temporary && c.temporary->starts_with(base) && c.used != "/tmp") std::filesystem::create_directories(*c.temporary);
    // This one has to exist, so that it is its name, with a space and percent signs, and not its
    // absence that sends the run to /tmp.
    if (c.temporary == tree.path("tmp %PATH%")) std::filesystem::create_directories(*c.temporary);
    if (c.temporary) {
      setenv("TMPDIR", c.temporary->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    DosboxRun run;
    prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-msx1"});
    const std::string directory = privateDirectory(run);
    EXPECT_EQ(std::filesystem::path(directory).parent_path(), c.used);
    // The two bytes more are the slash and the drive's letter that follow in a MOUNT command.
    EXPECT_LE(directory.size() + 2, kLongestMountPath) << directory;
  }
}

TEST_F(DosboxRunTest, MountDirectoriesLeftByRunsThatNeverFinishedGoAndNothingElse) {
  const std::string parent = tree.path("tmp");
  // What a run that never finished leaves: the drives' links and the
  // program's drive.
  tree.directory("tmp/lumo-LEFTXX/y");
  for (const char* drive : {"c", "d", "e"}) tree.link(tree.root(), std::string("tmp/lumo-LEFTXX/") + drive);
  tree.link(tree.path("korb-dos.exe"), "tmp/lumo-LEFTXX/y/PROGRAM.EXE");
  // The mode a run's directory has. A directory is taken for a left one by its mode and content as
  // well as its name, as the next two show: lumo-OTHERS has the mode but holds a file that no run
  // makes, and lumo-OPENED is not given the mode.
  ASSERT_EQ(::chmod((parent + "/lumo-LEFTXX").c_str(), 0700), 0);
  tree.directory("tmp/lumo-OTHERS");
  tree.file("tmp/lumo-OTHERS/notes");
  ASSERT_EQ(::chmod(tree.path("tmp/lumo-OTHERS").c_str(), 0700), 0);
  tree.directory("tmp/lumo-OPENED");
  // Prepared before the removal and still alive during it. Its directory looks like the left one
  // from outside, yet must stay, as a second emulator may be running from the same temporary
  // directory.
  DosboxRun running;
  prepare(running, tree.path("korb-dos.exe"), {"korb-dos.exe", "-msx1"});
  removeLeftMountDirectories(parent);
  EXPECT_FALSE(tree.exists("tmp/lumo-LEFTXX"));
  EXPECT_TRUE(tree.exists("tmp/lumo-OTHERS/notes"));
  EXPECT_TRUE(tree.exists("tmp/lumo-OPENED"));
  EXPECT_TRUE(std::filesystem::exists(privateDirectory(running) + "/c"));
}

// Sets environment variables (null: unset) for its lifetime.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    // Last set, first restored. When one name was set twice, the first entry holds the original
    // value and the second the value in between; going forwards would leave the one in between.
    // The fixture below and its tests do set DISPLAY more than once.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  // A copy would restore the variables a second time, at the end of its own life.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const char* value) {
    // The old value is copied before apply, because setenv may overwrite or move what getenv
    // points to. An unset variable is kept as nullopt and not as an empty string, so that it is
    // unset again later.
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// DOSBox started as prepared: a stub on PATH that says how it was started.
class DosboxStartTest : public DosboxRunTest {
 protected:
  // The stub writes the number of its arguments to its output and a word to its error stream, so a
  // log shows that both streams reached it. The display variables are cleared so that the session
  // in which the tests run does not decide whether DOSBox has a window.
  DosboxStartTest() {
    tree.directory("bin");
    tree.directory("home");
    stub("#!/bin/sh\necho \"out $#\"\necho err >&2\n");
    // The stub's own commands come from the system's directories.
    environment.set("PATH", (tree.path("bin") + ":/usr/bin:/bin").c_str());
    environment.set("HOME", tree.path("home").c_str());
    environment.set("DISPLAY", nullptr);
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("XDG_STATE_HOME", nullptr);
  }

  // Replaces the stub, so a test can change it between runs. It needs the execute bit, or the
  // search through PATH would pass it over.
  void stub(const std::string& script) {
    tree.file("bin/dosbox", script);
    EXPECT_EQ(::chmod(tree.path("bin/dosbox").c_str(), 0755), 0);
  }

  // Prepares and starts a run; its exit status, or -1 and `error`.
  int run(DosboxRun& run, int& error) {
    // The child is waited for before cleanUp, since until then it could still be writing on its
    // drives. A -1 with error 0 means that the child was started and ended by a signal.
    prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-msx1"});
    pid_t child = 0;
    error = run.start(child);
    if (error != 0) return -1;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    run.cleanUp();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ScopedEnvironment environment;
};

TEST_F(DosboxStartTest, WithADisplayDosboxsTextGoesToItsLogMadeAnewAtEachLaunch) {
  const std::string home = tree.path("home");
  tree.file("state-file");
  const std::string fresh = tree.path("state/new");
  const std::string byDefault = home + "/.local/state/lumo/dosbox.log";
  struct Case {
    const char* display;
    const char* wayland;
    std::optional<std::string> stateHome;
    std::string log;  // empty: none
  };
  // A display variable that is empty counts as unset, and then there is no log. A state directory
  // that is relative or empty gives way to the one below HOME.
  const Case cases[] = {
      {":0", nullptr, std::nullopt, byDefault},
      {nullptr, "wayland-0", std::nullopt, byDefault},
      {":0", nullptr, "relative/state", byDefault},
      {":0", nullptr, "", byDefault},
      // Every directory made as needed.
      {":0", nullptr, fresh, fresh + "/lumo/dosbox.log"},
      {"", "", std::nullopt, ""},
      {nullptr, nullptr, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    environment.set("DISPLAY", c.display);
    environment.set("WAYLAND_DISPLAY", c.wayland);
    environment.set("XDG_STATE_HOME", c.stateHome ? c.stateHome->c_str() : nullptr);
    // The path is answered without a display too, although no log is made there then.
    EXPECT_EQ(dosboxLogPath(), c.log.empty() ? byDefault : c.log);
    // An old log, and another name for it that must keep its bytes.
    if (!c.log.empty() && std::filesystem::exists(c.log)) {
      // From the second case on, the default log is there from the run before. The hard link gives
      // the same file a second name, and link fails if that name exists, hence the removal. If a
      // launch emptied the old file instead of making another, the bytes under the second name
      // would go as well.
      write(c.log, "old bytes");
      std::filesystem::remove(c.log + ".old");
      ASSERT_EQ(::link(c.log.c_str(), (c.log + ".old").c_str()), 0);
    }
    DosboxRun started;
    int error = -1;
    EXPECT_EQ(run(started, error), 0);
    EXPECT_EQ(started.inAWindow(), !c.log.empty());
    if (c.log.empty()) continue;
    std::ifstream in(c.log);
    // $# does not count the script itself, so the number is one less than the arguments, whose
    // first is dosbox.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "out " + std::to_string(started.arguments().size() - 1) + "\nerr\n");
    struct stat st;
    ASSERT_EQ(stat(c.log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (std::filesystem::exists(c.log + ".old")) {
      std::ifstream old(c.log + ".old");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()), "old bytes");
      // One link means that the log is a new file and no longer shares its content with the .old
      // name.
      EXPECT_EQ(std::filesystem::hard_link_count(c.log), 1u);
    }
  }
  // A log that cannot be made: DOSBox starts all the same.
  environment.set("DISPLAY", ":0");
  // The state directory is a regular file here, so nothing can be made below it. The log is a
  // convenience, and its loss must not stop the game.
  environment.set("XDG_STATE_HOME", tree.path("state-file").c_str());
  DosboxRun started;
  int error = -1;
  EXPECT_EQ(run(started, error), 0);
}

TEST_F(DosboxStartTest, AFailedExecIsAFailedStartAndDosboxGetsADefaultSignalState) {
  stub("not a program\n");
  {
    // The stub may be executed but has neither "#!" nor a program's header, so the kernel refuses
    // it with ENOEXEC. That happens in the child, after the fork, and start must still return it
    // here and not let it pass for a DOSBox that ended early.
    DosboxRun started;
    int error = 0;
    EXPECT_EQ(run(started, error), -1);
    EXPECT_EQ(error, ENOEXEC);
  }
  // What this process ignores or blocks, DOSBox does not.
  stub("#!/bin/sh\ngrep -E '^Sig(Ign|Blk)' /proc/$$/status | grep -qv '0000000000000000' && exit 3\nexit 0\n");
  // An ignored signal and a blocked one both survive fork and exec, so start has to undo them in
  // the child. The stub reads its own SigIgn and SigBlk masks from /proc and exits with 3 if
  // either has a bit set; 0 means that both were clear.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &saved);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &before);
  DosboxRun started;
  int error = -1;
  EXPECT_EQ(run(started, error), 0);
  // The mask and the handler belong to the whole test process, and later tests would inherit them.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGINT, &saved, nullptr);
}

TEST_F(DosboxStartTest, DosboxEndsWhenThisProcessEndsHoweverItEnds) {
  // A process that starts DOSBox and is then killed; DOSBox writes its own
  // number and waits.
  stub("#!/bin/sh\necho $$ > \"$DOSBOX_PID\"\nexec sleep 60\n");
  const std::string pidFile = tree.path("dosbox.pid");
  environment.set("DOSBOX_PID", pidFile.c_str());
  // The forked process plays the emulator and calls prepare itself, because a failed ASSERT in the
  // fixture's helper would only return and let it go on. It leaves through _exit, so that it does
  // not run the rest of the tests or their clean-up a second time.
  pid_t lumo = fork();
  if (lumo == 0) {
    DosboxRun started;
    Words words{"korb-dos.exe", "-msx1"};
    int error = 0;
    pid_t child = 0;
    if (started.prepare(tree.path("korb-dos.exe"), argumentVector(words).data(), error) != SpawnFailure::kNone ||
        started.start(child) != 0) {
      _exit(2);
    }
    // Stays alive, so that its end is the SIGKILL below and nothing else.
    pause();
    _exit(0);
  }
  std::string dosbox;
  // Waits up to 500 times 10 ms, five seconds, for the stub to write its number. The exec in the
  // stub keeps that number for sleep, so it is the process to watch.
  for (int i = 0; i < 500 && dosbox.empty(); ++i) {
    usleep(10000);
    std::ifstream in(pidFile);
    std::getline(in, dosbox);
  }
  ASSERT_FALSE(dosbox.empty());
  // SIGKILL cannot be caught, so no code of the killed process can end DOSBox; it has to end
  // without that help. Its sleep of 60 seconds is far longer than the five seconds of the loop
  // below, so an end in time is not its own.
  ASSERT_EQ(kill(lumo, SIGKILL), 0);
  ASSERT_EQ(waitpid(lumo, nullptr, 0), lumo);
  const std::string state = "/proc/" + dosbox + "/stat";
  bool ended = false;
  // The state is the letter after the command name, which stands in parentheses and may itself
  // hold one, hence the search for the last. In "812 (sleep) Z 1" it is Z. A process that is gone
  // has no stat file, and the text stays empty.
  for (int i = 0; i < 500 && !ended; ++i) {
    std::ifstream in(state);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Gone, or a zombie that init reaps.
    ended = text.empty() || text.substr(text.rfind(')') + 2, 1) == "Z";
    if (!ended) usleep(10000);
  }
  EXPECT_TRUE(ended);
}

TEST_F(DosboxRunTest, WithoutDosboxInPathNothingIsMade) {
  const std::string path = std::getenv("PATH");
  // An empty directory as the whole PATH: dosbox cannot be found there, and anything that prepare
  // made in spite of that would show in the same place.
  setenv("PATH", tree.path("tmp").c_str(), 1);
  DosboxRun run;
  Words words{"korb-dos.exe"};
  int error = -1;
  // Where this machine has dosbox, in a directory that PATH now lacks, it is
  // named.
  const std::string installed = installedDosboxDirectory();
  // The answer depends on the machine, so it is worked out from installedDosboxDirectory first,
  // and both outcomes pass.
  EXPECT_EQ(run.prepare(tree.path("korb-dos.exe"), argumentVector(words).data(), error),
            installed.empty() ? SpawnFailure::kNoDosbox : SpawnFailure::kDosboxNotInPath);
  if (!installed.empty()) {
    EXPECT_EQ(run.dosbox(), installed + "/dosbox");
  }
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tree.path("tmp")));
}

TEST_F(DriveTest, AnInstalledDosboxIsFoundInTheFirstPlaceThatHoldsOneThisUserMayRun) {
  // Places that must be passed over: one without a dosbox, one whose dosbox lacks the execute bit,
  // and one where it is a directory, which may have execute bits and still is no program.
  tree.directory("none");
  tree.directory("unrunnable");
  tree.file("unrunnable/dosbox", "#!/bin/sh\n");
  tree.directory("directory");
  tree.directory("directory/dosbox");
  tree.directory("games");
  tree.file("games/dosbox", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(tree.path("games/dosbox").c_str(), 0755), 0);
  tree.directory("bin");
  tree.file("bin/dosbox", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(tree.path("bin/dosbox").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> places;
    std::string found;
  } cases[] = {
      {{"bin", "games"}, "bin"},
      {{"none", "unrunnable", "directory", "games"}, "games"},
      {{"none", "unrunnable", "directory"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> paths;
    for (const std::string& place : c.places) paths.push_back(tree.path(place));
    // The views point into `paths`, which is complete by now and stays unchanged while they are
    // used; growing it after this could move the strings.
    const std::vector<std::string_view> directories(paths.begin(), paths.end());
    EXPECT_EQ(installedDosboxDirectory(directories), c.found.empty() ? "" : tree.path(c.found)) << c.found;
  }
}

// DOSBox's own default runs a real-mode program as a slow 386; the start
// directory's dosbox.conf, which DOSBox reads in place of the user's own,
// is the one place where the user may choose another speed.
TEST_F(DosboxRunTest, DosboxRunsAtFullSpeedUnlessTheStartDirectorysSettingsSetItsCycles) {
  // The start directory's own setting counts only as a key with a value, in the [cpu] section. The
  // key and the section match in any letter case and with spaces around them; cycleup is another
  // key, and a line that begins with # or % is a comment.
  const struct {
    const char* what;
    std::optional<std::string> settings;
    bool fullSpeed;
  } cases[] = {
      {"no dosbox.conf", std::nullopt, true},
      {"cycles set", "[cpu]\ncycles=fixed 20000\n", false},
      {"in any letter case, spaced, CR LF", "[sdl]\r\nfullscreen=false\r\n[CPU]\r\n  core=auto\r\n CYCLES = auto \r\n",
       false},
      {"other cpu settings only", "[cpu]\ncore=dynamic\ncycleup=10\n", true},
      {"cycles in another section", "[sblaster]\ncycles=max\n[cpu]\ncore=auto\n", true},
      {"cycles after the cpu section", "[cpu]\ncore=auto\n[autoexec]\ncycles=3000\n", true},
      {"cycles in a comment", "[cpu]\n# cycles=max\n%cycles=max\n", true},
      {"a line without a value", "[cpu]\ncycles\n", true},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = tree.path("dosbox.conf");
    if (c.settings) {
      write(settings, *c.settings);
    } else {
      // Takes away what the case before wrote, or "no dosbox.conf" would find it.
      std::filesystem::remove(settings);
    }
    DosboxRun run;
    prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-msx1"});
    const Words& arguments = run.arguments();
    const Words fullSpeed{"-c", "CONFIG -set cpu cycles=max"};
    // Searches for the two words side by side, as a "-c" alone stands before every command.
    EXPECT_EQ(std::search(arguments.begin(), arguments.end(), fullSpeed.begin(), fullSpeed.end()) != arguments.end(),
              c.fullSpeed);
    EXPECT_EQ(arguments.back(), "EXIT");
  }
  // A directory of that name is no settings file.
  std::filesystem::remove(tree.path("dosbox.conf"));
  tree.directory("dosbox.conf");
  DosboxRun run;
  prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe"});
  // Words 0 to 2 are dosbox, -noautoexec and the first -c, so the speed is the first command.
  EXPECT_EQ(run.arguments()[3], "CONFIG -set cpu cycles=max");
}

// On the games' own file system, and across file systems, where files are
// copied rather than renamed.
TEST_F(DosboxRunTest, WhatTheProgramWroteOnDStaysWithTheUsersFiles) {
  std::vector<std::string> temporaries = {tree.path("tmp")};
  struct stat shm, games;
  // A second round is added where /dev/shm is another file system than the tree's and can be
  // written to. A rename between two file systems fails with EXDEV, so there the files have to be
  // copied. Elsewhere that part is left untested.
  if (stat("/dev/shm", &shm) == 0 && stat(tree.root().c_str(), &games) == 0 && shm.st_dev != games.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    temporaries.push_back("/dev/shm");
  }
  for (const std::string& temporary : temporaries) {
    SCOPED_TRACE(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    // Written anew in each round, since the round before has rewritten it. The mode 0640 is set so
    // that a game which came back with the mode of a newly made file would be noticed.
    tree.file("MSX Games/Metal Gear.rom", "cartridge");
    ASSERT_EQ(chmod(tree.path("MSX Games/Metal Gear.rom").c_str(), 0640), 0);
    // A file of the user's is on D: too, and is written as on DOS.
    tree.file("MSX Games/OLD.SAV", "the user's own");
    DosboxRun run;
    prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "C:\\MSXGAM~1\\METALG~1.ROM"});
    const std::string driveD = privateDirectory(run) + "/d";
    // As DOS programs rewrite a file: a new one, the old deleted, the new
    // one renamed.
    write(driveD + "/REWRITE.TMP", "rewritten");
    // This deletes the link and not the game. After the rename a real file stands under the link's
    // name, and the user's file still has its old bytes until cleanUp carries the new ones over to
    // "Metal Gear.rom" under its host name and with its mode.
    ASSERT_EQ(unlink((driveD + "/METALG~1.ROM").c_str()), 0);
    ASSERT_EQ(rename((driveD + "/REWRITE.TMP").c_str(), (driveD + "/METALG~1.ROM").c_str()), 0);
    // Written through its link, so it is in the user's file before cleanUp; NEW.SAV and SAVES
    // below exist just in the private directory until then.
    write(driveD + "/OLD.SAV", "rewritten too");
    write(driveD + "/NEW.SAV", "saved");
    std::filesystem::create_directory(driveD + "/SAVES");
    write(driveD + "/SAVES/ONE.SAV", "one");
    run.cleanUp();

    EXPECT_FALSE(std::filesystem::exists(privateDirectory(run)));
    EXPECT_EQ(tree.contents("MSX Games/Metal Gear.rom"), "rewritten");
    struct stat game;
    ASSERT_EQ(stat(tree.path("MSX Games/Metal Gear.rom").c_str(), &game), 0);
    EXPECT_EQ(game.st_mode & 0777, 0640u);
    EXPECT_EQ(tree.contents("MSX Games/OLD.SAV"), "rewritten too");
    EXPECT_EQ(tree.contents("MSX Games/NEW.SAV"), "saved");
    EXPECT_EQ(tree.contents("MSX Games/SAVES/ONE.SAV"), "one");
    // Left in place, these would be on D: as links in the next round, and the test would no longer
    // show how new files come home.
    std::filesystem::remove_all(tree.path("MSX Games/SAVES"));
    for (const char* name : {"NEW.SAV", "OLD.SAV"}) {
      std::filesystem::remove(tree.path(std::string("MSX Games/") + name));
    }
  }
}

TEST_F(DosboxRunTest, AGameFileRenamedToKeepABackupKeepsItsOldBytesThere) {
  tree.file("MSX Games/disk.dsk", "old disk");
  DosboxRun run;
  prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-diska", "C:\\MSXGAM~1\\DISK.DSK"});
  // The renamed entry is still a link to disk.dsk, and the new DISK.DSK is a real file. At this
  // point two names on D: depend on one host file: carrying the new bytes into it first would lose
  // the old ones, which DISK.BAK has to keep.
  const std::string driveD = privateDirectory(run) + "/d";
  // As DOS programs keep a backup: the old file renamed, then a new one
  // written under its name.
  ASSERT_EQ(rename((driveD + "/DISK.DSK").c_str(), (driveD + "/DISK.BAK").c_str()), 0);
  write(driveD + "/DISK.DSK", "new disk");
  run.cleanUp();
  EXPECT_FALSE(std::filesystem::exists(privateDirectory(run)));
  EXPECT_EQ(tree.contents("MSX Games/disk.dsk"), "new disk");
  // Named as the game with another extension, it is the game's companion.
  EXPECT_EQ(tree.contents("MSX Games/disk.bak"), "old disk");
}

// D: is mounted without a game too, and as no game's directory can take the new file, it goes to
// the one that the emulator was started in.
TEST_F(DosboxRunTest, WithoutAGameNewFilesGoToTheStartDirectory) {
  DosboxRun run;
  prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-msx1"});
  write(privateDirectory(run) + "/d/NEW.SAV", "saved");
  run.cleanUp();
  EXPECT_EQ(tree.contents("NEW.SAV"), "saved");
}

TEST_F(DosboxRunTest, NewFilesThatTheGamesDirectoryRefusesGoToItsSaveDirectoryAndAreOnDAtTheNextRun) {
  // Run as a user who may not write in the games' directory: root writes
  // anywhere.
  constexpr uid_t kNobody = 65534;
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    // The tree is given to the user that the child becomes, so that it may write everywhere except
    // where the mode forbids it. lchown changes a link itself and not what it leads to.
    ASSERT_EQ(chown(tree.root().c_str(), kNobody, kNobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
  }
  ASSERT_EQ(chmod(tree.path("MSX Games").c_str(), 0555), 0);
  pid_t child = fork();
  if (child == 0) {
    // The group goes first: after setuid the process is no longer root and could not change it.
    // The exit codes tell the parent how far the child came: 2 for the user, 3 for prepare, 4 for
    // a save that is not on D: as a link.
    if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    // The first run makes a save and the game's, the second finds them on D:
    // and writes to them there.
    for (const char* name : {"NEW.SAV", "METALG~1.SAV"}) {
      DosboxRun run;
      Words words{"korb-dos.exe", "C:\\MSXGAM~1\\METALG~1.ROM"};
      int error = 0;
      if (run.prepare(tree.path("korb-dos.exe"), argumentVector(words).data(), error) != SpawnFailure::kNone) _exit(3);
      // Appending creates the file if need be and keeps what is there, so the exact text at the
      // end shows how often each save was written.
      std::ofstream(privateDirectory(run) + "/d/" + name, std::ios::app) << "saved";
      run.cleanUp();
    }
    {
      DosboxRun run;
      Words words{"korb-dos.exe", "C:\\MSXGAM~1\\METALG~1.ROM"};
      int error = 0;
      if (run.prepare(tree.path("korb-dos.exe"), argumentVector(words).data(), error) != SpawnFailure::kNone) _exit(3);
      struct stat st;
      for (const char* name : {"/d/NEW.SAV", "/d/METALG~1.SAV"}) {
        // lstat looks at the entry itself. A link shows that the save is reached where it is kept;
        // a real file here would be a copy.
        if (lstat((privateDirectory(run) + name).c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) _exit(4);
        std::ofstream(privateDirectory(run) + name, std::ios::app) << "+";
      }
      run.cleanUp();
    }
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Given back before the child's result is judged, so that a failure does not leave a directory
  // that cannot be emptied.
  ASSERT_EQ(chmod(tree.path("MSX Games").c_str(), 0755), 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Below the save directory the games' full host path is repeated, so games of the same name in
  // different directories do not meet. METALG~1.SAV is kept there as "Metal Gear.sav", the game's
  // companion under its host name. "saved" comes from the first runs and "+" from the last.
  EXPECT_EQ(tree.contents("data/lumo/saves" + tree.path("MSX Games/NEW.SAV")), "saved+");
  EXPECT_EQ(tree.contents("data/lumo/saves" + tree.path("MSX Games/Metal Gear.sav")), "saved+");
  // The one entry is the cartridge: nothing was written beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.path("MSX Games")),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(std::filesystem::is_empty(tree.path("tmp")));
}

}  // namespace
}  // namespace dos
