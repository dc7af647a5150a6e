/*
 * Checks the DOS names of host entries by building directories in a temporary tree, listing them
 * through drive C: and resolving the names back to host paths. One table of alias groups feeds two
 * tests: the first compares each group with names written out by hand, the second compares this
 * process's listing with a forked child's. The tests that change the tree between listings call
 * endListing before they look again, since one listing may go on using what it has read. The rules
 * of valid names and wildcards are tested directly, without a tree.
 */
#include "dos/dos_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/directory_search.h"
#include "dos/dos_string.h"
#include "dos/drives.h"
#include "dos/file_io.h"
#include "dos/listing.h"
#include "dos/tests/temp_tree.h"
#include "dos/wildcard.h"

namespace dos {
namespace {

using testing::DriveTest;
using testing::findAll;

// A host name (a trailing slash makes it a directory) and the DOS name it
// must get beside the other names of its group.
using Named = std::pair<std::string, std::string>;
using Names = std::vector<std::string>;

// Each group is made in a directory of its own, because an alias depends on the names beside it.
// `what` labels a failure.
struct AliasGroup {
  const char* what;
  std::vector<Named> entries;
};

std::vector<Named> runOfTen() {
  std::vector<Named> run;
  for (int i = 1; i <= 10; ++i) {
    char host[32];
    // The padding keeps byte order and count the same: unpadded, 10 would sort before 2 and take
    // its alias.
    std::snprintf(host, sizeof host, "Long File Name %02d.txt", i);
    // The base and its number share eight characters, so the tenth alias gives up a letter:
    // LONGFI~9 is followed by LONGF~10.
    run.emplace_back(host, i < 10 ? "LONGFI~" + std::to_string(i) + ".TXT" : "LONGF~10.TXT");
  }
  return run;
}

// A name that is valid in DOS claims its upper-case form, and the others take numbers in byte
// order of their host names, passing over a number that is taken. In the group that skips a taken
// one, LONGNA~2.TXT is a real file, so Long Name A gets 1 and Long Name B gets 3. A byte that DOS
// cannot hold becomes one underscore, so the two-byte letter of the "caf" name gives two.
const std::vector<AliasGroup>& aliasGroups() {
  static const std::vector<AliasGroup> groups = {
      {"long name", {{"Long File Name.txt", "LONGFI~1.TXT"}}},
      {"valid name claims first", {{"README.TXT", "README.TXT"}, {"readme.txt", "README~1.TXT"}}},
      {"lower-case valid name", {{"game.rom", "GAME.ROM"}, {"KNIGHT~1.ROM", "KNIGHT~1.ROM"}}},
      {"case-only collisions",
       {{"GAME.ROM", "GAME.ROM"}, {"Game.rom", "GAME~1.ROM"}, {"game.rom", "GAME~2.ROM"}}},
      {"real alias beside a long name", {{"LONGFI~1.TXT", "LONGFI~1.TXT"}, {"Long File Name.txt", "LONGFI~2.TXT"}}},
      {"a run of like names", runOfTen()},
      {"aliases skip a taken one",
       {{"Long Name A.txt", "LONGNA~1.TXT"},
        {"LONGNA~2.TXT", "LONGNA~2.TXT"},
        {"Long Name B.txt", "LONGNA~3.TXT"},
        {"Long Nap.txt", "LONGNA~4.TXT"},
        {"Longnames.txt", "LONGNA~5.TXT"},
        {"Longer.doc", "LONGER.DOC"}}},
      {"spaces", {{"My Game.rom", "MYGAME~1.ROM"}, {"a b", "AB~1"}, {"MSX Games/", "MSXGAM~1"}}},
      {"several dots",
       {{"x.tar.gz", "XTAR~1.GZ"}, {"a.b.c.d", "ABC~1.D"}, {"name.", "NAME~1"}, {"file.html", "FILE~1.HTM"}}},
      {"leading dots and empty bases", {{" .x", "X~1"}, {" .", "_~1"}, {"=.txt", "_~1.TXT"}}},
      {"device names",
       {{"con", "CON~1"},
        {"CON.TXT", "CON~1.TXT"},
        {"lpt1.doc", "LPT1~1.DOC"},
        {"clock$", "CLOCK$~1"},
        {"COM10", "COM10"},
        {"com0.rom", "COM0.ROM"}}},
      {"punctuation kept", {{"$$$.$$$", "$$$.$$$"}, {"~", "~"}, {"{a}-(b)", "{A}-(B)"}}},
      {"bytes a DOS name cannot hold",
       {{"a\x1b[31mb.txt", "A__31M~1.TXT"},
        {"caf\xc3\xa9.rom", "CAF__~1.ROM"},
        {"tab\there", "TAB_HE~1"},
        {"+plus=.rom", "_PLUS_~1.ROM"},
        {"\x7f\x01", "__~1"}}},
      {"255-byte names", {{std::string(251, 'x') + ".rom", "XXXXXX~1.ROM"}, {std::string(255, 'y'), "YYYYYY~1"}}},
  };
  return groups;
}

std::string lowerCase(std::string text) {
  // tolower is defined only for EOF and the values of an unsigned char, and a plain char may be
  // negative.
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The slash is notation of these tables alone and never reaches the host. The empty check comes
// first because back() needs at least one character.
bool isDirectoryName(const std::string& host) { return !host.empty() && host.back() == '/'; }

std::string withoutSlash(const std::string& host) {
  return isDirectoryName(host) ? host.substr(0, host.size() - 1) : host;
}

// Creates the group's entries in `directory` of `tree`, in the given order;
// every file holds its own host name.
void createGroup(const testing::TempTree& tree, const std::string& directory, std::vector<Named> entries) {
  tree.directory(directory);
  for (const Named& entry : entries) {
    if (isDirectoryName(entry.first)) {
      tree.directory(directory + "/" + withoutSlash(entry.first));
    } else {
      tree.file(directory + "/" + entry.first, entry.first);
    }
  }
}

// Sorts by the bare names, because the slash would count in the comparison: "a/" sorts after "a
// b", while the directory "a" belongs before it. The result is in the order of the host names, not
// of the aliases: MSX Games, My Game.rom and "a b" give MSXGAM~1, MYGAME~1.ROM, AB~1.
std::vector<std::string> expectedInHostOrder(std::vector<Named> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Named& a, const Named& b) { return withoutSlash(a.first) < withoutSlash(b.first); });
  std::vector<std::string> names;
  for (const Named& entry : entries) names.push_back(entry.second);
  return names;
}

// The groups do not name "." and "..", which the listing of a subdirectory may hold. Listings of
// the root are compared without this filter.
std::vector<std::string> withoutDotEntries(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  return names;
}

class DosNamesTest : public DriveTest {};

// Goes both ways: the listing must give the expected aliases, and each alias must lead to its own
// entry. A directory is recognised by the host path after changing into it, a file by its content,
// which is its host name.
TEST_F(DosNamesTest, EveryEntryGetsItsAliasAndTheAliasLeadsBackToIt) {
  for (std::size_t g = 0; g < aliasGroups().size(); ++g) {
    const AliasGroup& group = aliasGroups()[g];
    SCOPED_TRACE(group.what);
    std::string directory = "G" + std::to_string(g);
    createGroup(tree, directory, group.entries);
    EXPECT_EQ(withoutDotEntries(findAll("C:\\" + directory + "\\*.*", FA_DIREC)), expectedInHostOrder(group.entries));

    for (const Named& entry : group.entries) {
      SCOPED_TRACE(entry.second);
      std::string hostPath = tree.path(directory + "/" + withoutSlash(entry.first));
      std::string upperPath = "C:\\" + directory + "\\" + entry.second;
      EXPECT_EQ(hostPathOf(upperPath.c_str()), hostPath);
      // The lower-case form also shows that a DOS name wins over a host name spelled exactly:
      // among the case-only collisions, game.rom must open the host file GAME.ROM, whose DOS name
      // it is, and not the host file game.rom, which is GAME~2.ROM.
      for (const std::string& dosPath : {upperPath, lowerCase("c:/" + directory + "/" + entry.second)}) {
        if (isDirectoryName(entry.first)) {
          // The paths tried are absolute, so the current directory left behind here does not
          // affect the entries that follow.
          ASSERT_EQ(chdir(dosPath.c_str()), 0);
          EXPECT_EQ(currentHostDirectory(), hostPath);
        } else {
          FILE* file = fopen(dosPath.c_str(), "rb");
          ASSERT_NE(file, nullptr);
          // Larger than the longest host name of 255 bytes, so that surplus content would show in
          // the comparison.
          char buffer[300] = {};
          std::size_t length = fread(buffer, 1, sizeof buffer, file);
          fclose(file);
          EXPECT_EQ(std::string(buffer, length), entry.first);
        }
      }
    }
  }
}

// The same entries are made in opposite orders, and the parent has not listed BACKWARD when it
// forks, so the child has to work out those names by itself.
TEST_F(DosNamesTest, AnotherProcessGivesTheSameNamesWhateverTheCreationOrder) {
  std::vector<Named> all;
  for (const AliasGroup& group : aliasGroups()) all.insert(all.end(), group.entries.begin(), group.entries.end());
  // Some host names stand in several groups, and unique drops only neighbours, so equal names are
  // first brought together. The expected aliases play no part here, as they hold only within their
  // own groups.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end(),
                        [](const Named& a, const Named& b) { return a.first == b.first; }),
            all.end());
  createGroup(tree, "forward", all);
  std::vector<Named> reversed(all.rbegin(), all.rend());
  createGroup(tree, "backward", reversed);
  std::vector<std::string> here = findAll("C:\\FORWARD\\*", FA_DIREC);
  // Keeps two listings that are both empty or cut short from passing as equal.
  ASSERT_GT(here.size(), all.size() / 2);

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string names;
    for (const std::string& name : findAll("C:\\BACKWARD\\*", FA_DIREC)) names += name + '\n';
    ssize_t written = write(channel[1], names.data(), names.size());
    // _exit leaves out the exit handlers and the stdio buffers that the child copied from the
    // parent. A short write shows as status 1.
    _exit(written == static_cast<ssize_t>(names.size()) ? 0 : 1);
  }
  // While the parent holds this end open, read never reports the end of the pipe and the loop
  // below would not finish.
  close(channel[1]);
  std::string there;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) there.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child blocked on a full pipe would never exit.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string expected;
  for (const std::string& name : here) expected += name + '\n';
  EXPECT_EQ(there, expected);
}

