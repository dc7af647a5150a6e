#include "emulator/private_directory.h"

#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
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
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dos/tests/temp_tree.h"

namespace dos {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// A game's directory and a start directory in a fresh tree, TMPDIR in it
// too, and D: as the runner would fill it: a link for each entry listed.
class PrivateDirectoryTest : public ::testing::Test {
 protected:
  PrivateDirectoryTest() {
    tree.directory("games");
    tree.directory("start");
    tree.directory("data");
    outside.directory("tmp");
  }
  ~PrivateDirectoryTest() override {
    for (const std::string& mounted : mounts) umount2(mounted.c_str(), MNT_DETACH);
  }

  // TMPDIR, in a tree of its own: a test may make the games' tree one that
  // others may write in, so that D: lies there while the game's directory
  // is still the user's alone.
  std::string temporary(const std::string& relative = "") const {
    return outside.path("tmp") + (relative.empty() ? "" : "/" + relative);
  }
  // Where the games' tree lets others rename what is in it: D: lies under
  // TMPDIR, and the game's directory is the user's alone still.
  bool openShelf() { return ::chmod(tree.root().c_str(), 0775) == 0; }
  // Lumo's data directory, mirroring the host path of `relative` in the
  // tree under `part` (previous, saves).
  std::string data(const std::string& part, const std::string& relative) const {
    return tree.path("data/lumo/" + part) + tree.path(relative);
  }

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
    if (!made) return made;
    for (const auto& [name, host] : links) {
      const std::string target = tree.path("games/" + host);
      if (fs::is_directory(target)) {
        EXPECT_TRUE(made->addDirectory(name, target)) << name;
      } else {
        EXPECT_TRUE(made->addLink(name, target, error)) << name << ": " << std::strerror(error);
      }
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

  // Every symbolic link in the trees, which hold none before a run.
  std::vector<std::string> symbolicLinks() const {
    std::vector<std::string> found;
    for (const std::string& root : {tree.root(), outside.root()}) {
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) found.push_back(entry.path());
      }
    }
    return found;
  }

  static void write(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  }
  static void append(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::app) << contents;
  }

  // A small file system of its own at `path`, which a test fills; false
  // where none can be mounted (without root).
  bool smallFileSystem(const std::string& path, const char* size = "size=64k") {
    fs::create_directories(path);
    // Its root is the user's alone, as the directory it covers was, unless
    // the options say otherwise.
    const bool moded = std::string_view(size).find("mode=") != std::string_view::npos;
    const std::string options = std::string(size) + (moded ? "" : ",mode=0755");
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts.push_back(path);
    return true;
  }

  // Runs `body` in a child process as the ordinary user kUser (root writes
  // through any mode), or as it is where that is one; its exit status.
  int asUser(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0)) _exit(90);
      _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  }

  // The tree, as far as the user is to own it, given to kUser.
  void giveToUser() {
    if (geteuid() != 0) return;
    for (const std::string& root : {tree.root(), outside.root()}) {
      fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      if (lchown(root.c_str(), kUser, kUser) != 0) ADD_FAILURE() << root;
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (lchown(entry.path().c_str(), kUser, kUser) != 0) ADD_FAILURE() << entry.path();
      }
    }
  }

  // Empty games/, start/, data/ and TMPDIR, nothing mounted, and games/
  // holding `before` (host name, bytes; "/" for a directory).
  void reset(const std::vector<std::pair<std::string, std::string>>& before) {
    for (const std::string& mounted : mounts) umount2(mounted.c_str(), MNT_DETACH);
    mounts.clear();
    ::chmod(tree.root().c_str(), 0700);
    for (const std::string& part : {tree.path("games"), tree.path("start"), tree.path("data"), temporary()}) {
      fs::permissions(part, fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(part);
      fs::create_directories(part);
    }
    for (const auto& [name, bytes] : before) {
      if (bytes == "/") {
        tree.directory("games/" + name);
      } else {
        tree.file("games/" + name, bytes);
      }
    }
  }

  // The links of `links` whose host entries exist.
  std::vector<std::pair<std::string, std::string>> present(
      const std::vector<std::pair<std::string, std::string>>& links) const {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& link : links) {
      if (fs::exists(tree.path("games/" + link.second))) found.push_back(link);
    }
    return found;
  }

  // What Lumo's save directory holds for games/.
  std::vector<std::pair<std::string, std::string>> savesOfGames() const {
    std::vector<std::pair<std::string, std::string>> found;
    const std::string saves = data("saves", "games");
    if (!fs::exists(saves)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(saves)) {
      std::string name = fs::relative(entry.path(), saves);
      found.emplace_back(name, entry.is_directory() ? "/" : tree.contents(fs::relative(entry.path(), tree.root())));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  static constexpr uid_t kUser = 65534;
  TempTree tree;
  TempTree outside;
  testing::ScopedVariable temporaryDirectory{"TMPDIR", outside.path("tmp")};
  testing::ScopedVariable dataDirectory{"XDG_DATA_HOME", tree.path("data")};
  std::vector<std::string> mounts;
};

// What the emulator did on D:, and what the game's and the start
// directory then hold; no symbolic link is left anywhere.
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> before;  // games/: host name, bytes
  std::function<void(const std::string& drive)> run;
  std::vector<std::pair<std::string, std::string>> games;  // afterwards, every entry; a directory's bytes "/"
  std::vector<std::pair<std::string, std::string>> start;
};

