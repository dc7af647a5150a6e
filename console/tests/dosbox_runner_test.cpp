/*
 * Checks what happens around a DOS program that is run in DOSBox, without starting DOSBox.
 * Arguments that name files on a mapped drive are first rewritten into short names on D:, with a
 * list of links to the host files. A DosboxRun then makes a private directory with those links and
 * the commands DOSBox is to carry out, and its cleanUp moves what was left on D: back to the
 * user's files. The tests therefore call prepare, act on the private directory as a DOS program
 * would, call cleanUp and look at the tree. TMPDIR and the current directory steer where things
 * are made, so the fixture sets both.
 */
#include "console/dosbox_runner.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/drives.h"
#include "console/tests/temp_tree.h"

namespace dos {
namespace {

using testing::DriveTest;
using Words = std::vector<std::string>;

// Builds a null-terminated argv whose pointers lead into the strings of `words`. The caller must
// keep that vector alive and unchanged while the result is in use; the non-const reference also
// keeps temporaries out.
std::vector<char*> argumentVector(Words& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// Host files for the argument tests. Their aliases are used below: MSX Games is MSXGAM~1, Metal
// Gear.rom is METALG~1.ROM and photo.jpeg is PHOTO~1.JPE. Two directories hold a knight.rom, so
// that links cannot be told apart by the file's name alone.
class DosCommandLineTest : public DriveTest {
 protected:
  DosCommandLineTest() {
    tree.directory("MSX Games");
    tree.file("MSX Games/Metal Gear.rom");
    tree.file("MSX Games/knight.rom");
    tree.directory("other");
    tree.file("other/knight.rom");
    tree.file("disk.dsk");
    tree.file("noext");
    tree.file("weird.r%m");
    tree.file("photo.jpeg");
  }
};

TEST_F(DosCommandLineTest, PathsOfFilesBecomeLinksOnDAndEverythingElseStays) {
  const std::string metalGear = tree.path("MSX Games/Metal Gear.rom");
  const std::string knight = tree.path("MSX Games/knight.rom");
  const std::string otherKnight = tree.path("other/knight.rom");
  // Each link pairs a name on D: with the full host path it leads to.
  struct Case {
    Words given;
    Words expected;
    std::vector<std::pair<std::string, std::string>> links;
  };
  // The first file with a given extension becomes GAME, the next GAME2, then GAME3. The count is
  // kept per full name, so GAME.DSK and GAME.ROM stand side by side without a number. One file
  // given twice, by alias and by long name, shares a single link. A directory, a relative path or
  // a path on a drive that is not mapped passes through unchanged.
  const Case cases[] = {
      {{"-diska", "C:\\MSXGAM~1\\METALG~1.ROM", "-msx2+"}, {"-diska", "D:\\GAME.ROM", "-msx2+"}, {{"GAME.ROM", metalGear}}},
      {{"c:\\msxgam~1\\metalg~1.rom", "C:\\MSX Games\\Metal Gear.rom"},
       {"D:\\GAME.ROM", "D:\\GAME.ROM"},
       {{"GAME.ROM", metalGear}}},
      {{"C:\\MSXGAM~1\\KNIGHT.ROM", "C:\\OTHER\\KNIGHT.ROM"},
       {"D:\\GAME.ROM", "D:\\GAME2.ROM"},
       {{"GAME.ROM", knight}, {"GAME2.ROM", otherKnight}}},
      {{"C:\\DISK.DSK", "C:\\MSXGAM~1\\KNIGHT.ROM"},
       {"D:\\GAME.DSK", "D:\\GAME.ROM"},
       {{"GAME.DSK", tree.path("disk.dsk")}, {"GAME.ROM", knight}}},
      // Extensions that are no letters and digits, or too long, are dropped.
      {{"C:\\NOEXT", "C:\\WEIRD.R%M", "C:\\PHOTO~1.JPE"},
       {"D:\\GAME", "D:\\GAME2", "D:\\GAME3"},
       {{"GAME", tree.path("noext")}, {"GAME2", tree.path("weird.r%m")}, {"GAME3", tree.path("photo.jpeg")}}},
      // Only an absolute path on a mapped drive names a host file.
      {{"-msx1", "C:/MSXGAM~1", "C:MSXGAM~1", "METALG~1.ROM", "E:\\X.ROM", "-rom", "0"},
       {"-msx1", "C:/MSXGAM~1", "C:MSXGAM~1", "METALG~1.ROM", "E:\\X.ROM", "-rom", "0"},
       {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    // The first word is the program's own name, as in any argv; it does not turn up in
    // line.arguments.
    Words words{"korb-dos.exe"};
    words.insert(words.end(), c.given.begin(), c.given.end());
    DosCommandLine line;
    // Starts at a value no case expects, so that the comparison shows the call has set it.
    int error = -1;
    ASSERT_EQ(dosCommandLine(argumentVector(words).data(), line, error), SpawnFailure::kNone) << commandTail(words);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(line.arguments, c.expected);
    std::vector<std::pair<std::string, std::string>> links;
    for (const DosLink& link : line.links) links.emplace_back(link.name, link.target);
    EXPECT_EQ(links, c.links);
  }
}

// There are three ways to fail: a path on a mapped drive whose file is missing gives ENOENT, a
// word with a space, a control character, a byte above 0x7F or a sign with a meaning on a command
// line gives EINVAL, and a tail past the limit gives kTailTooLong, which is no system error and
// leaves the error at 0.
TEST_F(DosCommandLineTest, WhatCannotReachTheProgramAsGivenIsAFailedStart) {
  const std::string word125(125, 'x');
  struct Case {
    Words given;
    SpawnFailure failure;
    int error;
  };
  // The limit is 126 bytes, counting the space before each argument. With the rewritten path, 1 +
  // 113 + 12 is 126 and fits, while 1 + 114 + 12 is 127 and does not.
  const Case cases[] = {
      {{"C:\\MSXGAM~1\\GONE.ROM"}, SpawnFailure::kSystemRefused, ENOENT},
      {{"-diska", "C:\\NOWHERE\\GAME.DSK"}, SpawnFailure::kSystemRefused, ENOENT},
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
      // The rewritten path counts, not the one given: " D:\GAME.ROM" is 12.
      {{std::string(113, 'x'), "C:\\MSXGAM~1\\METALG~1.ROM"}, SpawnFailure::kNone, 0},
      {{std::string(114, 'x'), "C:\\MSXGAM~1\\METALG~1.ROM"}, SpawnFailure::kTailTooLong, 0},
  };
  for (const Case& c : cases) {
    Words words{"korb-dos.exe"};
    words.insert(words.end(), c.given.begin(), c.given.end());
    DosCommandLine line;
    int error = -1;
    EXPECT_EQ(dosCommandLine(argumentVector(words).data(), line, error), c.failure) << commandTail(words);
    EXPECT_EQ(error, c.error) << commandTail(words);
  }
  // Ties the constant to the table above: one space and 125 bytes are exactly the limit.
  EXPECT_EQ(commandTail({word125}).size(), kDosTailLimit);
  EXPECT_EQ(commandTail({}), "");
  EXPECT_EQ(commandTail({"-diska", "D:\\GAME.DSK"}), " -diska D:\\GAME.DSK");
}

// A DOSBox run prepared but not started: what DOSBox would be told, and the
// clean-up after what a program could have done on D:.
class DosboxRunTest : public DriveTest {
 protected:
  DosboxRunTest() {
    const char* temporary = std::getenv("TMPDIR");
    // Copied before setenv below, which may make the pointer from getenv invalid.
    if (temporary != nullptr) savedTemporary = temporary;
    tree.directory("MSX Games");
    tree.file("MSX Games/Metal Gear.rom", "cartridge");
    tree.file("korb-dos.exe", "MZ");
    tree.directory("tmp");
    setenv("TMPDIR", tree.path("tmp").c_str(), 1);
    // The root of the tree becomes the start directory: C: will be mounted on it, and new files go
    // there when no game directory can take them.
    EXPECT_EQ(chdir("C:\\"), 0);
  }
  ~DosboxRunTest() override {
    // Unset and set to nothing are different states for TMPDIR, so the optional tells which one to
    // bring back.
    if (savedTemporary) {
      setenv("TMPDIR", savedTemporary->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // The private directory, as the command that mounts D: names it.
  static std::string privateDirectory(const DosboxRun& run) {
    // The command reads "MOUNT D <directory>/d", so the parent of its path is the private
    // directory. It is read from the arguments and not from the disk, and tests use that to ask
    // for the path after cleanUp.
    const std::string mountD = "MOUNT D ";
    for (const std::string& argument : run.arguments()) {
      if (argument.starts_with(mountD)) return std::filesystem::path(argument.substr(mountD.size())).parent_path();
    }
    return std::string();
  }

  // Takes the words by value because argumentVector needs strings it may point into. A failed
  // ASSERT here leaves this helper, not the test that called it.
  void prepare(DosboxRun& run, const std::string& program, Words words) {
    int error = -1;
    ASSERT_EQ(run.prepare(program, argumentVector(words).data(), error), SpawnFailure::kNone);
    EXPECT_EQ(error, 0);
  }

  // The stream is a temporary, so the file is flushed and closed before the next statement looks
  // at it. Through a link this would write to the link's target.
  static void write(const std::string& path, const std::string& contents) { std::ofstream(path) << contents; }

  std::optional<std::string> savedTemporary;
};

TEST_F(DosboxRunTest, DosboxIsToldOnlyNamesMadeHere) {
  DosboxRun run;
  prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-diska", "C:\\MSXGAM~1\\METALG~1.ROM", "-msx2+"});
  const std::string directory = privateDirectory(run);
  ASSERT_TRUE(directory.starts_with(tree.path("tmp/lumo-"))) << directory;
  // Both mounts go through the private directory, so the user's own paths, such as one with the
  // space of "MSX Games", do not enter a command.
  EXPECT_EQ(run.arguments(),
            (Words{run.dosbox(), "-noautoexec", "-c", "MOUNT C " + directory + "/c", "-c", "MOUNT D " + directory + "/d",
                   "-c", "C:", "-c", "C:\\KORB-DOS.EXE -diska D:\\GAME.ROM -msx2+", "-c", "EXIT"}));
  struct stat st;
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The link c leads to the current directory, and the link on D: to the game. Removing the
  // private directory must take away the links but not what they lead to, which the last check
  // proves.
  EXPECT_EQ(std::filesystem::read_symlink(directory + "/c"), std::filesystem::current_path());
  EXPECT_EQ(std::filesystem::read_symlink(directory + "/d/GAME.ROM"), tree.path("MSX Games/Metal Gear.rom"));
  run.cleanUp();
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_EQ(tree.contents("MSX Games/Metal Gear.rom"), "cartridge");
}

// Four reasons for a link: a space in the name, an extension other than .exe, a twin that differs
// in case alone, and a place outside the start directory. The program then runs as D:\PROGRAM.EXE.
TEST_F(DosboxRunTest, AProgramWhoseNameNoCommandMayHoldRunsThroughALink) {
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
    // The program's command is the tenth argument: DOSBox and its option, then four pairs of -c
    // and a command, for the two mounts, the change to C: and the program.
    EXPECT_EQ(run.arguments()[9], "D:\\PROGRAM.EXE D:\\GAME.ROM") << program;
    EXPECT_EQ(std::filesystem::read_symlink(privateDirectory(run) + "/d/PROGRAM.EXE"), program);
  }
}

TEST_F(DosboxRunTest, ATemporaryDirectoryWhosePathNoCommandMayHoldIsPassedOver) {
  // DOSBox mounts a directory whose path has at most kLongestMountPath
  // bytes; "/lumo-XXXXXX/c" follows the temporary directory's own.
  constexpr std::size_t kLongestMountPath = 238;
  // The suffix has 14 bytes, so 238 - 14 leaves 224 for the temporary directory.
  const std::size_t room = kLongestMountPath - std::string("/lumo-XXXXXX/c").size();
  const std::string base = tree.path("tmp/");
  // Leaves at least three bytes beyond the base, so both parts of the path made below have a name.
  ASSERT_LT(base.size() + 2, room);
  // Makes a path of exactly `length` bytes below the base. With a base of 30 and a length of 224
  // the rest is 194: 97 times a, a slash and 96 times b.
  auto plainOfLength = [&](std::size_t length) {
    const std::size_t rest = length - base.size();
    return base + std::string(rest / 2, 'a') + "/" + std::string(rest - rest / 2 - 1, 'b');
  };
  struct Case {
    std::string temporary;
    bool used;
  };
  // The longest path that fits is used, and one byte more sends the run to /tmp, as do the space
  // and percent signs of the first case.
  const Case cases[] = {
      {tree.path("tmp %PATH%"), false},
      {plainOfLength(room), true},
      {plainOfLength(room + 1), false},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(c.temporary);
    setenv("TMPDIR", c.temporary.c_str(), 1);
    DosboxRun run;
    prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-msx1"});
    const std::string directory = privateDirectory(run);
    EXPECT_TRUE(directory.starts_with((c.used ? c.temporary : "/tmp") + "/lumo-")) << directory;
    // The two bytes added are those of "/c" or "/d".
    EXPECT_LE(directory.size() + 2, kLongestMountPath) << directory;
  }
}

TEST_F(DosboxRunTest, WithoutDosboxNothingIsMade) {
  const std::string path = std::getenv("PATH");
  // PATH now names a directory that is empty, so no dosbox can be found. It is set back before the
  // last check, and the check of prepare is an EXPECT so that a failure cannot skip that.
  setenv("PATH", tree.path("tmp").c_str(), 1);
  DosboxRun run;
  Words words{"korb-dos.exe"};
  int error = -1;
  EXPECT_EQ(run.prepare(tree.path("korb-dos.exe"), argumentVector(words).data(), error), SpawnFailure::kNoDosbox);
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tree.path("tmp")));
}

// On the games' own file system, and across file systems, where files are
// copied rather than renamed.
TEST_F(DosboxRunTest, WhatTheProgramWroteOnDStaysWithTheUsersFiles) {
  std::vector<std::string> temporaries = {tree.path("tmp")};
  // /dev/shm joins the list when it is writable and on another device than the tree. Elsewhere the
  // test runs once, on one file system.
  struct stat shm, games;
  if (stat("/dev/shm", &shm) == 0 && stat(tree.root().c_str(), &games) == 0 && shm.st_dev != games.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    temporaries.push_back("/dev/shm");
  }
  for (const std::string& temporary : temporaries) {
    SCOPED_TRACE(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    tree.file("MSX Games/Metal Gear.rom", "cartridge");
    // A mode that a new file would hardly get by default, so that the check below shows the
    // replaced game keeps its own.
    ASSERT_EQ(chmod(tree.path("MSX Games/Metal Gear.rom").c_str(), 0640), 0);
    // NEW.SAV and NEW-2.SAV are taken by the user, so the program's NEW.SAV must become NEW-3.SAV
    // and leave both as they are.
    tree.file("MSX Games/NEW.SAV", "the user's own");
    tree.file("MSX Games/NEW-2.SAV", "the user's own too");
    DosboxRun run;
    prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "C:\\MSXGAM~1\\METALG~1.ROM"});
    const std::string driveD = privateDirectory(run) + "/d";
    // As DOS programs rewrite a file: a new one, the old deleted, the new
    // one renamed.
    write(driveD + "/REWRITE.TMP", "rewritten");
    ASSERT_EQ(unlink((driveD + "/GAME.ROM").c_str()), 0);
    // GAME.ROM on D: is now a plain file and no longer a link, so the new bytes have not reached
    // the game yet. cleanUp has to bring them back under the game's long host name.
    ASSERT_EQ(rename((driveD + "/REWRITE.TMP").c_str(), (driveD + "/GAME.ROM").c_str()), 0);
    write(driveD + "/NEW.SAV", "saved");
    write(driveD + "/OTHER.SAV", "other");
    std::filesystem::create_directory(driveD + "/SAVES");
    write(driveD + "/SAVES/ONE.SAV", "one");
    run.cleanUp();

    EXPECT_FALSE(std::filesystem::exists(privateDirectory(run)));
    EXPECT_EQ(tree.contents("MSX Games/Metal Gear.rom"), "rewritten");
    struct stat game;
    ASSERT_EQ(stat(tree.path("MSX Games/Metal Gear.rom").c_str(), &game), 0);
    EXPECT_EQ(game.st_mode & 0777, 0640u);
    EXPECT_EQ(tree.contents("MSX Games/NEW.SAV"), "the user's own");
    EXPECT_EQ(tree.contents("MSX Games/NEW-2.SAV"), "the user's own too");
    EXPECT_EQ(tree.contents("MSX Games/NEW-3.SAV"), "saved");
    EXPECT_EQ(tree.contents("MSX Games/OTHER.SAV"), "other");
    EXPECT_EQ(tree.contents("MSX Games/SAVES/ONE.SAV"), "one");
    // Clears the results for the next round, in which a leftover NEW-3.SAV would push the saved
    // file on to another number.
    std::filesystem::remove_all(tree.path("MSX Games/SAVES"));
    for (const char* name : {"NEW.SAV", "NEW-2.SAV", "NEW-3.SAV", "OTHER.SAV"}) {
      std::filesystem::remove(tree.path(std::string("MSX Games/") + name));
    }
  }
}

TEST_F(DosboxRunTest, AGameFileRenamedToKeepABackupKeepsItsOldBytesThere) {
  tree.file("MSX Games/disk.dsk", "old disk");
  DosboxRun run;
  prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-diska", "C:\\MSXGAM~1\\DISK.DSK"});
  const std::string driveD = privateDirectory(run) + "/d";
  // As DOS programs keep a backup: the old file renamed, then a new one
  // written under its name.
  ASSERT_EQ(rename((driveD + "/GAME.DSK").c_str(), (driveD + "/GAME.BAK").c_str()), 0);
  write(driveD + "/GAME.DSK", "new disk");
  run.cleanUp();
  EXPECT_FALSE(std::filesystem::exists(privateDirectory(run)));
  EXPECT_EQ(tree.contents("MSX Games/disk.dsk"), "new disk");
  EXPECT_EQ(tree.contents("MSX Games/GAME.BAK"), "old disk");
}

// With no file among the arguments there is no game directory to choose, so NEW.SAV lands in the
// root of the tree, where the fixture's chdir went.
TEST_F(DosboxRunTest, WithoutAGameNewFilesGoToTheStartDirectory) {
  DosboxRun run;
  prepare(run, tree.path("korb-dos.exe"), {"korb-dos.exe", "-msx1"});
  write(privateDirectory(run) + "/d/NEW.SAV", "saved");
  run.cleanUp();
  EXPECT_EQ(tree.contents("NEW.SAV"), "saved");
}

TEST_F(DosboxRunTest, NewFilesThatTheGamesDirectoryRefusesGoToTheStartDirectory) {
  // Run as a user who may not write in the games' directory: root writes
  // anywhere.
  constexpr uid_t kNobody = 65534;
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    // The child must still be able to write in the root of the tree and in tmp once it has given
    // up root, so the whole tree changes owner. lchown acts on a link itself and not on its
    // target.
    ASSERT_EQ(chown(tree.root().c_str(), kNobody, kNobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
  }
  // Reading and searching stay allowed, so the game can be found and linked while new files are
  // refused.
  ASSERT_EQ(chmod(tree.path("MSX Games").c_str(), 0555), 0);
  pid_t child = fork();
  if (child == 0) {
    // The group goes first: after setuid the process would no longer have the right to change it.
    // The exit codes 2 and 3 tell a failed change of user from a failed prepare.
    if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    DosboxRun run;
    Words words{"korb-dos.exe", "C:\\MSXGAM~1\\METALG~1.ROM"};
    int error = 0;
    if (run.prepare(tree.path("korb-dos.exe"), argumentVector(words).data(), error) != SpawnFailure::kNone) _exit(3);
    write(privateDirectory(run) + "/d/NEW.SAV", "saved");
    run.cleanUp();
    // Leaves without the fixture's destructor, as the tree is still needed by the parent's checks.
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Comes before the checks on the child, so that a failure there does not leave a directory whose
  // files an ordinary user could not delete.
  ASSERT_EQ(chmod(tree.path("MSX Games").c_str(), 0755), 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(tree.contents("NEW.SAV"), "saved");
  EXPECT_FALSE(std::filesystem::exists(tree.path("MSX Games/NEW.SAV")));
  // Falling back to the start directory must not keep the private directory from being removed.
  EXPECT_TRUE(std::filesystem::is_empty(tree.path("tmp")));
}

}  // namespace
}  // namespace dos