TEST_F(DosNamesTest, AChangeRightAfterAListingShowsInTheNextOne) {
  tree.file("Long File Name B.txt", "b");
  EXPECT_EQ(findAll("C:\\*", FA_ARCH), Names{"LONGFI~1.TXT"});
  // Made within the same tick of the file clock as the listing; it sorts
  // first, and the name listed stays with the file listed.
  tree.file("Long File Name A.txt", "a");
  endListing();  // the key that asks for the next listing
  // In host order A comes before B, so ~2 standing first shows that the newcomer took the next
  // free number.
  EXPECT_EQ(findAll("C:\\*", FA_ARCH), (Names{"LONGFI~2.TXT", "LONGFI~1.TXT"}));
  // The content tells the two files apart: "b" means that ~1 still leads to the file listed first.
  FILE* file = fopen("C:\\LONGFI~1.TXT", "rb");
  ASSERT_NE(file, nullptr);
  char byte = 0;
  EXPECT_EQ(fread(&byte, 1, 1, file), 1u);
  fclose(file);
  EXPECT_EQ(byte, 'b');
  std::filesystem::remove(tree.path("Long File Name A.txt"));
  endListing();
  EXPECT_EQ(findAll("C:\\*", FA_ARCH), Names{"LONGFI~1.TXT"});
}