std::vector<std::pair<std::string, std::string>> contentsOf(const TempTree& tree, const std::string& relative) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : fs::recursive_directory_iterator(tree.path(relative))) {
    std::string name = fs::relative(entry.path(), tree.path(relative));
    found.emplace_back(name, entry.is_directory() ? "/" : tree.contents(relative + "/" + name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::pair<std::string, std::string>> sorted(std::vector<std::pair<std::string, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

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
         fs::create_directory(d + "/SAVES");
         writeFile(d + "/SAVES/ONE.SAV", "one");
       },
       {{"Metal Gear (1987).rom", "cartridge"}, {"SAVES", "/"}, {"SAVES/ONE.SAV", "one"}}, {}},
      {"the usual backup: renamed, then written anew",
       {{"Metal Gear (1987).rom", "cartridge"}},
       [](const std::string& d) {
         renameOrFail(d + "/METALG~1.ROM", d + "/METALG~1.BAK");
         writeFile(d + "/METALG~1.ROM", "new cartridge");
       },
       {{"Metal Gear (1987).rom", "new cartridge"}, {"Metal Gear (1987).bak", "cartridge"}}, {}},
      {"a backup moved into a new subdirectory",
       {{"game.dsk", "disk"}},
       [](const std::string& d) {
         fs::create_directory(d + "/BAK");
         renameOrFail(d + "/GAME.DSK", d + "/BAK/GAME.DSK");
         writeFile(d + "/GAME.DSK", "new disk");
       },
       {{"BAK", "/"}, {"BAK/GAME.DSK", "disk"}, {"game.dsk", "new disk"}}, {}},
      {"a backup moved into a directory of the user's that D: links to",
       {{"game.dsk", "disk"}, {"SAVES", "/"}},
       [](const std::string& d) {
         renameOrFail(d + "/GAME.DSK", d + "/SAVES/GAME.DSK");
         writeFile(d + "/GAME.DSK", "new disk");
       },
       {{"SAVES", "/"}, {"SAVES/GAME.DSK", "disk"}, {"game.dsk", "new disk"}}, {}},
      {"two links swapped",
       {{"one.dsk", "first"}, {"two.dsk", "second"}},
       [](const std::string& d) {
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
         writeFile(d + "/GAME.DSK", "a larger disk");
       },
       {{"game.dsk", "a larger disk"}}, {}},
      {"a file where a subdirectory was goes beside it",
       {{"SAVES", "/"}},
       [](const std::string& d) {
         fs::remove_all(d + "/SAVES");
         writeFile(d + "/SAVES", "file");
       },
       {{"SAVES", "/"}, {"SAVES-2", "file"}}, {}},
      {"a file deleted in a subdirectory deletes nothing",
       {{"SUB", "/"}, {"SUB/level2.dsk", "level 2"}},
       [](const std::string& d) { ::unlink((d + "/SUB/LEVEL2.DSK").c_str()); },
       {{"SUB", "/"}, {"SUB/level2.dsk", "level 2"}}, {}},
      {"a subdirectory removed with what it held removes nothing",
       {{"SUB", "/"}, {"SUB/level2.dsk", "level 2"}},
       [](const std::string& d) { fs::remove_all(d + "/SUB"); },
       {{"SUB", "/"}, {"SUB/level2.dsk", "level 2"}}, {}},
      {"in a subdirectory: a write through a link, a file written anew, a new file",
       {{"SUB", "/"}, {"SUB/level2.dsk", "level 2"}, {"SUB/DEEP", "/"}, {"SUB/DEEP/x.dat", "x"}},
       [](const std::string& d) {
         std::ofstream(d + "/SUB/DEEP/X.DAT", std::ios::app) << "+";
         ::unlink((d + "/SUB/LEVEL2.DSK").c_str());
         writeFile(d + "/SUB/LEVEL2.DSK", "level 2 saved");
         writeFile(d + "/SUB/DEEP/NEW.SAV", "new");
       },
       {{"SUB", "/"},
        {"SUB/level2.dsk", "level 2 saved"},
        {"SUB/DEEP", "/"},
        {"SUB/DEEP/x.dat", "x+"},
        {"SUB/DEEP/NEW.SAV", "new"}},
       {}},
      {"the game moved into a subdirectory, which is then renamed",
       {{"game.dsk", "disk"}, {"SUB", "/"}, {"SUB/level2.dsk", "level 2"}},
       [](const std::string& d) {
         renameOrFail(d + "/GAME.DSK", d + "/SUB/GAME.DSK");
         renameOrFail(d + "/SUB", d + "/SUB2");
       },
       {{"game.dsk", "disk"},
        {"SUB", "/"},
        {"SUB/level2.dsk", "level 2"},
        {"SUB2", "/"},
        {"SUB2/GAME.DSK", "disk"},
        {"SUB2/LEVEL2.DSK", "level 2"}},
       {}},
  };
  const std::vector<std::pair<std::string, std::string>> links = {
      {"METALG~1.ROM", "Metal Gear (1987).rom"}, {"GAME.DSK", "game.dsk"}, {"ONE.DSK", "one.dsk"},
      {"TWO.DSK", "two.dsk"}, {"SAVES", "SAVES"}, {"SAVES/A.SAV", "SAVES/A.SAV"}, {"SUB", "SUB"},
      {"SUB/LEVEL2.DSK", "SUB/level2.dsk"}, {"SUB/DEEP", "SUB/DEEP"}, {"SUB/DEEP/X.DAT", "SUB/DEEP/x.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset(c.before);
    std::unique_ptr<PrivateDirectory> directory = make(game(), present(links));
    ASSERT_NE(directory, nullptr);
    const std::string home = fs::path(directory->path()).parent_path();
    c.run(directory->path());
    EXPECT_EQ(directory->finish(), "");
    EXPECT_FALSE(fs::exists(home));
    EXPECT_EQ(contentsOf(tree, "games"), sorted(c.games));
    EXPECT_EQ(contentsOf(tree, "start"), sorted(c.start));
    EXPECT_EQ(symbolicLinks(), std::vector<std::string>());
  }
}

// Where the user's file may not be replaced, or no file written in the run
// may be trusted to be whole, it keeps its bytes and the new ones go beside
// it; run as an ordinary user, since root writes through any mode.
TEST_F(PrivateDirectoryTest, WhatMayNotBeReplacedKeepsItsBytesAndTheNewOnesGoBesideIt) {
  const std::string longName = std::string(247, 'g') + ".dsk";
  const std::string big(40 * 1024, 'o');
  const std::string newer(30 * 1024, 'n');
  const std::string larger(100 * 1024, 'n');
  struct Restricted {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;
    std::function<bool()> setUp;  // false: cannot be set up here
    std::function<void(const std::string& drive)> run;
    std::vector<std::pair<std::string, std::string>> games;
    std::vector<std::pair<std::string, std::string>> saves;  // in Lumo's save directory for games/
  };
  auto chmodGames = [this](const std::string& relative, mode_t mode) {
    return ::chmod(tree.path("games/" + relative).c_str(), mode) == 0;
  };
  // D: under TMPDIR, on a file system of its own.
  auto temporarySpace = [this](const char* size) {
    return openShelf() && smallFileSystem(temporary(), (std::string(size) + ",mode=1777").c_str());
  };
  auto rewrite = [](const std::string& name, std::string bytes) {
    return [name, bytes](const std::string& d) {
      ::unlink((d + "/" + name).c_str());
      writeFile(d + "/" + name, bytes);
    };
  };
  const Restricted cases[] = {
      {"a game its user made read-only, deleted and written anew",
       {{"game.dsk", "disk"}}, [&] { return chmodGames("game.dsk", 0444); }, rewrite("GAME.DSK", "new disk"),
       {{"game.dsk", "disk"}, {"game-2.dsk", "new disk"}}, {}},
      {"a writable game in a read-only directory, written anew",
       {{"game.dsk", "disk"}}, [&] { return chmodGames("", 0555); }, rewrite("GAME.DSK", "new disk"),
       {{"game.dsk", "new disk"}}, {}},
      {"a writable game in a read-only directory, written anew from another file system",
       {{"game.dsk", "disk"}}, [&] { return temporarySpace("size=1m") && chmodGames("", 0555); },
       rewrite("GAME.DSK", "new disk"), {{"game.dsk", "new disk"}}, {}},
      {"a game in a full read-only directory, written anew larger: its old bytes come back",
       {},
       [&] {
         if (!smallFileSystem(tree.path("games"), "size=64k")) return false;
         tree.file("games/game.dsk", "disk");
         return ::chown(tree.path("games/game.dsk").c_str(), kUser, kUser) == 0 &&
                ::chown(tree.path("games").c_str(), kUser, kUser) == 0 && chmodGames("", 0555);
       },
       rewrite("GAME.DSK", larger), {{"game.dsk", "disk"}}, {{"game.dsk", larger}}},
      {"a new save, where the game's directory is read-only",
       {{"game.dsk", "disk"}}, [&] { return chmodGames("", 0555); },
       [](const std::string& d) { writeFile(d + "/GAME.SAV", "save"); },
       {{"game.dsk", "disk"}}, {{"game.sav", "save"}}},
      {"a read-only game in a read-only directory, written anew",
       {{"game.dsk", "disk"}}, [&] { return chmodGames("game.dsk", 0444) && chmodGames("", 0555); },
       rewrite("GAME.DSK", "new disk"), {{"game.dsk", "disk"}}, {{"game.dsk", "new disk"}}},
      {"a 251-byte name, written anew from another file system",
       {{longName, "disk"}}, [&] { return temporarySpace("size=1m"); }, rewrite("LONG.DSK", "new disk"),
       {{longName, "new disk"}}, {}},
      {"the usual backup where TMPDIR has no room for the old bytes",
       {{"game.dsk", big}}, [&] { return temporarySpace("size=64k"); },
       [&](const std::string& d) {
         renameOrFail(d + "/GAME.DSK", d + "/GAME.BAK");
         writeFile(d + "/GAME.DSK", newer);
       },
       {{"game.dsk", big}, {"game-2.dsk", newer}}, {}},
  };
  const std::vector<std::pair<std::string, std::string>> links = {{"GAME.DSK", "game.dsk"}, {"LONG.DSK", longName}};
  for (const Restricted& c : cases) {
    SCOPED_TRACE(c.what);
    reset(c.before);
    giveToUser();
    if (!c.setUp()) {
      // A small file system of its own, and files given to another user,
      // want root.
      if (geteuid() == 0) ADD_FAILURE() << "cannot be set up";
      continue;
    }
    const auto linked = present(links);
    EXPECT_EQ(asUser([&] {
                std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), linked);
                if (!directory) return 2;
                c.run(directory->path());
                return directory->finish().empty() ? 0 : 1;
              }),
              0);
    ::chmod(tree.path("games").c_str(), 0755);
    EXPECT_EQ(contentsOf(tree, "games"), sorted(c.games));
    EXPECT_EQ(savesOfGames(), sorted(c.saves));
    EXPECT_EQ(symbolicLinks(), std::vector<std::string>());
  }
}

