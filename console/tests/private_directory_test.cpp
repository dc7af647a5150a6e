/*
 * Plays a whole run on a private directory without an emulator: make() creates it with links to
 * the game's files, a function changes it as a program on D: would, and finish() carries the
 * changes back. The game's and the start directory are then compared, entry by entry, with what
 * each case expects. Everything lives in one temporary tree, with TMPDIR pointed into it. That
 * variable belongs to the whole process, so the fixture restores it for later tests.
 */
#include "console/private_directory.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/tests/temp_tree.h"

namespace dos {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// A game's directory and a start directory in a fresh tree, TMPDIR in it
// too, and D: as the runner would fill it: a link for each entry listed.
class PrivateDirectoryTest : public ::testing::Test {
 protected:
  PrivateDirectoryTest() {
    // Copied into a string before setenv runs, which may invalidate the pointer from getenv.
    if (const char* value = std::getenv("TMPDIR")) savedTemporary = value;
    tree.directory("games");
    tree.directory("start");
    tree.directory("tmp");
    setenv("TMPDIR", tree.path("tmp").c_str(), 1);
  }
  ~PrivateDirectoryTest() override {
    // The optional keeps a variable that was unset apart from one set to an empty value, so each
    // is restored as it was.
    if (savedTemporary) {
      setenv("TMPDIR", savedTemporary->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // The DOS base is the part of a name before the extension that marks a file as the game's
  // companion: METALG~1.SAV on D: comes back as "Metal Gear (1987).sav".
  PrivateGame game(const std::string& hostName = "Metal Gear (1987).rom", const std::string& dosBase = "METALG~1") {
    return {tree.path("games"), hostName, dosBase};
  }

  // The private directory for `forGame` with a link `name` to games/`host`
  // for each pair.
  std::unique_ptr<PrivateDirectory> make(const PrivateGame& forGame,
                                         const std::vector<std::pair<std::string, std::string>>& links) {
    int error = -1;
    std::unique_ptr<PrivateDirectory> made = PrivateDirectory::create(forGame, tree.path("start"), error);
    EXPECT_NE(made, nullptr) << std::strerror(error);
    // EXPECT_NE records the failure but does not return, so without this the loop would go through
    // a null pointer.
    if (!made) return made;
    for (const auto& [name, host] : links) {
      EXPECT_TRUE(made->addLink(name, tree.path("games/" + host), error)) << name << ": " << std::strerror(error);
    }
    return made;
  }

  std::string onDrive(const PrivateDirectory& directory, const std::string& name) const {
    return directory.path() + "/" + name;
  }

  // The names in a directory of the tree, sorted.
  std::vector<std::string> names(const std::string& relative) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(tree.path(relative))) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

  // Every symbolic link in the tree, which holds none before a run.
  std::vector<std::string> symbolicLinks() const {
    std::vector<std::string> found;
    // The iterator does not descend through links to directories, and is_symlink looks at the
    // entry itself, so a link whose target is gone is found too.
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
      if (entry.is_symlink()) found.push_back(entry.path());
    }
    return found;
  }

  static void write(const std::string& path, const std::string& contents) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the next step looks at it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  }
  static void append(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::app) << contents;
  }

  TempTree tree;
  std::optional<std::string> savedTemporary;
};

// What the emulator did on D:, and what the game's and the start
// directory then hold; no symbolic link is left anywhere.
struct Case {
  const char* what;
  // Made in this order, so a directory, whose bytes are "/", stands before the files in it.
  std::vector<std::pair<std::string, std::string>> before;  // games/: host name, bytes
  std::function<void(const std::string& drive)> run;
  std::vector<std::pair<std::string, std::string>> games;  // afterwards, every entry; a directory's bytes "/"
  std::vector<std::pair<std::string, std::string>> start;
};

// Lists nested entries by their path below `relative`, such as "SAVES/ONE.SAV". is_directory
// follows links, so a link to a directory would pass for a real one here; that is why the test
// checks symbolicLinks() as well.
std::vector<std::pair<std::string, std::string>> contentsOf(const TempTree& tree, const std::string& relative) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : fs::recursive_directory_iterator(tree.path(relative))) {
    std::string name = fs::relative(entry.path(), tree.path(relative));
    found.emplace_back(name, entry.is_directory() ? "/" : tree.contents(relative + "/" + name));
  }
  // Directory iteration has no set order, so both sides of the comparison are sorted.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::pair<std::string, std::string>> sorted(std::vector<std::pair<std::string, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Renaming a link moves the link and leaves its target alone, which the backup and swap cases
