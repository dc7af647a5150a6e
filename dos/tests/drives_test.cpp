/*
 * Checks how DOS paths, searches and current directories map onto host directories, by building
 * real trees and comparing what the DOS calls report with what lies on disk. The fixtures reach
 * `tree` as drive C, and DriveTableTest adds a second tree as D. Inside namespace dos an
 * unqualified chdir or getcwd is the DOS version, while a leading `::` picks the host's. A
 * successful DOS chdir also moves the process's own directory, so the drive table and that
 * directory are state shared by the whole process. The HostDrives tests run without a fixture and
 * have to put both back themselves at their end.
 */
#include "dos/drives.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/directory_search.h"
#include "dos/dos_directory.h"
#include "dos/listing.h"
#include "dos/tests/temp_tree.h"

namespace dos {
namespace {

using testing::DriveTest;
using testing::findAll;
using testing::TempTree;
using Names = std::vector<std::string>;

// The `::` matters: without it, lookup stops at the getcwd of namespace dos, which reports the DOS
// form instead of the host path.
std::string processDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Resolves symbolic links on both sides of a comparison, since the host's getcwd reports a path
// without links while a tree's path may lead through one. canonical throws when the path does not
// exist.
std::string realPath(const std::string& path) { return std::filesystem::canonical(path).string(); }

std::string cwdForm() {
  char buffer[kPathSize];
  return getcwd(buffer, kPathSize) ? std::string(buffer) : std::string("(null)");
}

// Drives count from 1, so C reads as 3 and D as 4. A result of 0 means that the call stored
// nothing.
unsigned currentDrive() {
  unsigned drive = 0;
  _dos_getdrive(&drive);
  return drive;
}

// Leaves a socket file behind: bind creates the name in the file system and close does not remove
// it. The address starts zeroed and the copy stops one byte short, which keeps the path
// terminated. A failed ASSERT only returns from this function, so the caller wraps it in
// ASSERT_NO_FATAL_FAILURE.
void bindSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

class ListingTest : public DriveTest {};

TEST_F(ListingTest, ListsFilesAndDirectoriesLinksFollowedAndNothingElse) {
  tree.directory("SUB/SUB2");
  tree.directory("SUB/.hiddendir");
  tree.file("SUB/GAME.ROM", std::string(512, 'g'));
  tree.file("SUB/b.dsk", "disk");
  tree.file("SUB/README");
  tree.file("SUB/.hidden");
  // A relative link target is resolved from the directory that holds the link, so this one reaches
  // SUB/GAME.ROM.
  tree.link("GAME.ROM", "SUB/link.rom");
  tree.link("SUB2", "SUB/linkdir");
  tree.link("nowhere", "SUB/broken.rom");
  // The two links point at each other, so following either never reaches a file.
  tree.link("loop2", "SUB/loop1");
  tree.link("loop1", "SUB/loop2");
  tree.link("/dev/null", "SUB/device.rom");
  ASSERT_EQ(mkfifo(tree.path("SUB/fifo.rom").c_str(), 0644), 0);
  ASSERT_NO_FATAL_FAILURE(bindSocket(tree.path("SUB/sock.rom")));

  struct Seen {
    std::string name;
    int attributes;
    std::uint32_t size;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  ffblk record;
  for (int done = findfirst("C:\\SUB\\*", &record, FA_DIREC); done == 0; done = findnext(&record)) {
    seen.push_back({record.ff_name, record.ff_attrib, record.ff_fsize});
  }
  // The order is that of the host names compared byte by byte, not of the DOS names: b.dsk is
  // lower case on the host and so comes after SUB2, though it is shown as B.DSK. LINK.ROM carries
  // the 512 bytes of its target. Names starting with a dot, dead or looping links, the device, the
  // fifo and the socket are absent.
  std::vector<Seen> expected = {
      {".", FA_DIREC, 0},          {"..", FA_DIREC, 0},       {"GAME.ROM", FA_ARCH, 512}, {"README", FA_ARCH, 0},
      {"SUB2", FA_DIREC, 0},       {"B.DSK", FA_ARCH, 4},     {"LINK.ROM", FA_ARCH, 512}, {"LINKDIR", FA_DIREC, 0},
  };
  // Has to stop the test on a mismatch, because the loop below indexes `expected` by the length of
  // `seen`.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].name, expected[i].name);
    EXPECT_EQ(seen[i].attributes, expected[i].attributes) << seen[i].name;
    EXPECT_EQ(seen[i].size, expected[i].size) << seen[i].name;
  }
}

TEST_F(ListingTest, ADrivesRootHasNoDotEntries) {
  tree.directory("GAMES");
  tree.file("A.ROM");
  EXPECT_EQ(findAll("C:\\*", FA_DIREC), (Names{"A.ROM", "GAMES"}));
  EXPECT_EQ(findAll("C:\\*.*", FA_DIREC), (Names{"A.ROM", "GAMES"}));
}

TEST_F(ListingTest, SizesAboveFourGibibytesReadAsTheLargest) {
  struct Case {
    const char* name;
    std::uintmax_t size;
    std::uint32_t reported;
  };
  // A size is reported in 32 bits and held at the maximum rather than cut off. Plain truncation
  // would turn 0x100000000 into 0 and 5 GiB into 1 GiB, so the last two cases tell the two
  // behaviours apart.
  const Case cases[] = {
      {"EMPTY", 0, 0},
      {"LARGEST", 0xFFFFFFFFull, 0xFFFFFFFFu},
      {"FOURGIB", 0x100000000ull, 0xFFFFFFFFu},
      {"FIVEGIB", 5ull << 30, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    tree.file(c.name);
    std::filesystem::resize_file(tree.path(c.name), c.size);  // sparse: no disk space is used
    ffblk record;
    ASSERT_EQ(findfirst((std::string("C:\\") + c.name).c_str(), &record, FA_ARCH), 0) << c.name;
    EXPECT_EQ(record.ff_fsize, c.reported) << c.name;
  }
}

TEST_F(ListingTest, WildcardsMatchDosNamesAsDosMatchesThem) {
  tree.directory("W/SUBDIR");
  tree.directory("W/DIR.ROM");
  for (const char* name : {"GAME.ROM", "GAM.ROM", "GAMES.ROM", "b.dsk", "README", "A", "Metal Gear.rom"}) {
    tree.file(std::string("W/") + name);
  }
  struct Case {
    const char* pattern;
    int attributes;
    Names names;
  };
  // FA_DIREC adds directories to the files instead of selecting directories alone, and attributes
  // of 0 find the same files as FA_ARCH. A `?` may also stand for no character at the end of the
  // name: GAM?.ROM takes GAM.ROM and GAME.ROM but not GAMES.ROM, which is one letter too long.
  // `*.*` matches names without an extension, such as README. The empty pattern finds nothing, not
  // even the directory itself.
  const Case cases[] = {
      {"*", FA_DIREC,
       {".", "..", "A", "DIR.ROM", "GAM.ROM", "GAME.ROM", "GAMES.ROM", "METALG~1.ROM", "README", "SUBDIR", "B.DSK"}},
      {"*.*", FA_DIREC,
       {".", "..", "A", "DIR.ROM", "GAM.ROM", "GAME.ROM", "GAMES.ROM", "METALG~1.ROM", "README", "SUBDIR", "B.DSK"}},
      {"*", FA_ARCH, {"A", "GAM.ROM", "GAME.ROM", "GAMES.ROM", "METALG~1.ROM", "README", "B.DSK"}},
      {"*", 0, {"A", "GAM.ROM", "GAME.ROM", "GAMES.ROM", "METALG~1.ROM", "README", "B.DSK"}},
      {"*.rom", FA_ARCH, {"GAM.ROM", "GAME.ROM", "GAMES.ROM", "METALG~1.ROM"}},
      {"*.ROM", FA_DIREC, {"DIR.ROM", "GAM.ROM", "GAME.ROM", "GAMES.ROM", "METALG~1.ROM"}},
      {"GAM?.ROM", FA_ARCH, {"GAM.ROM", "GAME.ROM"}},
      {"?", FA_ARCH, {"A"}},
      {"*.dsk", FA_ARCH, {"B.DSK"}},
      {"*.xyz", FA_DIREC, {}},
      {"", FA_DIREC, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findAll(std::string("C:\\W\\") + c.pattern, c.attributes), c.names) << '"' << c.pattern << '"';
  }
}

// Covers a missing directory, a file used as a directory and a drive letter that is not mapped;
// each gives an empty result like a search without matches.
TEST_F(ListingTest, SearchesOutsideAReadableDirectoryFindNothing) {
  tree.file("A.ROM");
  EXPECT_EQ(findAll("C:\\NOPE\\*", FA_DIREC), Names{});
  EXPECT_EQ(findAll("C:\\A.ROM\\*", FA_DIREC), Names{});
  EXPECT_EQ(findAll("E:\\*", FA_DIREC), Names{});
  ffblk record;
  EXPECT_NE(findnext(&record), 0);
}

TEST_F(ListingTest, RelativeAndDriveRelativeSearchesUseTheCurrentDirectory) {
  tree.directory("GAMES");
  tree.file("GAMES/X.ROM");
  // Both searches below start here: one names no drive, the other names C: without a slash after
  // it, which means C's current directory and not its root.
  ASSERT_EQ(chdir("C:\\GAMES"), 0);
  EXPECT_EQ(findAll("*.ROM", FA_ARCH), Names{"X.ROM"});
  EXPECT_EQ(findAll("C:*.ROM", FA_ARCH), Names{"X.ROM"});
}

// Two mapped drives with different contents, so that a mix-up between them shows. FILE.ROM serves
// as a path that exists but cannot be entered, and "MSX Games" as a name that needs an alias.
class DriveTableTest : public DriveTest {
 protected:
  DriveTableTest() {
    tree.directory("GAMES/MSX");
    tree.directory("MSX Games/Sub");
    tree.file("GAMES/FILE.ROM");
    second.directory("DISKS");
    mapDrive(4, second.root());
  }

  TempTree second;
};

TEST_F(DriveTableTest, TwentySixLettersOfWhichOnlyMappedOnesCanBeSelected) {
  unsigned count = 0;
  _dos_setdrive(0, &count);
  EXPECT_EQ(count, 26u);
  EXPECT_EQ(currentDrive(), 3u);
  // Neither the unmapped letters A, E and Z nor 27, which is past the last letter, may move the
  // selection away from C.
  for (unsigned missing : {1u, 5u, 26u, 27u}) {
    // Cleared each time so that the 26 left by the call before cannot satisfy the check.
    count = 0;
    _dos_setdrive(missing, &count);
    EXPECT_EQ(count, 26u);
    EXPECT_EQ(currentDrive(), 3u) << missing;
  }
  _dos_setdrive(4, &count);
  EXPECT_EQ(currentDrive(), 4u);
}

TEST_F(DriveTableTest, EachDriveKeepsItsOwnDirectory) {
  ASSERT_EQ(chdir("C:\\GAMES\\MSX"), 0);
  ASSERT_EQ(chdir("D:\\DISKS"), 0);
  EXPECT_EQ(currentDrive(), 4u);
  EXPECT_EQ(cwdForm(), "d:/disks");
  // The host process follows the DOS directory, so code that opens relative host paths lands in
  // the same place.
  EXPECT_EQ(realPath(processDirectory()), realPath(second.path("DISKS")));

  unsigned count;
  _dos_setdrive(3, &count);
  EXPECT_EQ(cwdForm(), "c:/games/msx");
  EXPECT_EQ(realPath(processDirectory()), realPath(tree.path("GAMES/MSX")));

  // A bare drive letter selects the drive and returns to the directory it kept, here DISKS, rather
  // than to its root.
  ASSERT_EQ(chdir("D:"), 0);
  EXPECT_EQ(currentDrive(), 4u);
  EXPECT_EQ(cwdForm(), "d:/disks");

  // A full path on another drive makes that drive current.
  ASSERT_EQ(chdir("C:\\GAMES"), 0);
  EXPECT_EQ(currentDrive(), 3u);
  EXPECT_EQ(cwdForm(), "c:/games");
}

TEST_F(DriveTableTest, ChdirAcceptsEitherSlashAnyCaseAndRelativePaths) {
  struct Case {
    const char* path;
    const char* directory;
  };
  // The cases form a chain: each starts in the directory the one before it reached. "MSX"
  // therefore resolves below c:/games, and the four ".." start from c:/games/msx, two levels deep,
  // and stop at the root instead of failing. A path that starts with a slash but has no drive is
  // taken from the current drive's root. Host spellings are accepted too, but the reported form is
  // the lower-case alias.
  const Case cases[] = {
      {"GAMES", "c:/games"},
      {"MSX", "c:/games/msx"},
      {"..", "c:/games"},
      {"\\MSXGAM~1\\sub", "c:/msxgam~1/sub"},
      {"c:/games/msx", "c:/games/msx"},
      {"C:\\GAMES\\MSX\\..\\.\\MSX\\", "c:/games/msx"},
      {"..\\..\\..\\..", "c:/"},
      {"C:\\MSX Games", "c:/msxgam~1"},
      {"c:/msxgam~1/SUB", "c:/msxgam~1/sub"},
      {"C:\\..", "c:/"},
      {"C:\\", "c:/"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(c.path), 0) << c.path;
    EXPECT_EQ(cwdForm(), c.directory) << c.path;
    EXPECT_EQ(realPath(processDirectory()), realPath(currentHostDirectory())) << c.path;
  }
}

TEST_F(DriveTableTest, AFailedChdirChangesNeitherDriveNorDirectory) {
  ASSERT_EQ(chdir("D:\\DISKS"), 0);
  ASSERT_EQ(chdir("C:\\GAMES"), 0);
  // Two of these would be valid if ".." were cancelled out as text: FILE.ROM\.. would give GAMES,
  // and NOPE\..\GAMES\MSX would give MSX. They must fail because the part before ".." has to be a
  // directory that exists.
  for (const char* path : {"D:\\NOPE", "C:\\GAMES\\FILE.ROM", "C:\\GAMES\\FILE.ROM\\..", "E:\\", "E:", "1:\\", "",
                           "C:\\NOPE\\..\\GAMES\\MSX"}) {
    EXPECT_EQ(chdir(path), -1) << path;
    EXPECT_EQ(currentDrive(), 3u) << path;
    EXPECT_EQ(cwdForm(), "c:/games") << path;
    EXPECT_EQ(realPath(processDirectory()), realPath(tree.path("GAMES"))) << path;
  }
  EXPECT_EQ(chdir(nullptr), -1);
  // Goes back to D to show that the failed "D:\NOPE" did not disturb the directory D had kept.
  unsigned count;
  _dos_setdrive(4, &count);
  EXPECT_EQ(cwdForm(), "d:/disks");
}

TEST_F(DriveTableTest, GetcwdFailsWithTheBufferUntouchedWhenTheFormDoesNotFit) {
  ASSERT_EQ(chdir("C:\\MSX Games\\Sub"), 0);
  const std::string form = "c:/msxgam~1/sub";
  char buffer[64];
  // The form has 15 characters, so 16 is the smallest size that holds it with its terminator; 15
  // must fail in the loop after this one.
  for (int size : {static_cast<int>(form.size()) + 1, 64}) {
    EXPECT_STREQ(getcwd(buffer, size), form.c_str());
  }
  for (int size : {static_cast<int>(form.size()), 1, 0}) {
    // Fills the whole buffer with a known byte so that even a partial write before the failure
    // would show.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(getcwd(buffer, size), nullptr) << size;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Z')) << size;
  }
  EXPECT_EQ(getcwd(nullptr, 64), nullptr);
}

// Hidden directories are left out of listings but can still be entered by host name. The alias
// drops the leading dot, and it must work as input to chdir, since a program may store what getcwd
// gave it and use it later.
TEST_F(DriveTableTest, AHiddenDirectoryEnteredByItsHostNameIsNamedByAnAliasThatLeadsBack) {
  tree.directory(".config/games");
  ASSERT_EQ(chdir("C:\\.config\\games"), 0);
  std::string form = cwdForm();
  EXPECT_EQ(form, "c:/config~1/games");
  ASSERT_EQ(chdir("C:\\"), 0);
  ASSERT_EQ(chdir(form.c_str()), 0);
  EXPECT_EQ(currentHostDirectory(), tree.path(".config/games"));
}

TEST_F(DriveTableTest, ADirectoryNameHeldAcrossALaunchLeadsBackWhenANeighbourAppears) {
  ASSERT_EQ(chdir("C:\\MSX Games"), 0);
  char held[kPathSize];
  ASSERT_STREQ(getcwd(held, sizeof held), "c:/msxgam~1");
  // Made while the emulator runs. It sorts first, so a fresh process would
  // give it MSXGAM~1; this one has handed that name out already.
  tree.directory("MSX Gamer");
  // Comes after the host directory was changed directly and before its names are looked up again.
  endListing();
  // Naming the two from scratch gives ~1 to "MSX Gamer", because 'r' sorts before 's'. The listing
  // below shows the opposite numbers, still in host order, which proves that the name handed out
  // earlier wins.
  EXPECT_EQ(dosNamesOf({"MSX Gamer", "MSX Games"}), (Names{"MSXGAM~1", "MSXGAM~2"}));
  EXPECT_EQ(findAll("C:\\*", FA_DIREC), (Names{"GAMES", "MSXGAM~2", "MSXGAM~1"}));
  EXPECT_EQ(hostPathOf("C:\\MSXGAM~2"), tree.path("MSX Gamer"));
  ASSERT_EQ(chdir("C:\\MSXGAM~2"), 0);
  EXPECT_EQ(currentHostDirectory(), tree.path("MSX Gamer"));

  ASSERT_EQ(chdir(held), 0);
  EXPECT_EQ(currentHostDirectory(), tree.path("MSX Games"));
  // The file does not exist, so its name is kept as written, while the directory part still
  // resolves through the held alias.
  EXPECT_EQ(hostPathOf("c:/msxgam~1\\KORB-DOS.CFG"), tree.path("MSX Games/KORB-DOS.CFG"));

  // Once it has gone, the name leads nowhere; the listed one stays.
  ASSERT_EQ(chdir("C:\\"), 0);
  std::filesystem::remove_all(tree.path("MSX Games"));
  EXPECT_EQ(chdir(held), -1);
  EXPECT_EQ(hostPathOf("C:\\MSXGAM~2"), tree.path("MSX Gamer"));
}

// A search that fails because the directory is missing must not make it forget its aliases.
// Otherwise "MSX Gamea", which sorts first, would take MSXGAM~1 once T is back.
TEST_F(DriveTableTest, ADirectoryThatCannotBeReadForAWhileKeepsTheNamesItHandedOut) {
  tree.directory("T/MSX Games");
  ASSERT_EQ(chdir("C:\\T\\MSX Games"), 0);
  ASSERT_EQ(cwdForm(), "c:/t/msxgam~1");
  // Leaves T before it is renamed, so that neither the drive nor the process is standing in it.
  ASSERT_EQ(chdir("C:\\"), 0);
  // A neighbour that sorts first comes while T cannot be read.
  tree.directory("T/MSX Gamea");
  std::filesystem::rename(tree.path("T"), tree.path("T.away"));
  endListing();
  EXPECT_EQ(findAll("C:\\T\\*", FA_DIREC), Names{});
  EXPECT_EQ(chdir("C:\\T\\MSXGAM~1"), -1);
  std::filesystem::rename(tree.path("T.away"), tree.path("T"));
  endListing();
  EXPECT_EQ(findAll("C:\\T\\*", FA_DIREC), (Names{".", "..", "MSXGAM~2", "MSXGAM~1"}));
  EXPECT_EQ(hostPathOf("C:\\T\\MSXGAM~1\\KORB-DOS.CFG"), tree.path("T/MSX Games/KORB-DOS.CFG"));
}

TEST_F(DriveTableTest, HostPathsKeepTheHostSpellingAndWhatDoesNotExistAsWritten) {
  tree.file("MSX Games/Metal Gear.rom");
  struct Case {
    const char* dosPath;
    std::string hostPath;
  };
  // Existing parts take the host's spelling; from the first missing part on, the text stays as
  // written, as in NEW\X.ROM. A path needs both a mapped drive and a root: "GAMES\MSX", "C:GAMES"
  // and "E:\GAMES" give an empty string.
  const Case cases[] = {
      {"C:\\MSXGAM~1\\METALG~1.ROM", tree.path("MSX Games/Metal Gear.rom")},
      {"c:\\msxgam~1\\metalg~1.rom", tree.path("MSX Games/Metal Gear.rom")},
      {"C:/MSXGAM~1/METALG~1.ROM", tree.path("MSX Games/Metal Gear.rom")},
      {"C:\\MSXGAM~1\\NEW\\X.ROM", tree.path("MSX Games/NEW/X.ROM")},
      {"C:\\..\\GAMES\\.\\MSX", tree.path("GAMES/MSX")},
      {"D:\\DISKS\\", second.path("DISKS")},
      {"C:\\", tree.root()},
      {"GAMES\\MSX", ""},
      {"C:GAMES", ""},
      {"E:\\GAMES", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hostPathOf(c.dosPath), c.hostPath) << c.dosPath;
}

TEST(HostDrives, CIsTheHostRootAndItsDirectoryTheStartDirectory) {
  TempTree tree;
  // Must come before mapHostDrives, which takes the process's directory at that moment as C's
  // current directory and the host's "/" as its root.
  ASSERT_EQ(::chdir(tree.root().c_str()), 0);
  ASSERT_TRUE(mapHostDrives());
  EXPECT_EQ(currentDrive(), 3u);
  EXPECT_EQ(realPath(currentHostDirectory()), realPath(tree.root()));
  std::string form = cwdForm();
  EXPECT_EQ(form.substr(0, 3), "c:/");
  ASSERT_EQ(chdir("C:\\"), 0);
  EXPECT_EQ(currentHostDirectory(), "/");
  EXPECT_EQ(cwdForm(), "c:/");
  ASSERT_EQ(chdir(form.c_str()), 0);
  EXPECT_EQ(realPath(currentHostDirectory()), realPath(tree.root()));
  // Undoes the mapping and steps out of the tree before TempTree goes out of scope; the tests that
  // follow share this process.
  resetDrives();
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(HostDrives, TheStartDirectorysNamesNameItOrNothingWhileAComponentIsGone) {
  TempTree tree;
  tree.directory("t/My Games");
  ASSERT_EQ(::chdir(tree.path("t/My Games").c_str()), 0);
  ASSERT_TRUE(mapHostDrives());
  std::string start = cwdForm();
  // "/t/mygame~1" is 11 characters, and cutting the last 9, "/mygame~1", leaves the parent. The
  // part in front depends on where the temporary tree lies, so it is not compared.
  ASSERT_EQ(start.substr(start.size() - 11), "/t/mygame~1");
  std::string parent = start.substr(0, start.size() - 9);
  ASSERT_EQ(chdir(parent.c_str()), 0);
  // Gone for a while, with a neighbour made meanwhile that sorts first: the
  // neighbour never takes the start directory's name.
  std::filesystem::rename(tree.path("t/My Games"), tree.path("elsewhere"));
  tree.directory("t/My Gamea");
  endListing();
  // The neighbour gets ~2 although it is the sole entry, because ~1 stays reserved for the start
  // directory.
  EXPECT_EQ(findAll(parent + "\\*", FA_DIREC), (Names{".", "..", "MYGAME~2"}));
  EXPECT_EQ(chdir(start.c_str()), -1);
  // While the directory is gone, its alias stays in the path as plain text, so it names nothing
  // that exists instead of leading into the neighbour.
  EXPECT_EQ(hostPathOf((start + "\\KORB-DOS.CFG").c_str()), tree.path("t/mygame~1/KORB-DOS.CFG"));
  char form[kPathSize];
  ASSERT_EQ(chdir(parent.c_str()), 0);
  std::filesystem::rename(tree.path("elsewhere"), tree.path("t/My Games"));
  endListing();
  EXPECT_EQ(findAll(parent + "\\*", FA_DIREC), (Names{".", "..", "MYGAME~2", "MYGAME~1"}));
  ASSERT_EQ(chdir(start.c_str()), 0);
  EXPECT_EQ(currentHostDirectory(), tree.path("t/My Games"));
  EXPECT_EQ(getcwd(form, sizeof form), start);
  resetDrives();
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
}  // namespace dos