// On DOS, deleting the old image freed its room; under TMPDIR it does not,
// and the new image may be cut short: it never replaces the game then.
TEST_F(PrivateDirectoryTest, AGameWrittenAnewLargerThanTheTemporarySpaceIsNotReplaced) {
  tree.file("games/game.dsk", "old disk");
  ASSERT_TRUE(openShelf());
  if (!smallFileSystem(temporary(), "size=64k,mode=1777")) GTEST_SKIP() << "a small file system wants root";
  std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), {{"GAME.DSK", "game.dsk"}});
  ASSERT_NE(directory, nullptr);
  ASSERT_TRUE(directory->path().starts_with(temporary() + "/")) << directory->path();
  const std::string larger(128 * 1024, 'n');
  ::unlink(onDrive(*directory, "GAME.DSK").c_str());
  write(onDrive(*directory, "GAME.DSK"), larger);
  EXPECT_EQ(directory->finish(), "");
  EXPECT_EQ(tree.contents("games/game.dsk"), "old disk");
  const std::string written = tree.contents("games/game-2.dsk");
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), larger.size());
  EXPECT_TRUE(larger.starts_with(written));
}

TEST_F(PrivateDirectoryTest, ItLiesWhereNobodyElseCanRenameItOrReplaceIt) {
  tree.directory("games/sticky");
  tree.directory("theirs/games");
  tree.file("a file");
  const std::string games = tree.path("games");
  struct Place {
    const char* what;
    std::function<void()> setUp;
    std::string gameDirectory;
    std::optional<std::string> temporary;  // TMPDIR; none: unset
    std::string expected;                  // the directory it lies in
  };
  const Place places[] = {
      {"the game's directory", [] {}, games, temporary(), games},
      {"a game's directory that others may write", [&] { ::chmod(games.c_str(), 0775); }, games, temporary(),
       temporary()},
      {"a sticky game's directory that everyone may write", [&] { ::chmod(tree.path("games/sticky").c_str(), 01777); },
       tree.path("games/sticky"), temporary(), tree.path("games/sticky")},
      {"a game's directory in a directory of another user's",
       [&] {
         // Without root the directory cannot be given away, and is the user's.
         if (::chown(tree.path("theirs").c_str(), kUser, kUser) != 0 && geteuid() == 0) ADD_FAILURE();
       },
       tree.path("theirs/games"), temporary(), geteuid() == 0 ? temporary() : tree.path("theirs/games")},
      {"TMPDIR that everyone may write, not sticky", [&] { ::chmod(temporary().c_str(), 0777); }, "",
       temporary(), "/tmp"},
      {"TMPDIR missing", [] {}, "", tree.path("missing"), "/tmp"},
      {"TMPDIR a file", [] {}, "", tree.path("a file"), "/tmp"},
      {"TMPDIR under /proc", [] {}, "", "/proc/self", "/tmp"},
      {"TMPDIR relative", [] {}, "", "tmp", "/tmp"},
      {"TMPDIR unset", [] {}, "", std::nullopt, "/tmp"},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    ::chmod(games.c_str(), 0755);
    ::chmod(temporary().c_str(), 0755);
    place.setUp();
    if (place.temporary) {
      setenv("TMPDIR", place.temporary->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    int error = -1;
    std::unique_ptr<PrivateDirectory> directory =
        PrivateDirectory::create({place.gameDirectory, "game.rom", "GAME"}, tree.path("start"), error);
    ASSERT_NE(directory, nullptr) << std::strerror(error);
    const fs::path home = fs::path(directory->path()).parent_path();
    EXPECT_EQ(home.parent_path(), fs::canonical(place.expected));
    EXPECT_TRUE(home.filename().string().starts_with(".lumo-")) << home;
    struct stat st;
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(directory->finish(), "");
    EXPECT_FALSE(fs::exists(home));
  }
}

// Should another take the directory's place while DOSBox runs, his is left
// alone and this run's own is finished where it went.
TEST_F(PrivateDirectoryTest, OnlyItsOwnDirectoryIsFinished) {
  tree.file("games/game.rom", "cartridge");
  ASSERT_TRUE(openShelf());
  std::unique_ptr<PrivateDirectory> directory = make(game("game.rom", "GAME"), {{"GAME.ROM", "game.rom"}});
  ASSERT_NE(directory, nullptr);
  const std::string home = fs::path(directory->path()).parent_path();
  write(onDrive(*directory, "GAME.SAV"), "save");
  renameOrFail(home, temporary("aside"));
  fs::create_directories(home + "/d");
  ::chmod(home.c_str(), 0700);
  write(home + "/d/GAME.ROM", "planted");
  EXPECT_EQ(directory->finish(), "");
  EXPECT_EQ(tree.contents("games/game.rom"), "cartridge");
  EXPECT_EQ(tree.contents("games/game.sav"), "save");
  EXPECT_FALSE(fs::exists(temporary("aside")));
  EXPECT_EQ(tree.contents(fs::relative(home + "/d/GAME.ROM", tree.root())), "planted");
}

// A run whose Lumo was killed leaves its directory unlocked: the next
// launch finishes it from its record, and leaves a locked one alone. A
// record cut short by the end (in the middle of its last link) still holds
// the links before; a link it does not hold is removed, never followed.
TEST_F(PrivateDirectoryTest, ALeftoverIsFinishedByTheNextLaunch) {
  tree.file("games/Metal Gear (1987).rom", "cartridge");
  tree.file("games/knight.rom", "knight");
  std::string leftHome;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int error = 0;
    std::unique_ptr<PrivateDirectory> directory = PrivateDirectory::create(game(), tree.path("start"), error);
    if (!directory || !directory->addLink("METALG~1.ROM", tree.path("games/Metal Gear (1987).rom"), error)) _exit(1);
    writeFile(directory->path() + "/METALG~1.SAV", "save");
    renameOrFail(directory->path() + "/METALG~1.ROM", directory->path() + "/METALG~1.BAK");
    writeFile(directory->path() + "/METALG~1.ROM", "new cartridge");
    if (!directory->addLink("KNIGHT.ROM", tree.path("games/knight.rom"), error)) _exit(1);
    if (::write(pipe[1], directory->path().data(), directory->path().size()) < 0) _exit(1);
    _exit(0);
  }
  ::close(pipe[1]);
  char written[4096];
  ssize_t size = ::read(pipe[0], written, sizeof written);
  ::close(pipe[0]);
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  ASSERT_GT(size, 0);
  leftHome = fs::path(std::string(written, static_cast<std::size_t>(size))).parent_path();
  ASSERT_TRUE(fs::exists(leftHome));
  fs::resize_file(leftHome + "/record", fs::file_size(leftHome + "/record") - 1);

  std::unique_ptr<PrivateDirectory> running = make(game(), {});
  ASSERT_NE(running, nullptr);
  write(onDrive(*running, "RUNNING.TXT"), "still running");
  EXPECT_EQ(finishLeftovers(tree.path("games")), std::vector<std::string>());
  EXPECT_EQ(lastKeptDirectory(), "");
  EXPECT_FALSE(fs::exists(leftHome));
  EXPECT_EQ(tree.contents("games/Metal Gear (1987).rom"), "new cartridge");
  EXPECT_EQ(tree.contents("games/Metal Gear (1987).bak"), "cartridge");
  EXPECT_EQ(tree.contents("games/Metal Gear (1987).sav"), "save");
  EXPECT_EQ(tree.contents("games/knight.rom"), "knight");
  EXPECT_EQ(tree.contents(fs::relative(onDrive(*running, "RUNNING.TXT"), tree.root())), "still running");
  EXPECT_EQ(running->finish(), "");
  EXPECT_EQ(tree.contents("games/RUNNING.TXT"), "still running");
  EXPECT_EQ(symbolicLinks(), std::vector<std::string>());
}

// What can go nowhere stays, with its directory, which is then no leftover
// to finish again but the user's to look at.
TEST_F(PrivateDirectoryTest, WhatCannotBeMovedStaysAndIsReported) {
  tree.file("games/game.rom", "cartridge");
  giveToUser();
  for (const char* part : {"games", "start", "data"}) ASSERT_EQ(::chmod(tree.path(part).c_str(), 0555), 0);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_EQ(asUser([&] {
              std::unique_ptr<PrivateDirectory> directory = make(game("game.rom", "GAME"), {{"GAME.ROM", "game.rom"}});
              if (!directory) return 2;
              writeFile(directory->path() + "/NOTES.TXT", "notes");
              const std::string kept = directory->finish();
              if (kept != fs::path(directory->path()).parent_path() || lastKeptDirectory() != kept) return 3;
              return ::write(pipe[1], kept.data(), kept.size()) == static_cast<ssize_t>(kept.size()) ? 0 : 4;
            }),
            0);
  ::close(pipe[1]);
  char written[4096];
  ssize_t size = ::read(pipe[0], written, sizeof written);
  ::close(pipe[0]);
  ASSERT_GT(size, 0);
  const std::string kept(written, static_cast<std::size_t>(size));
  EXPECT_EQ(tree.contents(fs::relative(kept + "/d/NOTES.TXT", tree.root())), "notes");
  for (const char* part : {"games", "start", "data"}) ::chmod(tree.path(part).c_str(), 0755);
  EXPECT_EQ(finishLeftovers(tree.path("games")), std::vector<std::string>());
  EXPECT_TRUE(fs::exists(kept + "/d/NOTES.TXT"));
  EXPECT_EQ(tree.contents("games/game.rom"), "cartridge");
  EXPECT_EQ(symbolicLinks(), std::vector<std::string>());
}

// A name of the game's directory that another swapped while the emulator ran
// takes nothing: the new bytes go beside, and nothing reaches what the name
// now leads to.
TEST_F(PrivateDirectoryTest, ASwappedOrGoneTargetTakesNothing) {
  struct Swap {
    const char* what;
    bool shelf;                  // D: under TMPDIR
    std::function<void()> swap;  // while the emulator runs
    std::function<void(const std::string& drive)> run;
    std::vector<std::pair<std::string, std::string>> games;  // regular files only
    std::vector<std::pair<std::string, std::string>> saves;
  };
  const std::string secretPath = tree.path("secret");
  auto rewrite = [](const std::string& d) {
    ::unlink((d + "/GAME.DSK").c_str());
    writeFile(d + "/GAME.DSK", "emulator's");
  };
  const Swap cases[] = {
      {"for a link to another file", false, [&] {
         ::unlink(tree.path("games/game.dsk").c_str());
         tree.link(secretPath, "games/game.dsk");
       },
       rewrite, {{"game-2.dsk", "emulator's"}}, {}},
      {"for a link, and the game renamed on D:", false, [&] {
         ::unlink(tree.path("games/game.dsk").c_str());
         tree.link(secretPath, "games/game.dsk");
       },
       [](const std::string& d) { renameOrFail(d + "/GAME.DSK", d + "/COPY.DSK"); }, {}, {}},
      {"for another file", false, [&] { renameOrFail(tree.path("games/other"), tree.path("games/game.dsk")); }, rewrite,
       {{"game.dsk", "other"}, {"game-2.dsk", "emulator's"}}, {}},
      {"gone", false, [&] { ::unlink(tree.path("games/game.dsk").c_str()); }, rewrite,
       {{"game.dsk", "emulator's"}}, {}},
      {"the game's directory swapped for another", true,
       [&] {
         renameOrFail(tree.path("games"), tree.path("start/aside"));
         tree.directory("games");
       },
       rewrite, {}, {{"game.dsk", "emulator's"}}},
  };
  for (const Swap& c : cases) {
    SCOPED_TRACE(c.what);
    reset({{"game.dsk", "disk"}, {"other", "other"}});
    tree.file("secret", "secret");
    ::chmod(secretPath.c_str(), 0600);
    if (c.shelf) {
      ASSERT_TRUE(openShelf());
    }
    std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), {{"GAME.DSK", "game.dsk"}});
    ASSERT_NE(directory, nullptr);
    c.swap();
    c.run(directory->path());
    EXPECT_EQ(directory->finish(), "");
    EXPECT_EQ(tree.contents("secret"), "secret");
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(tree.path("games"))) {
      const std::string name = entry.path().filename();
      if (!entry.is_symlink() && name != "other") files.emplace_back(name, tree.contents("games/" + name));
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, sorted(c.games));
    EXPECT_EQ(savesOfGames(), sorted(c.saves));
    fs::remove_all(tree.path("start/aside"));
    fs::remove(tree.path("secret"));
  }
}

