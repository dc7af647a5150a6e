/*
 * Builds small directory trees on the host, presents them as DOS drives and checks what the file
 * selector lists, selects, displays and returns. A test makes its files first, since the
 * constructor reads the directory, then either queues keys and calls run(), which ends at Esc or
 * at an accepted file, or moves the selection itself and calls accept(). The current drive and
 * each drive's current directory are shared state: they decide what an empty path or a bare drive
 * letter means, so many tests set them beforehand and check them afterwards.
 */
#include "browser/file_selector.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "browser/tests/browser_fixture.h"
#include "dos/directory_cache.h"
#include "dos/listing.h"
#include "ui/tests/screen_script.h"
#include "ui/text_block.h"

namespace browser::testing {
namespace {

using Rows = std::vector<std::string>;

constexpr const char* kGames = "*.dsk,*.rom";

// An 8.3 name field padded to 15 columns, as the rows show it.
std::string field(const std::string& name) { return name + std::string(15 - name.size(), ' '); }
std::string dirRow(const std::string& name) { return field(name) + "<SUB-DIR>"; }
std::string fileRow(const std::string& name, const std::string& size) {
  // Sizes are right-aligned in nine columns: "512" gets six blanks before it. A ten-digit size
  // gets none and makes the row 25 characters long. The comparison comes before the subtraction
  // because the lengths are unsigned and 9 - 10 would wrap to a huge count.
  return field(name) + std::string(size.size() < 9 ? 9 - size.size() : 0, ' ') + size;
}
const std::string kUpRow = field("..") + "<UP--DIR>";

// Patterns are counted from 1. An empty stretch between commas or after the last one counts as a
// found, empty pattern, so "*.dsk," has two and a search for the third fails. Blanks are kept, and
// a pattern that is too long is cut to 31 characters without upsetting the count: the one after
// forty digits is still "x".
TEST(PatternAt, SplitsAtCommas) {
  struct Case {
    const char* patterns;
    int k;
    bool found;
    const char* pattern;
  };
  const Case cases[] = {
      {"*.dsk,*.rom", 1, true, "*.dsk"},
      {"*.dsk,*.rom", 2, true, "*.rom"},
      {"*.dsk,*.rom", 3, false, ""},
      {"*.dsk,,*.rom", 2, true, ""},
      {"*.dsk,,*.rom", 3, true, "*.rom"},
      {"*.dsk,", 2, true, ""},
      {"*.dsk,", 3, false, ""},
      {"", 1, true, ""},
      {" *.rom ", 1, true, " *.rom "},
      {"1234567890123456789012345678901234567890,x", 1, true, "1234567890123456789012345678901"},
      {"1234567890123456789012345678901234567890,x", 2, true, "x"},
  };
  for (const Case& c : cases) {
    char out[kPatternSize];
    EXPECT_EQ(patternAt(c.patterns, c.k, out), c.found) << c.patterns << " " << c.k;
    // The buffer is compared in the failing cases too, so patternAt must leave an empty string
    // there when it returns false; out has no initial value.
    EXPECT_STREQ(out, c.pattern) << c.patterns << " " << c.k;
  }
}

// The current directory is two levels deep so that a fallback to it cannot be mistaken for the
// root. Full paths come back in upper case, with backslashes and a closing one, even where nothing
// of that name was made, as for C:\nowhere.
TEST_F(BrowserTest, NormalisePathForms) {
  makeDir("games/msx");
  makeDir("x");
  ASSERT_EQ(dos::chdir("D:\\GAMES\\MSX"), 0);
  struct Case {
    const char* path;
    const char* normal;
  };
  const Case cases[] = {
      {"", "D:\\GAMES\\MSX\\"},
      {nullptr, "D:\\GAMES\\MSX\\"},
      {"D", "D:\\GAMES\\MSX\\"},
      {"D:", "D:\\GAMES\\MSX\\"},
      {"d:", "D:\\GAMES\\MSX\\"},
      // getcwd's own form names the drive; the text after the colon is not used.
      {"d:/x", "D:\\GAMES\\MSX\\"},
      {"D:\\X", "D:\\X\\"},
      {"D:\\x\\", "D:\\X\\"},
      {"D:\\games/msx", "D:\\GAMES\\MSX\\"},
      {"C:\\nowhere", "C:\\NOWHERE\\"},
  };
  for (const Case& c : cases) {
    char out[dos::kPathSize];
    // Streaming a null char pointer is undefined, hence the word in its place.
    EXPECT_STREQ(FileSelector::normalisePath(out, c.path), c.normal) << (c.path ? c.path : "null");
  }
}

TEST_F(BrowserTest, NormalisePathSelectsTheDriveItNames) {
  TempTree other;
  dos::mapDrive(kDriveC, other.root());
  other.directory("sub");
  ASSERT_EQ(dos::chdir("C:\\SUB"), 0);
  // C: keeps \SUB as its own current directory while D: becomes the current drive. The last check
  // can therefore pass only if normalisePath itself switches to C:, a side effect that callers
  // have to expect.
  selectDrive(kDriveD);
  char out[dos::kPathSize];
  EXPECT_STREQ(FileSelector::normalisePath(out, "C:"), "C:\\SUB\\");
  EXPECT_EQ(currentDrive(), kDriveC);
}

TEST_F(BrowserTest, NormalisePathNeverWritesPastItsBuffer) {
  const std::string longPath = "D:\\" + std::string(200, 'a');
  // One byte more than normalisePath may use, holding a mark that an overrun would replace. The
  // path is cut to fit: D:\, 123 letters and the closing backslash make 127 characters, and the
  // NUL fills the 128th byte.
  char out[dos::kPathSize + 1];
  out[dos::kPathSize] = '#';
  FileSelector::normalisePath(out, longPath.c_str());
  EXPECT_EQ(out[dos::kPathSize], '#');
  EXPECT_EQ(std::string(out), "D:\\" + std::string(dos::kPathSize - 5, 'A') + "\\");
}

TEST_F(BrowserTest, RowTextsOfDirectoriesAndSizes) {
  makeDir("Games");
  makeFile("zero.rom", 0);
  makeFile("game.rom", 512);
  makeFile("nine.rom", 123456789);
  makeFile("ten.dsk", 1234567890);
  // More than 32 bits can hold: the row stops at 4294967295 instead of wrapping round to
  // 705032704.
  makeFile("huge.rom", 5'000'000'000ULL);
  FileSelector selector("D:\\", kGames, nullptr);
  EXPECT_EQ(rows(selector), (Rows{"[D:]", "GAMES          <SUB-DIR>",
                                  "game.rom             512",
                                  "huge.rom       4294967295",
                                  "nine.rom       123456789",
                                  "ten.dsk        1234567890",
                                  "zero.rom               0"}));

  // A row longer than the box is cut on the screen.
  screen.pushKeys({dos::kKeyEsc});
  selector.setRestoreOnClose(false);
  selector.run();
  EXPECT_EQ(shownRow(6), "ten.dsk        123456789");
}

TEST_F(BrowserTest, ListingOfARootAndOfASubdirectory) {
  makeDir("msx/zed");
  makeDir("msx/!first");
  makeFile("msx/game.rom", 16384);
  makeDir("Tools");
  makeDir("-dash");
  makeDir("disk.dsk");  // a directory is never a file row
  makeDir(".secret");
  makeFile("b.rom", 512);
  makeFile("A.DSK", 0);
  makeFile("c.txt", 10);
  makeFile(".hidden.rom", 10);

  FileSelector root("D:\\", kGames, nullptr);
  EXPECT_STREQ(root.text(), "D:\\");
  EXPECT_EQ(rows(root), (Rows{"[D:]", dirRow("-DASH"), dirRow("DISK.DSK"), dirRow("MSX"), dirRow("TOOLS"),
                              fileRow("a.dsk", "0"), fileRow("b.rom", "512")}));
  // Rows are numbered from 1: the drive is row 1, four directories take 2 to 5 and two files 6 and
  // 7. endRow is one past the last, so endRow - firstFileRow is the number of files.
  EXPECT_EQ(root.firstDirRow(), 2);
  EXPECT_EQ(root.firstFileRow(), 6);
  EXPECT_EQ(root.endRow(), 8);
  EXPECT_EQ(root.selection(), root.firstDirRow());

  // The parent row sorts with the others: '!' comes before the dots.
  FileSelector sub("d:\\msx", kGames, nullptr);
  EXPECT_STREQ(sub.text(), "D:\\MSX\\");
  EXPECT_EQ(rows(sub), (Rows{"[D:]", dirRow("!FIRST"), kUpRow, dirRow("ZED"), fileRow("game.rom", "16384")}));
  EXPECT_EQ(cwd(), "d:/");
}

TEST_F(BrowserTest, AllPatternsAreSortedTogether) {
  makeFile("b.rom");
  makeFile("a.dsk");
  makeFile("c.dsk");
  makeDir("d.rom");

  // An empty pattern searches the bare directory path, which finds nothing;
  // a file that matches two patterns is listed twice.
  FileSelector selector("D:\\", "*.rom,,*.dsk,*.ROM", nullptr);
  EXPECT_EQ(rows(selector), (Rows{"[D:]", dirRow("D.ROM"), fileRow("a.dsk", "0"), fileRow("b.rom", "0"),
                                  fileRow("b.rom", "0"), fileRow("c.dsk", "0")}));
}

TEST_F(BrowserTest, TheWindowShowsTheListing) {
  makeDir("games");
  makeFile("knight.rom", 131072);
  FileSelector selector("", kGames, nullptr);
  screen.pushKeys({dos::kKeyEsc});
  selector.setRestoreOnClose(false);
  EXPECT_EQ(selector.run(), ui::kResultBack);

  std::string line;
  for (int i = 0; i < 26; ++i) line += "═";
  EXPECT_EQ(screen.rowText(3, 25, 52), "╔" + line + "╗");
  EXPECT_EQ(screen.rowText(kTitleRow, 25, 52), "║ D:\\" + std::string(22, ' ') + "║");
  EXPECT_EQ(shownRow(1), "[D:]" + std::string(20, ' '));
  EXPECT_EQ(shownRow(2), dirRow("GAMES"));
  EXPECT_EQ(shownRow(3), fileRow("knight.rom", "131072"));
  EXPECT_EQ(screen.rowText(23, 25, 52), "╚" + line + "╝");
  // The first directory row is the one highlighted, across the inner width.
  EXPECT_EQ(screen.rowAttributes(kFirstListRow + 1, 26, 51), std::string(26, char(ui::kHighlightAttr)));
  EXPECT_EQ(screen.attributeAt(26, kFirstListRow), ui::kActiveAttr);
}

// Down twice from ALPHA, the first directory row, reaches MSX. Enter lists it inside the same run,
// so it is Esc that ends the run and the result is back, not accept. The second run goes on with
// the same selector from the parent row and returns to the root with MSX selected, so the user's
// place is kept.
TEST_F(BrowserTest, EnteringASubdirectoryAndGoingUpReselectsIt) {
  for (const char* name : {"alpha", "beta", "msx", "zulu"}) makeDir(name);
  makeFile("msx/game.rom");
  FileSelector selector("", kGames, nullptr);

  pushDown(2);
  screen.pushKeys({dos::kKeyEnter, dos::kKeyEsc});
  EXPECT_EQ(selector.run(), ui::kResultBack);
  EXPECT_STREQ(selector.text(), "D:\\MSX\\");
  EXPECT_EQ(cwd(), "d:/msx");
  EXPECT_EQ(selected(selector), kUpRow);

  screen.pushKeys({dos::kKeyEnter, dos::kKeyEsc});
  selector.setRestoreOnClose(false);
  selector.run();
  EXPECT_STREQ(selector.text(), "D:\\");
  EXPECT_EQ(cwd(), "d:/");
  EXPECT_EQ(selected(selector), dirRow("MSX"));
  char reselect[kNameSize];
  selector.copyReselectName(reselect);
  EXPECT_STREQ(reselect, "MSX");
  // The highlight is on MSX, the fourth row shown.
  EXPECT_EQ(screen.attributeAt(kRowColumn, kFirstListRow + 3), ui::kHighlightAttr);
}

// Names with a leading dot are not listed, so on the way up there is no row to reselect. The
// selection then keeps its number: the parent row was row 2, and row 2 of the root is A.
TEST_F(BrowserTest, GoingUpKeepsTheSelectionWhenTheDirectoryIsNotListed) {
  makeDir("a");
  makeDir("b");
  // Reached by its exact host spelling, which the normal form keeps.
  makeDir(".HIDDEN");
  FileSelector selector("D:\\.HIDDEN", kGames, nullptr);
  EXPECT_EQ(selected(selector), kUpRow);
  selector.accept();
  EXPECT_STREQ(selector.text(), "D:\\");
  EXPECT_EQ(selector.selection(), 2);
}

// Drives A:, C: and D: mapped, D: current.
class ThreeDrivesTest : public BrowserTest {
 protected:
  ThreeDrivesTest() {
    dos::mapDrive(kDriveA, a.root());
    dos::mapDrive(kDriveC, c.root());
  }

  TempTree a;
  TempTree c;
};

TEST_F(ThreeDrivesTest, HomeGoesToTheFirstDirectoryRowThenToTheTop) {
  makeDir("sub");
  for (int i = 0; i < 30; ++i) makeFile("game" + std::to_string(i) + ".rom");
  FileSelector selector("D:\\", kGames, nullptr);
  ASSERT_EQ(selector.firstDirRow(), 4);
  // The view starts two drive rows above the first directory row.
  EXPECT_EQ(selector.scrollTop(), 1);

  // From the last row, the first Home stops at the first directory row and the next goes to row 1,
  // scrolling the first drive back into view. From there Home goes down to row 4 again, so the key
  // alternates between the two.
  selector.end();
  selector.home();
  EXPECT_EQ(selector.selection(), 4);
  selector.home();
  EXPECT_EQ(selector.selection(), 1);
  EXPECT_EQ(selector.scrollTop(), 0);
  selector.home();
  EXPECT_EQ(selector.selection(), 4);
}

TEST_F(ThreeDrivesTest, DriveRowsListEachDriveInItsOwnCurrentDirectory) {
  c.directory("work");
  makeDir("x");
  ASSERT_EQ(dos::chdir("C:\\WORK"), 0);
  selectDrive(kDriveD);

  FileSelector selector("D:\\X", kGames, nullptr);
  EXPECT_EQ(rows(selector), (Rows{"[A:]", "[C:]", "[D:]", kUpRow}));
  // The drive probe leaves the current drive and directory as they were.
  EXPECT_EQ(currentDrive(), kDriveD);
  EXPECT_EQ(cwd(), "d:/");

  // Accepting a drive row goes on browsing and lists that drive's own current directory, not its
  // root: C: opens at \WORK.
  select(selector, "[C:]");
  selector.accept();
  EXPECT_TRUE(selector.keepBrowsing());
  EXPECT_STREQ(selector.text(), "C:\\WORK\\");
  EXPECT_EQ(currentDrive(), kDriveC);
  EXPECT_EQ(selector.selection(), selector.firstDirRow());

  // Leaving D:\X made it D:'s current directory.
  select(selector, "[D:]");
  selector.accept();
  EXPECT_STREQ(selector.text(), "D:\\X\\");
  EXPECT_EQ(cwd(), "d:/x");

  select(selector, "[A:]");
  selector.accept();
  EXPECT_STREQ(selector.text(), "A:\\");
  EXPECT_EQ(currentDrive(), kDriveA);
}

TEST_F(ThreeDrivesTest, TheStatusRowShowsTheHighlightedEntrysHostPath) {
  a.directory("saves");
  ASSERT_EQ(dos::chdir("A:\\SAVES"), 0);
  makeDir("MSX Games/Old Ones");
  makeFile("MSX Games/Game number 10 (Europe).rom");
  ASSERT_EQ(dos::chdir("D:\\MSX Games"), 0);
  ui::paintDesktop("Lumo (by Vodrek)");
  const std::string desktopRow = screen.rowText(ui::kStatusRow);

  ui::testing::Probed<FileSelector> selector("", kGames, nullptr);
  std::vector<std::string> shown;
  // The probe key calls this in the middle of run(), while the selector's status text is still on
  // the screen.
  selector.probe = [&](FileSelector&) { shown.push_back(screen.shownRowText(ui::kStatusRow)); };
  screen.pushKeys({ui::testing::kProbeKey});
  for (int i = 0; i < 2; ++i) {
    pushDown(1);
    screen.pushKeys({ui::testing::kProbeKey});
  }
  // The first Home goes to the first directory row and the second to the top row, [A:], whose host
  // path is that of the drive's current directory, saves.
  screen.pushExtended(dos::kScanHome);
  screen.pushExtended(dos::kScanHome);
  screen.pushKeys({ui::testing::kProbeKey, dos::kKeyEsc});
  selector.run();

  // One blank, 68 columns for the path and eleven for the quit hint fill 80 columns. A path longer
  // than 68 characters would wrap the unsigned subtraction, so the temporary tree's own path must
  // be short.
  auto status = [](const std::string& path) { return " " + path + std::string(68 - path.size(), ' ') + "F10 = Quit "; };
  EXPECT_EQ(shown, (Rows{status(tree.root()), status(tree.path("MSX Games/Old Ones")),
                         status(tree.path("MSX Games/Game number 10 (Europe).rom")), status(a.path("saves"))}));
  EXPECT_EQ(screen.shownRowText(ui::kStatusRow), desktopRow);
  EXPECT_FALSE(screen.hostLine().has_value());
}

TEST_F(BrowserTest, TheStatusRowIsBlankWhereTheSelectionNamesNoRow) {
  // In an empty drive root the only row is the drive's, and the first
  // directory row, selected at first, is past the end.
  ui::testing::Probed<FileSelector> selector("D:\\", kGames, nullptr);
  ASSERT_EQ(selector.endRow(), selector.firstDirRow());
  std::string shown;
  selector.probe = [&](FileSelector&) { shown = screen.shownRowText(ui::kStatusRow); };
  // Text is put on the row beforehand, so that blanks seen by the probe show that the selector
  // cleared it, not merely that nothing was written.
  ui::paintStatusRow();
  ui::showStatusText("what was there before");
  screen.pushKeys({ui::testing::kProbeKey, dos::kKeyEsc});
  selector.run();
  EXPECT_EQ(shown, std::string(69, ' ') + "F10 = Quit ");
}

TEST_F(BrowserTest, EnterOnAFileEndsTheRunWithItsPath) {
  makeDir("games");
  makeFile("games/Knight.ROM", 32768);
  ASSERT_EQ(dos::chdir("D:\\GAMES"), 0);
  FileSelector selector("", kGames, nullptr);
  screen.pushExtended(dos::kScanEnd);
  screen.pushKeys({dos::kKeyEnter});
  EXPECT_EQ(selector.run(), ui::kResultAccept);
  EXPECT_FALSE(selector.keepBrowsing());
  char path[dos::kPathSize];
  selector.copyPath(path);
  EXPECT_STREQ(path, "D:\\GAMES\\knight.rom");
  // Choosing a file changes nothing of the current directory.
  EXPECT_EQ(cwd(), "d:/games");
  EXPECT_EQ(dos::hostPathOf(path), tree.path("games/Knight.ROM"));
}

TEST_F(BrowserTest, TypeAheadStaysInForceAcrossAListing) {
  makeDir("so");
  makeFile("so/sound.rom");
  FileSelector selector("", kGames, nullptr);
  // The letters select SO, Enter lists it, and the u that follows is added to "so". Had the
  // listing reset the prefix, the search would be for "u", which matches no row here.
  screen.pushText("so");
  screen.pushKeys({dos::kKeyEnter, 'u', dos::kKeyEsc});
  selector.run();
  EXPECT_STREQ(selector.text(), "D:\\SO\\");
  EXPECT_STREQ(selector.prefix(), "sou");
  EXPECT_EQ(selected(selector), fileRow("sound.rom", "0"));
}

TEST_F(BrowserTest, ADirectoryRemovedWhileListedStillLeadsOut) {
  makeDir("gone/sub");
  FileSelector selector("D:\\GONE", kGames, nullptr);
  std::filesystem::remove_all(tree.path("gone"));

  // The listing shows what was asked for, with the drive rows and the parent.
  select(selector, dirRow("SUB"));
  selector.accept();
  EXPECT_STREQ(selector.text(), "D:\\GONE\\SUB\\");
  EXPECT_EQ(rows(selector), (Rows{"[D:]", kUpRow}));
  // D: is still at its root, because the missing directory could not become current. That is why
  // the drive row, which opens a drive's current directory, leads out below.
  EXPECT_EQ(cwd(), "d:/");

  select(selector, "[D:]");
  selector.accept();
  EXPECT_STREQ(selector.text(), "D:\\");
}

TEST_F(BrowserTest, TheCurrentDirectoryRemovedIsLeftThroughItsParent) {
  makeDir("gone");
  ASSERT_EQ(dos::chdir("D:\\GONE"), 0);
  // Here the drive's current directory itself is gone, yet the empty path still resolves to
  // D:\GONE. The listing has no entries from the disk, but it does have the parent row, which
  // gives the way out.
  std::filesystem::remove_all(tree.path("gone"));

  FileSelector selector("", kGames, nullptr);
  EXPECT_STREQ(selector.text(), "D:\\GONE\\");
  EXPECT_EQ(rows(selector), (Rows{"[D:]", kUpRow}));
  select(selector, kUpRow);
  selector.accept();
  EXPECT_STREQ(selector.text(), "D:\\");
  EXPECT_EQ(cwd(), "d:/");
}

TEST_F(BrowserTest, EnterOnAnEmptyRootDoesNothing) {
  FileSelector selector("D:\\", kGames, nullptr);
  EXPECT_EQ(rows(selector), Rows{"[D:]"});
  // The selection names no row.
  EXPECT_EQ(selector.selection(), selector.endRow());
  screen.pushKeys({dos::kKeyEnter, dos::kKeyEsc});
  EXPECT_EQ(selector.run(), ui::kResultBack);
  EXPECT_TRUE(selector.keepBrowsing());
  EXPECT_STREQ(selector.text(), "D:\\");
}

// While it lives, a process that runs as root has the effective user and
// group of nobody, an ordinary user, whom permissions bind; root reads and
// enters everything. Another user's process is left as it is.
class AsOrdinaryUser {
 public:
  // The group changes first because after seteuid the process no longer has the right to change
  // it. changed_ is settled beforehand, since geteuid() stops returning 0 and the destructor could
  // not tell what to undo. A failed switch aborts: going on as root would make the permission
  // checks meaningless.
  AsOrdinaryUser() : changed_(geteuid() == 0) {
    if (changed_ && (setegid(kNobody) != 0 || seteuid(kNobody) != 0)) std::abort();
  }
  // The reverse order: the user must be root again before the group can be set. The real and saved
  // user IDs are still 0, which is what lets seteuid(0) succeed.
  ~AsOrdinaryUser() {
    if (changed_ && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
  }
  // A copy's destructor would give root back while the first object is still in use.
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

  static constexpr uid_t kNobody = 65534;

 private:
  bool changed_;
};

// Locked, or enterable but not readable: either way the listing holds the
// way back up.
TEST_F(BrowserTest, AnUnreadableDirectoryBreaksNothing) {
  makeDir("locked/inside");
  makeFile("locked/game.rom");
  // A directory made by root would be judged by the rights of others, and owner_exec would then
  // grant the ordinary user nothing; hence the change of owner.
  if (geteuid() == 0) {
    // Nobody's directory, in a tree that nobody may enter.
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chown(tree.path("locked").c_str(), AsOrdinaryUser::kNobody, AsOrdinaryUser::kNobody), 0);
  }
  for (auto perms : {std::filesystem::perms::none, std::filesystem::perms::owner_exec}) {
    std::filesystem::permissions(tree.path("locked"), perms);
    // Made after the permissions are set and destroyed at the end of each pass, so that the next
    // pass and the final reset have the original rights again. It comes before the selector, whose
    // reading is what must meet the permissions.
    AsOrdinaryUser ordinary;
    FileSelector selector("D:\\", kGames, nullptr);
    select(selector, dirRow("LOCKED"));
    selector.accept();
    EXPECT_STREQ(selector.text(), "D:\\LOCKED\\");
    EXPECT_EQ(rows(selector), (Rows{"[D:]", kUpRow}));
    screen.pushKeys({dos::kKeyEnter, dos::kKeyEsc});
    selector.setRestoreOnClose(false);
    selector.run();
    expectPrintableBox();
    EXPECT_STREQ(selector.text(), "D:\\");
    EXPECT_EQ(cwd(), "d:/");
  }
  // Gives back the rights needed to enter and empty the directory; without them an ordinary user
  // could not delete its contents.
  std::filesystem::permissions(tree.path("locked"), std::filesystem::perms::owner_all);
}

// Where a step would take a path past its 128 bytes, the step is refused and
// the listing stays.
TEST_F(BrowserTest, PathsNeverOutgrowTheirBuffer) {
  std::string deep;
  for (int i = 0; i < 13; ++i) deep += "abcdefgh/";
  makeDir(deep + "abcdef");
  makeDir(deep + "abcdefg");
  makeFile(deep + "x.rom");
  makeFile(deep + "abcdef/y.rom");
  std::string dosDeep = "D:\\" + deep;
  for (char& c : dosDeep) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  ASSERT_EQ(dosDeep.size(), 120u);

  FileSelector selector(dosDeep.c_str(), kGames, nullptr);
  ASSERT_EQ(selector.text(), dosDeep);
  select(selector, dirRow("ABCDEFG"));
  selector.accept();
  EXPECT_TRUE(selector.keepBrowsing());
  EXPECT_EQ(selector.text(), dosDeep);
  EXPECT_EQ(selected(selector), dirRow("ABCDEFG"));

  // The longest path that fits: 127 characters and the NUL.
  select(selector, dirRow("ABCDEF"));
  selector.accept();
  EXPECT_EQ(selector.text(), dosDeep + "ABCDEF\\");
  EXPECT_EQ(std::strlen(selector.text()), static_cast<std::size_t>(dos::kPathSize - 1));
  // 127 characters and y.rom would be 132, so this file is refused as well, without ending the
  // browsing. Further down x.rom makes 125 and is returned.
  select(selector, fileRow("y.rom", "0"));
  selector.accept();
  EXPECT_TRUE(selector.keepBrowsing());
  EXPECT_EQ(selected(selector), fileRow("y.rom", "0"));
  select(selector, kUpRow);
  selector.accept();
  EXPECT_EQ(selector.text(), dosDeep);

  select(selector, fileRow("x.rom", "0"));
  screen.pushKeys({dos::kKeyEnter});
  EXPECT_EQ(selector.run(), ui::kResultAccept);
  char path[dos::kPathSize];
  selector.copyPath(path);
  EXPECT_EQ(path, dosDeep + "x.rom");
}

TEST_F(BrowserTest, HostileNamesReachTheScreenAsPrintableDosNames) {
  // Control bytes, escape sequences, invalid UTF-8, a backslash that DOS would read as a
  // separator, and a name of 255 bytes, the usual limit of a host file system. Each name ends in
  // .rom or .dsk, so each must get a row.
  const std::vector<std::string> names = {
      "esc\x1b[2J\x1b[31mred.rom", "new\nline.rom", "back\\slash.rom", "bad\xff\xfe utf8.rom",
      std::string(251, 'x') + ".rom", "tab\there.dsk", "Long File Name.rom", "bell\a.dsk"};
  for (const std::string& name : names) makeFile(name, 7);
  makeDir("dir\x1b]0;title\x07");

  FileSelector selector("", kGames, nullptr);
  ASSERT_EQ(selector.endRow() - selector.firstFileRow(), static_cast<int>(names.size()));
  for (const std::string& row : rows(selector)) {
    for (unsigned char c : row) EXPECT_TRUE(c >= ' ' && c <= '~') << row;
  }

  // Every file row names its own host file.
  std::set<std::string> chosen;
  // A fresh selector for each row, because accepting a file ends the browsing. The row number
  // carries over, since each selector lists the same directory in the same order.
  for (int row = selector.firstFileRow(); row < selector.endRow(); ++row) {
    FileSelector picker("", kGames, nullptr);
    picker.setSelection(row);
    picker.accept();
    ASSERT_FALSE(picker.keepBrowsing());
    char path[dos::kPathSize];
    picker.copyPath(path);
    chosen.insert(std::filesystem::path(dos::hostPathOf(path)).filename().string());
  }
  // If two rows led to the same file, another of the eight names would be missing from the set.
  EXPECT_EQ(chosen, std::set<std::string>(names.begin(), names.end()));

  screen.pushKeys({dos::kKeyEnter, dos::kKeyEsc});
  selector.setRestoreOnClose(false);
  selector.run();
  EXPECT_EQ(selected(selector), kUpRow);
  expectPrintableBox();
}

TEST_F(BrowserTest, AListingReadsEachDirectoryOnce) {
  makeDir("MSX Games/Sub");
  makeFile("MSX Games/Metal Gear.rom", 128);
  makeFile("MSX Games/Aleste.dsk", 720);
  makeFile("MSX Games/readme.txt");
  // Ends any earlier listing, so that the count below starts with no directory held from before.
  dos::endListing();
  const std::size_t before = dos::directoryReads();
  // The root, to find the directory by its DOS name, and the directory for
  // its three searches.
  FileSelector selector("D:\\MSXGAM~1", kGames, nullptr);
  EXPECT_EQ(dos::directoryReads() - before, 2u);
  EXPECT_EQ(rows(selector), (Rows{"[D:]", kUpRow, dirRow("SUB"), fileRow("aleste.dsk", "720"),
                                  fileRow("metalg~1.rom", "128")}));

  // The next listing reads them afresh, and shows what came since.
  makeFile("MSX Games/Zanac.rom", 1);
  dos::endListing();
  selector.listDirectory("D:\\MSXGAM~1", kGames, nullptr);
  EXPECT_EQ(dos::directoryReads() - before, 4u);
  EXPECT_EQ(rows(selector).back(), fileRow("zanac.rom", "1"));
}

TEST_F(BrowserTest, TwentyThousandFiles) {
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) {
    makeFile("Game number " + std::to_string(i) + (i % 2 == 0 ? " (disk).dsk" : ".rom"), i);
  }
  makeFile("zz.rom");
  FileSelector selector("", kGames, nullptr);
  ASSERT_EQ(selector.endRow() - selector.firstFileRow(), kFiles + 1);
  const Rows listed = rows(selector);
  // The [D:] row is skipped. The root has no directories here, so the rest are all files and must
  // be in one order, with case ignored.
  EXPECT_TRUE(std::is_sorted(listed.begin() + 1, listed.end(),
                             [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }));

  screen.pushText("zz");
  screen.pushKeys({dos::kKeyEsc});
  selector.run();
  EXPECT_EQ(selected(selector), fileRow("zz.rom", "0"));

  screen.pushExtended(dos::kScanPgUp);
  screen.pushExtended(dos::kScanHome);
  screen.pushExtended(dos::kScanEnd);
  screen.pushKeys({dos::kKeyEsc});
  selector.setRestoreOnClose(false);
  selector.run();
  EXPECT_EQ(selected(selector), fileRow("zz.rom", "0"));
  expectPrintableBox();
}

}  // namespace
}  // namespace browser::testing