// depend on. A failed assertion returns only from this function; the calling case goes on, with
// the test marked as failed.
void renameOrFail(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

TEST_F(PrivateDirectoryTest, WhatTheEmulatorDidOnDIsDoneToTheGamesDirectory) {
  const Case cases[] = {
      {"nothing done", {{"Metal Gear (1987).rom", "cartridge"}}, [](const std::string&) {},
       {{"Metal Gear (1987).rom", "cartridge"}}, {}},
      {"a write through a link stands",
       {{"Metal Gear (1987).rom", "cartridge"}},
       [](const std::string& d) { std::ofstream(d + "/METALG~1.ROM", std::ios::app) << "+sram"; },
       {{"Metal Gear (1987).rom", "cartridge+sram"}}, {}},
      {"a deleted link deletes nothing",
       {{"Metal Gear (1987).rom", "cartridge"}},
       [](const std::string& d) { ::unlink((d + "/METALG~1.ROM").c_str()); },
       {{"Metal Gear (1987).rom", "cartridge"}}, {}},
      {"a save named as the game becomes its companion",
       {{"Metal Gear (1987).rom", "cartridge"}},
       [](const std::string& d) { writeFile(d + "/METALG~1.SAV", "save"); },
       {{"Metal Gear (1987).rom", "cartridge"}, {"Metal Gear (1987).sav", "save"}}, {}},
      {"a companion never goes over an entry there",
       {{"Metal Gear (1987).rom", "cartridge"}, {"Metal Gear (1987).sav", "older"}},
       [](const std::string& d) { writeFile(d + "/METALG~1.SAV", "save"); },
       {{"Metal Gear (1987).rom", "cartridge"},
        {"Metal Gear (1987).sav", "older"},
        {"Metal Gear (1987)-2.sav", "save"}},
       {}},
      {"another new file keeps the name DOSBox gave it",
       {{"Metal Gear (1987).rom", "cartridge"}},
       [](const std::string& d) { writeFile(d + "/SCREEN.BMP", "picture"); },
       {{"Metal Gear (1987).rom", "cartridge"}, {"SCREEN.BMP", "picture"}}, {}},
      {"a new directory moves with what it holds",
       {{"Metal Gear (1987).rom", "cartridge"}},
       [](const std::string& d) {
         // No link named SAVES exists in this case, so this makes a real directory on D:, which
         // must arrive in the game's directory with its file.
         fs::create_directory(d + "/SAVES");
         writeFile(d + "/SAVES/ONE.SAV", "one");
       },
       {{"Metal Gear (1987).rom", "cartridge"}, {"SAVES", "/"}, {"SAVES/ONE.SAV", "one"}}, {}},
      {"the usual backup: renamed, then written anew",
       {{"Metal Gear (1987).rom", "cartridge"}},
       [](const std::string& d) {
         // The link itself is renamed, so METALG~1.BAK now leads to the old cartridge and the old
         // name is free. The write that follows therefore makes a plain file instead of
         // overwriting the cartridge through the link, and finish() has to sort out both.
         renameOrFail(d + "/METALG~1.ROM", d + "/METALG~1.BAK");
         writeFile(d + "/METALG~1.ROM", "new cartridge");
       },
       {{"Metal Gear (1987).rom", "new cartridge"}, {"Metal Gear (1987).bak", "cartridge"}}, {}},
      {"a backup moved into a new subdirectory",
       {{"game.dsk", "disk"}},
       [](const std::string& d) {
         fs::create_directory(d + "/BAK");
         // The link now lies one level down, so finish() must look inside new directories to put
         // the old disk's bytes at BAK/GAME.DSK.
         renameOrFail(d + "/GAME.DSK", d + "/BAK/GAME.DSK");
         writeFile(d + "/GAME.DSK", "new disk");
       },
       {{"BAK", "/"}, {"BAK/GAME.DSK", "disk"}, {"game.dsk", "new disk"}}, {}},
      {"a backup moved into a directory of the user's that D: links to",
       {{"game.dsk", "disk"}, {"SAVES", "/"}},
       [](const std::string& d) {
         // SAVES on D: is itself a link, so this rename puts the GAME.DSK link into the real
         // games/SAVES, outside the private directory. It must still end as a file holding "disk",
         // not as a link left behind there.
         renameOrFail(d + "/GAME.DSK", d + "/SAVES/GAME.DSK");
         writeFile(d + "/GAME.DSK", "new disk");
       },
       {{"SAVES", "/"}, {"SAVES/GAME.DSK", "disk"}, {"game.dsk", "new disk"}}, {}},
      {"two links swapped",
       {{"one.dsk", "first"}, {"two.dsk", "second"}},
       [](const std::string& d) {
         // Afterwards ONE.DSK leads to two.dsk and TWO.DSK to one.dsk, so the contents must change
         // places. Copying "second" over one.dsk before "first" is kept elsewhere would leave
         // "second" in both.
         renameOrFail(d + "/ONE.DSK", d + "/SWAP");
         renameOrFail(d + "/TWO.DSK", d + "/ONE.DSK");
         renameOrFail(d + "/SWAP", d + "/TWO.DSK");
       },
       {{"one.dsk", "second"}, {"two.dsk", "first"}}, {}},
      {"a link to a directory renamed becomes a copy of it",
       {{"SAVES", "/"}, {"SAVES/A.SAV", "a"}},
       [](const std::string& d) { renameOrFail(d + "/SAVES", d + "/OLD"); },
       {{"OLD", "/"}, {"OLD/A.SAV", "a"}, {"SAVES", "/"}, {"SAVES/A.SAV", "a"}}, {}},
      {"a game deleted and written anew",
       {{"game.dsk", "disk"}},
       [](const std::string& d) {
         ::unlink((d + "/GAME.DSK").c_str());
         // With the link gone this creates a plain file, and game.dsk still holds "disk" until
         // finish() replaces it.
         writeFile(d + "/GAME.DSK", "a larger disk");
       },
       {{"game.dsk", "a larger disk"}}, {}},
      {"a file where a directory link was goes beside it",
       {{"SAVES", "/"}},
       [](const std::string& d) {
         ::unlink((d + "/SAVES").c_str());
         // The user's directory is not replaced by a file: it stays, and the file gets the next
         // free name, SAVES-2.
         writeFile(d + "/SAVES", "file");
       },
       {{"SAVES", "/"}, {"SAVES-2", "file"}}, {}},
  };
  // One table serves all cases; only the links whose target exists in a case are made, so the swap
  // case gets just ONE.DSK and TWO.DSK.
  const std::vector<std::pair<std::string, std::string>> links = {
      {"METALG~1.ROM", "Metal Gear (1987).rom"}, {"GAME.DSK", "game.dsk"}, {"ONE.DSK", "one.dsk"},
      {"TWO.DSK", "two.dsk"}, {"SAVES", "SAVES"}};
  for (const Case& c : cases) {
    // Adds the case's name to each failure below, including those reported inside make() and
    // renameOrFail().
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so both directories are emptied by hand between them.
    fs::remove_all(tree.path("games"));
    fs::remove_all(tree.path("start"));
    tree.directory("games");
    tree.directory("start");
    for (const auto& [name, bytes] : c.before) {
      if (bytes == "/") {
        tree.directory("games/" + name);
      } else {
        tree.file("games/" + name, bytes);
      }
    }
    std::vector<std::pair<std::string, std::string>> present;
    for (const auto& link : links) {
      if (fs::exists(tree.path("games/" + link.second))) present.push_back(link);
    }
    std::unique_ptr<PrivateDirectory> directory = make(game(), present);
    // Ends the whole test, not just this case, as the steps below need the directory.
    ASSERT_NE(directory, nullptr);
    // The drive's directory lies inside another one, and finish() must remove that too. The path
    // is read beforehand, while the directory still exists.
    const std::string home = fs::path(directory->path()).parent_path();
    c.run(directory->path());
    EXPECT_EQ(directory->finish(), "");
    EXPECT_FALSE(fs::exists(home));
    EXPECT_EQ(contentsOf(tree, "games"), sorted(c.games));
    // Empty in each of these cases: with a game given, new files go to the game's directory.
    EXPECT_EQ(contentsOf(tree, "start"), sorted(c.start));
    EXPECT_EQ(symbolicLinks(), std::vector<std::string>());
  }
}

TEST_F(PrivateDirectoryTest, WithoutAGameNewFilesGoToTheStartDirectory) {
  // An empty PrivateGame means no game, so there is no game's directory to return files to and no
  // base name for companions.
  std::unique_ptr<PrivateDirectory> directory = make(PrivateGame{}, {});
  ASSERT_NE(directory, nullptr);
  // Proves that TMPDIR is honoured, and so that the run stays within the test's tree.
  EXPECT_TRUE(directory->path().starts_with(tree.path("tmp/.lumo-"))) << directory->path();
  write(onDrive(*directory, "NOTES.TXT"), "notes");
  EXPECT_EQ(directory->finish(), "");
  EXPECT_EQ(tree.contents("start/NOTES.TXT"), "notes");
}

}  // namespace
}  // namespace dos