// In a directory that others may write in, even a sticky one, D: holds
// private copies of the user's own entries and the game, and what the
// emulator changed or made goes beside under a free name, so that nothing
// another user plants or swaps there is written; and a file whose owner may
// not write it is a private copy too, whoever runs Lumo.
TEST_F(PrivateDirectoryTest, WhereOthersMayWriteOrTheOwnerMayNotDHoldsPrivateCopies) {
  struct Shared {
    const char* what;
    mode_t mode;          // of games/
    mode_t gameMode;      // of game.dsk
    bool planted;         // another user's game.srm lies beside the game (wants root)
  };
  const Shared cases[] = {
      {"others may write", 0777, 0644, false},
      {"sticky, others may write", 01777, 0644, false},
      {"another user planted a companion", 01777, 0644, true},
      {"the game's owner may not write it", 0755, 0444, false},
  };
  for (const Shared& c : cases) {
    SCOPED_TRACE(c.what);
    reset({{"game.dsk", "disk"}, {"notes.txt", "notes"}});
    if (c.planted) {
      if (geteuid() != 0) continue;
      tree.file("games/game.srm", "his");
      ASSERT_EQ(::lchown(tree.path("games/game.srm").c_str(), kUser, kUser), 0);
    }
    ASSERT_EQ(::chmod(tree.path("games/game.dsk").c_str(), c.gameMode), 0);
    ASSERT_EQ(::chmod(tree.path("games").c_str(), c.mode), 0);
    std::vector<std::pair<std::string, std::string>> links = {{"GAME.DSK", "game.dsk"}, {"NOTES.TXT", "notes.txt"}};
    if (c.planted) links.push_back({"GAME.SRM", "game.srm"});
    std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), links);
    ASSERT_NE(directory, nullptr);
    struct stat st;
    ASSERT_EQ(::lstat(onDrive(*directory, "GAME.DSK").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(fs::exists(onDrive(*directory, "GAME.SRM")), false);
    append(onDrive(*directory, "GAME.DSK"), "+");
    write(onDrive(*directory, "GAME.SRM"), "mine");
    EXPECT_EQ(directory->finish(), "");
    ::chmod(tree.path("games").c_str(), 0755);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"game.dsk", "disk"}, {"game-2.dsk", "disk+"}, {"notes.txt", "notes"}, {"game.srm", "mine"}};
    if (c.planted) {
      expected.back() = {"game.srm", "his"};
      expected.push_back({"game-2.srm", "mine"});
    }
    EXPECT_EQ(contentsOf(tree, "games"), sorted(expected));
    EXPECT_EQ(symbolicLinks(), std::vector<std::string>());
  }
}