TEST_F(DosNamesTest, ANameListedOnceStaysWithItsEntryAndALostOneIsGivenAfresh) {
  // Each step removes and makes directories, then lists them all in a
  // listing of its own: their DOS names in host order, each of which must
  // lead to its host directory.
  struct Step {
    const char* what;
    std::vector<std::string> removed;
    std::vector<std::string> made;
    std::vector<Named> listed;
  };
  // The steps share one tree and build on each other, so their order matters and `listed` is the
  // whole root each time. MSX Games starts as ~1. While it is gone, MSX Gamea takes ~1 and MSX
  // Gamer still holds ~2, so on its return the next free number is 3, which it then keeps after ~1
  // has changed hands again.
  const Step steps[] = {
      {"first listing", {}, {"MSX Games", "game.rom"}, {{"MSX Games", "MSXGAM~1"}, {"game.rom", "GAME.ROM"}}},
      {"newcomers that would claim the listed names take the next free ones",
       {},
       {"MSX Gamer", "GAME.ROM"},
       {{"GAME.ROM", "GAME~1.ROM"}, {"MSX Gamer", "MSXGAM~2"}, {"MSX Games", "MSXGAM~1"}, {"game.rom", "GAME.ROM"}}},
      {"a removed entry gives its name up to the next newcomer",
       {"MSX Games"},
       {"MSX Gamea"},
       {{"GAME.ROM", "GAME~1.ROM"}, {"MSX Gamea", "MSXGAM~1"}, {"MSX Gamer", "MSXGAM~2"}, {"game.rom", "GAME.ROM"}}},
      {"back again, it gets what the rule gives it then",
       {},
       {"MSX Games"},
       {{"GAME.ROM", "GAME~1.ROM"},
        {"MSX Gamea", "MSXGAM~1"},
        {"MSX Gamer", "MSXGAM~2"},
        {"MSX Games", "MSXGAM~3"},
        {"game.rom", "GAME.ROM"}}},
      {"and keeps that",
       {"MSX Gamea"},
       {"MSX Game0"},
       {{"GAME.ROM", "GAME~1.ROM"},
        {"MSX Game0", "MSXGAM~1"},
        {"MSX Gamer", "MSXGAM~2"},
        {"MSX Games", "MSXGAM~3"},
        {"game.rom", "GAME.ROM"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Removals and additions both come before the one endListing, so a newcomer can take a name
    // freed in the same step. remove takes a directory only when it is empty, as these are.
    for (const std::string& name : step.removed) std::filesystem::remove(tree.path(name));
    for (const std::string& name : step.made) tree.directory(name);
    endListing();
    std::vector<std::string> names;
    for (const Named& entry : step.listed) names.push_back(entry.second);
    EXPECT_EQ(findAll("C:\\*", FA_DIREC), names);
    for (const Named& entry : step.listed) {
      // The order of the aliases alone does not prove whose they are, so each is also resolved to
      // its host directory.
      EXPECT_EQ(hostPathOf(("C:\\" + entry.second).c_str()), tree.path(entry.first)) << entry.second;
    }
  }
}

TEST_F(DosNamesTest, LinksAreJudgedAfreshAtEveryListingOfADirectoryThatStaysTheSame) {
  // The links of LINKS lead into TARGETS; only TARGETS changes, so LINKS
  // keeps its times, which lie far enough back for its view to be trusted.
  tree.directory("LINKS");
  tree.file("LINKS/GAME.ROM", "game");
  tree.directory("TARGETS/y");
  tree.file("TARGETS/x", "xx");
  // The target does not exist yet, so this link takes no number at first and Long Name 1 gets ~1.
  // The targets are relative to LINKS, where the links lie.
  tree.link("../TARGETS/w", "LINKS/Long Name 0");
  tree.link("../TARGETS/x", "LINKS/Long Name 1");
  tree.link("../TARGETS/y", "LINKS/Long Name 2");
  const timespec longAgo[2] = {{946'684'800, 0}, {946'684'800, 0}};
  // Comes after the last entry is made, since each new entry sets the directory's modification
  // time to the present.
  ASSERT_EQ(utimensat(AT_FDCWD, tree.path("LINKS").c_str(), longAgo, 0), 0);

  using Change = void (*)(const testing::TempTree&);
  struct Seen {
    std::string name;
    int attributes;
    std::uint32_t size;
    std::string hostName;
    // Lets EXPECT_EQ compare whole lists, field by field.
    bool operator==(const Seen&) const = default;
  };
  struct Step {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and are handed the tree as an
    // argument.
    Change change;
    std::vector<Seen> listed;  // after GAME.ROM, in host order
  };
  // The numbers carry over from step to step. When x vanishes, Long Name 1 gives up ~1 and Long
  // Name 2 stays ~2; when w appears, Long Name 0 takes ~1; when x is back, both are taken and Long
  // Name 1 becomes ~3.
  const Step steps[] = {
      {"first listing: a link that leads nowhere is not listed",
       [](const testing::TempTree&) {},
       {{"LONGNA~1", FA_ARCH, 2, "Long Name 1"}, {"LONGNA~2", FA_DIREC, 0, "Long Name 2"}}},
      {"a target's size",
       [](const testing::TempTree& t) { t.file("TARGETS/x", "xxxxx"); },
       {{"LONGNA~1", FA_ARCH, 5, "Long Name 1"}, {"LONGNA~2", FA_DIREC, 0, "Long Name 2"}}},
      {"targets that change kind",
       [](const testing::TempTree& t) {
         // The old target goes first, as a directory cannot be made where a file of that name
         // stands.
         std::filesystem::remove(t.path("TARGETS/x"));
         t.directory("TARGETS/x");
         std::filesystem::remove(t.path("TARGETS/y"));
         t.file("TARGETS/y", "yyy");
       },
       {{"LONGNA~1", FA_DIREC, 0, "Long Name 1"}, {"LONGNA~2", FA_ARCH, 3, "Long Name 2"}}},
      {"a target that vanishes: its link gives its name up",
       [](const testing::TempTree& t) { std::filesystem::remove(t.path("TARGETS/x")); },
       {{"LONGNA~2", FA_ARCH, 3, "Long Name 2"}}},
      {"a target that appears: its link takes the free name",
       [](const testing::TempTree& t) { t.file("TARGETS/w", "w"); },
       {{"LONGNA~1", FA_ARCH, 1, "Long Name 0"}, {"LONGNA~2", FA_ARCH, 3, "Long Name 2"}}},
      {"back again, a link gets what the rule gives it then",
       [](const testing::TempTree& t) { t.file("TARGETS/x", "x"); },
       {{"LONGNA~1", FA_ARCH, 1, "Long Name 0"},
        {"LONGNA~3", FA_ARCH, 1, "Long Name 1"},
        {"LONGNA~2", FA_ARCH, 3, "Long Name 2"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(tree);
    // Nothing in LINKS itself has changed, so it is the end of the listing that has the targets
    // looked at again.
    endListing();
    std::vector<Seen> seen;
    ffblk record;
    for (int done = findfirst("C:\\LINKS\\*", &record, FA_DIREC); done == 0; done = findnext(&record)) {
      std::string name = record.ff_name;
      if (name == "." || name == ".." || name == "GAME.ROM") continue;
      std::string host = hostPathOf(("C:\\LINKS\\" + name).c_str());
      // The name is that of the link, not of its target. An empty host path gives an empty name
      // and no exception, because npos plus one wraps round to 0.
      seen.push_back({name, record.ff_attrib, record.ff_fsize, host.substr(host.rfind('/') + 1)});
    }
    EXPECT_EQ(seen, step.listed);
    // Plain files only: a link to a directory is not among them.
    Names files;
    for (const Seen& entry : step.listed) {
      if (entry.attributes == FA_ARCH) files.push_back(entry.name);
    }
    // G sorts before L, so the plain file precedes the links in host order.
    files.insert(files.begin(), "GAME.ROM");
    EXPECT_EQ(findAll("C:\\LINKS\\*", FA_ARCH), files);
  }
}

// A directory too large for one piece of a read is sorted a piece at a
// time and merged; its names, some alike far past their first bytes, come
// in host-name order all the same, each with the alias its place gives.
TEST_F(DosNamesTest, ALargeDirectoryIsListedInHostNameOrderWhateverPiecesItIsReadIn) {
  constexpr int kFiles = 12000;
  // The two Knightmare entries give names that agree in their first 26 bytes, so a comparison of
  // only the leading bytes could not order them.
  const char* const kWords[] = {"a", "Bb", "Knightmare Penguin Adventure", "Knightmare Penguin", "zz", "_"};
  std::vector<std::string> hostNames;
  // 7919 and 12000 have no common factor, so the numbers 0 to 11999 each come up once, beginning
  // 0, 7919, 3838, and no two host names are the same.
  for (int i = 0; i < kFiles; ++i) {
    // Numbers in creation order that do not sort so.
    int number = (i * 7919) % kFiles;
    hostNames.push_back("Shared " + std::string(kWords[i % std::size(kWords)]) + " " + std::to_string(number) +
                        ".txt");
  }
  tree.directory("big");
  for (const std::string& name : hostNames) tree.file("big/" + name);
  std::sort(hostNames.begin(), hostNames.end());
  // All share their alias groups: the k-th in host-name order is alias k.
  Names expected;
  for (int k = 1; k <= kFiles; ++k) {
    std::string digits = std::to_string(k);
    // The letters shrink as the number grows, and the base stays at eight characters: 1 gives
    // SHARED~1, 4321 gives SHA~4321 and 12000 gives SH~12000.
    expected.push_back(std::string("SHARED").substr(0, 7 - digits.size()) + "~" + digits + ".TXT");
  }
  EXPECT_EQ(findAll("C:\\BIG\\*", FA_ARCH), expected);
  // The first alias, the first with two digits, one from the middle and the last.
  for (int k : {1, 10, 4321, kFiles}) {
    EXPECT_EQ(hostPathOf(("C:\\BIG\\" + expected[static_cast<std::size_t>(k - 1)]).c_str()),
              tree.path("big/" + hostNames[static_cast<std::size_t>(k - 1)]));
  }
}

TEST(DosNameRules, ValidNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Letter case does not matter, the base has one to eight characters, and a dot must be followed
  // by one to three. A device name is refused with an extension too, as nul.txt is, while LPT0 is
  // an ordinary name.
  const Case cases[] = {
      {"GAME.ROM", true},     {"game.rom", true},      {"A", true},          {"ABCDEFGH.ABC", true},
      {"ABCDEFGHI", false},   {"A.ABCD", false},       {".ROM", false},      {"GAME.", false},
      {"A.B.C", false},       {"MY GAME", false},      {"A+B", false},       {"NUL", false},
      {"nul.txt", false},     {"LPT9", false},         {"LPT0", true},       {"CLOCK$.X", false},
      {"!#$%&'()", true},     {"-@^_`{}~", true},      {"\xe9t\xe9", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidDosName(c.name), c.valid) << c.name;
}

TEST(DosNameRules, WildcardsMatchFieldByField) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A question mark may match nothing at the end of a field, so GAM?.ROM takes GAM.ROM, but
  // G?ME.ROM does not take GME.ROM. A pattern without a dot asks for a name without an extension,
  // so G* refuses GAME.ROM; a lone * is the exception and takes everything, even "..".
  const Case cases[] = {
      {"*", "GAME.ROM", true},     {"*", "README", true},        {"*", "..", true},
      {"*.*", "GAME.ROM", true},   {"*.*", "README", true},      {"*.*", ".", true},
      {"*.rom", "GAME.ROM", true}, {"*.ROM", "GAME.ROM", true},  {"*.rom", "GAME.ROMX", false},
      {"*.rom", "ROM", false},     {"*.rom", "..", false},       {"GAM?.ROM", "GAM.ROM", true},
      {"GAM?.ROM", "GAME.ROM", true}, {"GAM?.ROM", "GAMES.ROM", false}, {"G?ME.ROM", "GME.ROM", false},
      {"?", "A", true},            {"?", "AB", false},           {"?", "A.TXT", false},
      {"??", "A", true},           {"?.?", "A", true},           {"?.?", "A.B", true},
      {"G*", "GAME", true},        {"G*", "GAME.ROM", false},    {"G*.*", "GAME.ROM", true},
      {"*.R*", "GAME.ROM", true},  {"*.R*", "GAME.DSK", false},  {"game.rom", "GAME.ROM", true},
      {"GAME", "GAME.ROM", false}, {"*.", "README", true},       {"*.", "GAME.ROM", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace dos