// As root, in a directory of another user's: D: holds the game alone, and
// what goes beside it is that user's, as the directory is.
TEST_F(PrivateDirectoryTest, RootInAnotherUsersDirectoryLeavesWhatGoesBesideToThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "wants root";
  // D: under TMPDIR on the games' file system, then on one of its own.
  for (bool ownFileSystem : {false, true}) {
    SCOPED_TRACE(ownFileSystem);
    reset({{"game.dsk", "disk"}, {"theirs.txt", "theirs"}});
    if (ownFileSystem) {
      ASSERT_TRUE(smallFileSystem(temporary(), "size=1m,mode=1777"));
    }
    giveToUser();
    std::unique_ptr<PrivateDirectory> directory =
        make(game("game.dsk", "GAME"), {{"GAME.DSK", "game.dsk"}, {"THEIRS.TXT", "theirs.txt"}});
    ASSERT_NE(directory, nullptr);
    EXPECT_FALSE(fs::exists(onDrive(*directory, "THEIRS.TXT")));
    append(onDrive(*directory, "GAME.DSK"), "+");
    fs::create_directory(onDrive(*directory, "SAVES"));
    write(onDrive(*directory, "SAVES/GAME.SAV"), "save");
    EXPECT_EQ(directory->finish(), "");
    EXPECT_EQ(tree.contents("games/game.dsk"), "disk");
    for (const char* name : {"games/game-2.dsk", "games/SAVES", "games/SAVES/GAME.SAV"}) {
      struct stat st;
      ASSERT_EQ(::stat(tree.path(name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_uid, kUser) << name;
      EXPECT_EQ(st.st_gid, kUser) << name;
    }
    EXPECT_EQ(tree.contents("games/game-2.dsk"), "disk+");
    EXPECT_EQ(tree.contents("games/SAVES/GAME.SAV"), "save");
  }
}

// A file that takes the place of one of the user's keeps its owner, group
// and mode, and the old bytes are its previous version, the latest alone,
// in Lumo's data directory (mode 0700) under its absolute path.
TEST_F(PrivateDirectoryTest, AReplacedFileKeepsItsOwnerAndModeAndItsPreviousVersion) {
  tree.file("games/game.dsk", "disk");
  ASSERT_EQ(::chmod(tree.path("games/game.dsk").c_str(), 0640), 0);
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown(tree.path("games/game.dsk").c_str(), kUser, kUser), 0);
  }
  for (const char* bytes : {"first", "second"}) {
    std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), {{"GAME.DSK", "game.dsk"}});
    ASSERT_NE(directory, nullptr);
    const std::string before = tree.contents("games/game.dsk");
    ::unlink(onDrive(*directory, "GAME.DSK").c_str());
    write(onDrive(*directory, "GAME.DSK"), bytes);
    EXPECT_EQ(directory->finish(), "");
    EXPECT_EQ(tree.contents("games/game.dsk"), bytes);
    EXPECT_EQ(tree.contents(fs::relative(data("previous", "games/game.dsk"), tree.root())), before);
  }
  struct stat st;
  ASSERT_EQ(::stat(tree.path("games/game.dsk").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (asRoot) {
    EXPECT_EQ(st.st_uid, kUser);
  }
  ASSERT_EQ(::stat(tree.path("data/lumo/previous").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(names("games"), std::vector<std::string>{"game.dsk"});
}

// Previous versions take at most a tenth of their file system's free room,
// the oldest going first; where none can be kept, the new file goes beside.
TEST_F(PrivateDirectoryTest, PreviousVersionsKeepToATenthOfTheFreeRoomAndWithoutOneTheNewFileGoesBeside) {
  const std::string kilobytes40(40 * 1024, 'o');
  for (const char* name : {"a.dsk", "b.dsk", "c.dsk"}) tree.file(std::string("games/") + name, kilobytes40);
  if (!smallFileSystem(tree.path("data"), "size=1m")) GTEST_SKIP() << "a small file system wants root";
  for (const char* name : {"A.DSK", "B.DSK", "C.DSK"}) {
    const std::string host = lowerCase(name);
    std::unique_ptr<PrivateDirectory> directory = make(game(host, "A"), {{name, host}});
    ASSERT_NE(directory, nullptr);
    ::unlink(onDrive(*directory, name).c_str());
    write(onDrive(*directory, name), "new");
    EXPECT_EQ(directory->finish(), "");
    EXPECT_EQ(tree.contents("games/" + host), "new");
  }
  EXPECT_FALSE(fs::exists(data("previous", "games/a.dsk")));
  EXPECT_EQ(fs::file_size(data("previous", "games/b.dsk")), kilobytes40.size());
  EXPECT_EQ(fs::file_size(data("previous", "games/c.dsk")), kilobytes40.size());

  // No data directory: the game stays, and the new file lies beside it.
  setenv("XDG_DATA_HOME", tree.path("games/a.dsk").c_str(), 1);
  std::unique_ptr<PrivateDirectory> directory = make(game("b.dsk", "B"), {{"B.DSK", "b.dsk"}});
  ASSERT_NE(directory, nullptr);
  ::unlink(onDrive(*directory, "B.DSK").c_str());
  write(onDrive(*directory, "B.DSK"), "newer");
  EXPECT_EQ(directory->finish(), "");
  EXPECT_EQ(tree.contents("games/b.dsk"), "new");
  EXPECT_EQ(tree.contents("games/b-2.dsk"), "newer");
}

// With the game's file system full while the emulator wrote, and room again
// at the end, the file cut short replaces the game: its whole old bytes are
// its previous version.
TEST_F(PrivateDirectoryTest, AWriteCutShortNeverLosesTheGame) {
  if (!smallFileSystem(tree.path("games"), "size=256k")) GTEST_SKIP() << "a small file system wants root";
  const std::string old(8000, 'o');
  tree.file("games/game.dsk", old);
  tree.file("games/filler", std::string(150 * 1024, 'f'));
  std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), {{"GAME.DSK", "game.dsk"}});
  ASSERT_NE(directory, nullptr);
  ASSERT_TRUE(directory->path().starts_with(tree.path("games/"))) << directory->path();
  ::unlink(onDrive(*directory, "GAME.DSK").c_str());
  write(onDrive(*directory, "GAME.DSK"), std::string(212 * 1024, 'n'));
  ASSERT_LT(fs::file_size(onDrive(*directory, "GAME.DSK")), 212u * 1024);
  fs::remove(tree.path("games/filler"));
  EXPECT_EQ(directory->finish(), "");
  EXPECT_EQ(tree.contents(fs::relative(data("previous", "games/game.dsk"), tree.root())), old);
}

// A directory that the emulator made moves whole: where the game's directory
// fills up on the way, all of it goes into the save directory instead.
TEST_F(PrivateDirectoryTest, ANewDirectoryMovesWhole) {
  tree.file("games/game.dsk", "disk");
  ASSERT_TRUE(openShelf());
  if (!smallFileSystem(tree.path("games"), "size=64k")) GTEST_SKIP() << "a small file system wants root";
  tree.file("games/game.dsk", "disk");
  std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), {{"GAME.DSK", "game.dsk"}});
  ASSERT_NE(directory, nullptr);
  ASSERT_TRUE(directory->path().starts_with(temporary() + "/")) << directory->path();
  fs::create_directory(onDrive(*directory, "T"));
  for (const char* name : {"ONE", "TWO", "THREE"}) {
    write(onDrive(*directory, std::string("T/") + name), std::string(30 * 1024, 'n'));
  }
  EXPECT_EQ(directory->finish(), "");
  EXPECT_EQ(names("games"), std::vector<std::string>{"game.dsk"});
  EXPECT_EQ(savesOfGames().size(), 4u);
  EXPECT_EQ(fs::file_size(data("saves", "games/T/THREE")), 30u * 1024);
}

// A copy keeps the holes of a sparse image: renamed on D:, a large image
// takes next to no new room.
TEST_F(PrivateDirectoryTest, ACopyKeepsTheHolesOfASparseImage) {
  constexpr off_t kImageSize = 64 << 20;
  tree.file("games/game.dsk", "boot sector");
  fs::resize_file(tree.path("games/game.dsk"), kImageSize);
  std::unique_ptr<PrivateDirectory> directory = make(game("game.dsk", "GAME"), {{"GAME.DSK", "game.dsk"}});
  ASSERT_NE(directory, nullptr);
  renameOrFail(onDrive(*directory, "GAME.DSK"), onDrive(*directory, "GAME.BAK"));
  EXPECT_EQ(directory->finish(), "");
  struct stat st;
  ASSERT_EQ(::stat(tree.path("games/game.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kImageSize);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  EXPECT_EQ(tree.contents("games/game.bak").substr(0, 11), "boot sector");
}

// The temporaries of a putting-back cut short carry names of Lumo's own:
// the next launch removes them and never moves one into the user's folders.
TEST_F(PrivateDirectoryTest, ALeftoversTemporariesAreRemovedNeverMoved) {
  tree.file("games/game.dsk", "disk");
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int error = 0;
    std::unique_ptr<PrivateDirectory> directory =
        PrivateDirectory::create(game("game.dsk", "GAME"), tree.path("start"), error);
    if (!directory || !directory->addLink("GAME.DSK", tree.path("games/game.dsk"), error)) _exit(1);
    writeFile(directory->path() + "/.lumo-abcdefgh.part", "half a copy");
    writeFile(directory->path() + "/GAME.SAV", "save");
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(finishLeftovers(tree.path("games")), std::vector<std::string>());
  EXPECT_EQ(names("games"), (std::vector<std::string>{"game.dsk", "game.sav"}));
}

// A leftover of the release before: games/.lumo-abcdefgh (mode 0700, not
// locked) holding D: as `d`, a flat directory whose links to games/ are
// `links` (name on D:, host name), and a record of `version` for game.dsk
// of those links, each field ended by a NUL: the version, the game's
// directory, host name and DOS base, the start directory, then the name,
// target and the link's own inode of each link.
void leaveFirstVersionLeftover(const TempTree& tree, const std::string& version,
                               const std::vector<std::pair<std::string, std::string>>& links) {
  tree.directory("games/.lumo-abcdefgh/d");
  std::string record;
  for (const std::string& field : {version, tree.path("games"), std::string("game.dsk"), std::string("GAME"),
                                   tree.path("start")}) {
    record += field + '\0';
  }
  for (const auto& [name, host] : links) {
    const std::string link = tree.path("games/.lumo-abcdefgh/d/" + name);
    ASSERT_EQ(::symlink(tree.path("games/" + host).c_str(), link.c_str()), 0) << link;
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    record += name + '\0' + tree.path("games/" + host) + '\0' + std::to_string(st.st_ino) + '\0';
  }
  tree.file("games/.lumo-abcdefgh/record", record);
  ASSERT_EQ(::chmod(tree.path("games/.lumo-abcdefgh").c_str(), 0700), 0);
}

// The release before wrote records of version 1, and one of its runs that
// was killed is finished as that release would have: a new file becomes
// the game's companion, a renamed link a copy of the old bytes, a file
// written over a link takes its target's place (the old bytes kept as the
// previous version). A link to one of the user's directories stood for it,
// and what was done in it stays: a link moved into it becomes a copy there,
// the link renamed a copy of the tree, and one left in place just goes.
TEST_F(PrivateDirectoryTest, ALeftoverOfTheReleaseBeforeIsFinished) {
  tree.file("games/game.dsk", "disk");
  tree.file("games/other.dsk", "other");
  tree.directory("games/sub");
  tree.directory("games/more");
  tree.file("games/sub/level.dat", "level written through the link");
  leaveFirstVersionLeftover(tree, "lumo private directory 1",
                            {{"GAME.DSK", "game.dsk"}, {"OTHER.DSK", "other.dsk"}, {"SUB", "sub"}, {"MORE", "more"}});
  const std::string drive = tree.path("games/.lumo-abcdefgh/d/");
  writeFile(drive + "GAME.SAV", "save");
  renameOrFail(drive + "GAME.DSK", drive + "GAME.BAK");
  writeFile(drive + "GAME.DSK", "new disk");
  renameOrFail(drive + "OTHER.DSK", drive + "SUB/OTHER.DSK");
  renameOrFail(drive + "SUB", drive + "SUB2");

  EXPECT_EQ(finishLeftovers(tree.path("games")), std::vector<std::string>());
  EXPECT_EQ(contentsOf(tree, "games"), (std::vector<std::pair<std::string, std::string>>{
                                           {"SUB2", "/"},
                                           {"SUB2/OTHER.DSK", "other"},
                                           {"SUB2/level.dat", "level written through the link"},
                                           {"game.bak", "disk"},
                                           {"game.dsk", "new disk"},
                                           {"game.sav", "save"},
                                           {"more", "/"},
                                           {"other.dsk", "other"},
                                           {"sub", "/"},
                                           {"sub/OTHER.DSK", "other"},
                                           {"sub/level.dat", "level written through the link"},
                                       }));
  EXPECT_EQ(tree.contents(fs::relative(data("previous", "games/game.dsk"), tree.root())), "disk");
  EXPECT_EQ(names("start"), std::vector<std::string>());
  EXPECT_EQ(symbolicLinks(), std::vector<std::string>());
}

// A leftover whose record is of a version that this Lumo does not know is
// no run of its to finish: it stays as it is, the user's to look at.
TEST_F(PrivateDirectoryTest, ALeftoverIsFinishedOnlyWhereItsRecordVersionIsKnown) {
  const struct {
    const char* version;
    bool finished;
  } cases[] = {
      {"lumo private directory 1", true},
      {"lumo private directory 3", false},
      {"lumo private directory", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.version);
    reset({{"game.dsk", "disk"}});
    leaveFirstVersionLeftover(tree, row.version, {});
    tree.file("games/.lumo-abcdefgh/d/GAME.SAV", "save");
    EXPECT_EQ(finishLeftovers(tree.path("games")), std::vector<std::string>());
    if (row.finished) {
      EXPECT_EQ(names("games"), (std::vector<std::string>{"game.dsk", "game.sav"}));
      EXPECT_EQ(tree.contents("games/game.sav"), "save");
    } else {
      EXPECT_EQ(names("games"), (std::vector<std::string>{".lumo-abcdefgh", "game.dsk"}));
      EXPECT_EQ(tree.contents("games/.lumo-abcdefgh/d/GAME.SAV"), "save");
    }
  }
}

// What the save directory cannot take either goes into Lumo's kept
// directory, and each file of it is named.
TEST_F(PrivateDirectoryTest, WhatStaysIsKeptInTheDataDirectoryAndEachFileNamed) {
  tree.file("games/game.rom", "cartridge");
  tree.directory("data/lumo/saves");
  giveToUser();
  for (const char* part : {"games", "data/lumo/saves"}) ASSERT_EQ(::chmod(tree.path(part).c_str(), 0555), 0);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_EQ(asUser([&] {
              std::unique_ptr<PrivateDirectory> directory = make(game("game.rom", "GAME"), {{"GAME.ROM", "game.rom"}});
              if (!directory) return 2;
              writeFile(directory->path() + "/NOTES.TXT", "notes");
              fs::create_directory(directory->path() + "/SUB");
              writeFile(directory->path() + "/SUB/X.TXT", "x");
              const std::string kept = directory->finish();
              if (kept != lastKeptDirectory() || fs::exists(fs::path(directory->path()).parent_path())) return 3;
              std::string report = kept;
              for (const KeptFile& file : lastKeptFiles()) report += "\n" + file.dosName + " " + file.hostPath;
              return ::write(pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 4;
            }),
            0);
  ::close(pipe[1]);
  char written[8192];
  ssize_t size = ::read(pipe[0], written, sizeof written);
  ::close(pipe[0]);
  ASSERT_GT(size, 0);
  const std::string report(written, static_cast<std::size_t>(size));
  const std::string kept = report.substr(0, report.find('\n'));
  EXPECT_EQ(fs::path(kept).parent_path(), tree.path("data/lumo/kept"));
  EXPECT_TRUE(fs::path(kept).filename().string().starts_with("lumo-")) << kept;
  EXPECT_EQ(report, kept + "\nNOTES.TXT " + kept + "/NOTES.TXT\nSUB\\X.TXT " + kept + "/SUB/X.TXT");
  EXPECT_EQ(tree.contents(fs::relative(kept + "/SUB/X.TXT", tree.root())), "x");
  ::chmod(tree.path("games").c_str(), 0755);
  EXPECT_EQ(names("games"), std::vector<std::string>{"game.rom"});
}

TEST_F(PrivateDirectoryTest, WithoutAGameNewFilesGoToTheStartDirectory) {
  std::unique_ptr<PrivateDirectory> directory = make(PrivateGame{}, {});
  ASSERT_NE(directory, nullptr);
  EXPECT_TRUE(directory->path().starts_with(temporary(".lumo-"))) << directory->path();
  write(onDrive(*directory, "NOTES.TXT"), "notes");
  EXPECT_EQ(directory->finish(), "");
  EXPECT_EQ(tree.contents("start/NOTES.TXT"), "notes");
}

}  // namespace
}  // namespace dos
