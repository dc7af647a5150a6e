/*
 * Checks the DOS-style fopen, fread, fwrite and fclose against real host files: line-end
 * translation, how names are found, and above all that a save never leaves a damaged file. A save
 * normally builds a new file and renames it over the old one; it rewrites in place where a rename
 * is impossible or would lose a second name or the owner. The tests tell the two apart by inode
 * number. Cases that depend on permissions, mounts or memory limits run the save in a forked
 * child, which answers through its exit code, and the parent then inspects the disk.
 */
#include "dos/file_io.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/tests/temp_tree.h"

namespace dos {
namespace {

using testing::DriveTest;

constexpr const char* kConfig = "C:\\KORB-DOS.CFG";
// Differs from both results of fclose, 0 and EOF, so a refused open cannot be mistaken for a save
// that failed later.
constexpr int kOpenFailed = -2;

// The unqualified file calls in these helpers are those of namespace dos. They take DOS paths,
// while `tree` gives the host's view of the same files.
class FileTest : public DriveTest {
 protected:
  // Writes `text` through "wt" in one write: fclose's result, or kOpenFailed.
  static int save(const char* dosPath, const std::string& text) {
    // The result of fwrite is not looked at here because a failed write also makes fclose return
    // EOF.
    FILE* file = fopen(dosPath, "wt");
    if (file == nullptr) return kOpenFailed;
    fwrite(text.data(), 1, text.size(), file);
    return fclose(file);
  }

  static std::string load(const char* dosPath) {
    FILE* file = fopen(dosPath, "rb");
    if (file == nullptr) return "(null)";
    std::string text;
    char buffer[7];  // small, so that reads end inside and at the end of the buffer
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    fclose(file);
    return text;
  }

  // Sorted because a directory iterator gives no fixed order. It sees hidden names too, so
  // comparing the full list also proves that a save left no temporary file behind.
  std::vector<std::string> hostNames(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.path(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission
  // bits; 02750 needs that.
  static mode_t permissions(const std::string& path) { return status(path).st_mode & 07777; }

  // Follows symbolic links. If stat fails, the result stays all zeros, which shows up as inode 0
  // and size 0.
  static struct stat status(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
  }
};

// Serves as a user id and also as a group id, in setgid below and in anotherOwnGroup.
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process that, where the tests run as root, has
// given up root's right to ignore permissions; true when body returned true.
bool runUnprivileged(const std::function<bool()>& body) {
  pid_t child = fork();
  if (child == 0) {
    // The order is fixed: once setuid has given up root, the process may no longer change its
    // groups. The separate code 2 also reads as false in the parent, so a child that kept its
    // rights cannot pass.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    // _exit skips the exit handlers and the buffered output copied from the parent. An EXPECT that
    // fails in the child would not reach the parent's results, which is why the body returns a
    // bool.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal counts as false as well.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FileTest, TextModeWritesEveryLineFeedAsCarriageReturnAndLineFeed) {
  struct Case {
    std::string written;
    std::string onDisk;
  };
  std::string manyLines;
  std::string manyLinesOnDisk;
  // 3000 lines of 9 bytes are 27,000 bytes written and 30,000 on disk.
  for (int i = 0; i < 3000; ++i) {  // crosses the translation's chunks
    manyLines += "-ram 32 \n";
    manyLinesOnDisk += "-ram 32 \r\n";
  }
  // A carriage return gets no special treatment, so text that already ends in "\r\n" comes out as
  // "\r\r\n". The explicit lengths 5 and 6 are needed because the strings contain a zero byte, at
  // which a plain literal would end.
  const Case cases[] = {
      {"", ""},
      {"-msx2+  \n-ram 32  \n", "-msx2+  \r\n-ram 32  \r\n"},
      {"no line end", "no line end"},
      {"\n\n", "\r\n\r\n"},
      {"\r\n", "\r\r\n"},
      {std::string("a\0b\xff\n", 5), std::string("a\0b\xff\r\n", 6)},
      {manyLines, manyLinesOnDisk},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(save(kConfig, c.written), 0);
    EXPECT_EQ(tree.contents("KORB-DOS.CFG"), c.onDisk);
  }
  EXPECT_EQ(hostNames(), std::vector<std::string>{"KORB-DOS.CFG"});
}

TEST_F(FileTest, BinaryModeReadsBytesUnchanged) {
  // Holds a zero byte and 0x1A, the end-of-file mark of DOS text files; neither may end a binary
  // read early. The length of 17 is spelled out because of the zero byte.
  const std::string bytes("-ram\r\n2\r\n\0\x1a\xff\x80 end", 17);
  tree.file("KORB-DOS.CFG", bytes);
  EXPECT_EQ(load(kConfig), bytes);
  FILE* file = fopen(kConfig, "rb");
  ASSERT_NE(file, nullptr);
  char buffer[512];
  // 17 bytes hold four items of 4, and the odd last byte does not count as an item.
  EXPECT_EQ(fread(buffer, 4, 10, file), 4u);  // whole items only
  EXPECT_EQ(fclose(file), 0);
}

TEST_F(FileTest, ANewFileTakesTheNameAsWrittenAndAnExistingOneInAnyCaseIsUsed) {
  ASSERT_EQ(save("c:/korb-dos.cfg", "new\n"), 0);
  EXPECT_EQ(hostNames(), std::vector<std::string>{"korb-dos.cfg"});
  // The process's mask can only be read by setting it, so it is set to 0 for a moment and put
  // straight back. A new file must get the ordinary permissions, not the narrower ones a temporary
  // file often has.
  EXPECT_EQ(permissions(tree.path("korb-dos.cfg")), 0666 & ~[] {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
  }());

  // Every pass uses a fresh tree mapped as D, so exactly one spelling exists at a time. The save
  // must go into that file under its old spelling, and the count of 1 shows that no second file
  // named KORB-DOS.CFG appeared beside it.
  for (const char* existing : {"korb-dos.cfg", "Korb-Dos.Cfg", "KORB-DOS.CFG"}) {
    testing::TempTree other;
    mapDrive(4, other.root());
    other.file(existing, "old");
    ASSERT_EQ(save("D:\\KORB-DOS.CFG", "saved\n"), 0) << existing;
    EXPECT_EQ(other.contents(existing), "saved\r\n") << existing;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.root()), {}), 1) << existing;
    EXPECT_EQ(load("D:\\KORB-DOS.CFG"), "saved\r\n") << existing;
  }
}

// A group of the user's other than the one new files get, or that one where
// the user has no other.
gid_t anotherOwnGroup() {
  // Root may give a file to any group, whereas an ordinary user may choose only among the groups
  // they belong to.
  if (geteuid() == 0) return kNobody;
  // The first getgroups call only asks for the count and the second fills the list. Raising a
  // result of -1 to 0 makes a failure look like an empty list, which ends in getegid below.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  for (gid_t group : groups) {
    if (group != getegid()) return group;
  }
  return getegid();
}

TEST_F(FileTest, AFileReplacedByARenameKeepsItsModeAndGroup) {
  const gid_t group = anotherOwnGroup();
  for (mode_t mode : {0640, 0600, 0755, 0604, 02750}) {
    tree.file("KORB-DOS.CFG", "old");
    // The -1 leaves the owner as it is. chmod has to follow chown, because changing the group can
    // clear the set-group-ID bit that 02750 is there to test.
    ASSERT_EQ(chown(tree.path("KORB-DOS.CFG").c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(tree.path("KORB-DOS.CFG").c_str(), mode), 0);
    const ino_t before = status(tree.path("KORB-DOS.CFG")).st_ino;
    ASSERT_EQ(save(kConfig, "new"), 0);
    const struct stat after = status(tree.path("KORB-DOS.CFG"));
    // The old file still exists while its replacement is written, so the two cannot share an inode
    // number.
    EXPECT_NE(after.st_ino, before) << "replaced whole, not rewritten";
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "new");
    EXPECT_EQ(hostNames(), std::vector<std::string>{"KORB-DOS.CFG"});
  }
}

// Renaming over the link itself would turn it into a regular file and leave real/config.txt with
// the old text. The new file has to replace the link's target, and nothing extra may remain in
// that directory.
TEST_F(FileTest, ThroughASymbolicLinkTheFileItPointsToIsReplaced) {
  tree.directory("real");
  tree.file("real/config.txt", "old");
  tree.link("real/config.txt", "KORB-DOS.CFG");
  ASSERT_EQ(save(kConfig, "new\n"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("KORB-DOS.CFG")));
  EXPECT_EQ(tree.contents("real/config.txt"), "new\r\n");
  EXPECT_EQ(hostNames("real"), std::vector<std::string>{"config.txt"});
}

TEST_F(FileTest, AFileWithTheLongestHostNameCanBeReplaced) {
  // 255 bytes is the longest name common Linux file systems take, so a temporary name made by
  // adding to this one could not be created.
  const std::string name(255, 'y');
  tree.file(name, "old");
  ASSERT_EQ(save("C:\\YYYYYY~1", "new"), 0);
  EXPECT_EQ(tree.contents(name), "new");
  EXPECT_EQ(hostNames(), std::vector<std::string>{name});
}

TEST_F(FileTest, AWriteFailingPartWayLeavesTheOldFileByteForByte) {
  const std::string old = "-ram 32 \r\n-msx2+  \r\n";
  struct Case {
    std::size_t failAfter;
    std::string written;
  };
  // The limits stop the save before the first byte, inside the first line, and far beyond the old
  // length. In the last case 20,000 line feeds become 40,000 bytes and 5000 of them get out,
  // against 20 bytes in the old file, so a rewrite in place must also cut the file back to its old
  // size.
  const Case cases[] = {
      {0, "x\n"},
      {3, "-ram 16 \n"},
      {5000, std::string(20000, '\n')},
  };
  // Replaced by a rename, and rewritten in place, which a second name forces.
  for (bool secondName : {false, true}) {
    for (const Case& c : cases) {
      // Removes the second name left by the previous pass; create_hard_link fails if the name is
      // already taken.
      std::filesystem::remove_all(tree.path("OTHER"));
      tree.file("KORB-DOS.CFG", old);
      if (secondName) std::filesystem::create_hard_link(tree.path("KORB-DOS.CFG"), tree.path("OTHER"));
      FILE* file = fopen(kConfig, "wt");
      ASSERT_NE(file, nullptr);
      // Armed after fopen, so it is the writing that fails and not the opening.
      detail::failWritesAfter(c.failAfter);
      EXPECT_LT(fwrite(c.written.data(), 1, c.written.size(), file), c.written.size());
      EXPECT_EQ(fwrite("more", 1, 4, file), 0u);  // nothing more after a failure
      EXPECT_EQ(fclose(file), EOF);
      EXPECT_EQ(tree.contents("KORB-DOS.CFG"), old) << c.failAfter << " " << secondName;
      if (secondName) {
        EXPECT_EQ(tree.contents("OTHER"), old) << c.failAfter;
      }
      // One name more than expected would be a temporary file that the failed save did not clean
      // up.
      EXPECT_EQ(hostNames().size(), secondName ? 2u : 1u) << c.failAfter << " " << secondName;
    }
  }
  // The failure is spent: the next save goes through.
  ASSERT_EQ(save(kConfig, "x\n"), 0);
  // The last pass ran with a second name, so KORB-DOS.CFG and OTHER are still one file and the
  // save shows in both.
  EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "x\r\n");
  EXPECT_EQ(tree.contents("OTHER"), "x\r\n");
}

TEST_F(FileTest, AWritableFileInAReadOnlyDirectoryIsWrittenInPlace) {
  const std::string old = "-ram 32 \r\n-msx2+  \r\n";
  tree.directory("LOCKED");
  tree.file("LOCKED/KORB-DOS.CFG", old);
  tree.file("LOCKED/real.cfg", old);
  tree.link("LOCKED/real.cfg", "KORB-DOS.CFG");
  for (const char* name : {"LOCKED/KORB-DOS.CFG", "LOCKED/real.cfg"}) {
    ASSERT_EQ(chmod(tree.path(name).c_str(), 0666), 0);
  }
  // With mode 0555 no name can be added or replaced in LOCKED, which rules out the rename, while
  // the files inside stay writable through their own 0666. The 0755 on the root lets the
  // unprivileged user pass through it.
  ASSERT_EQ(chmod(tree.path("LOCKED").c_str(), 0555), 0);
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  struct Case {
    const char* dosPath;
    const char* hostFile;
  };
  const Case cases[] = {
      {"C:\\LOCKED\\KORB-DOS.CFG", "LOCKED/KORB-DOS.CFG"},
      {kConfig, "LOCKED/real.cfg"},  // a link in a writable directory to a file in this one
  };
  for (const Case& c : cases) {
    const struct stat before = status(tree.path(c.hostFile));
    EXPECT_TRUE(runUnprivileged([&c] { return save(c.dosPath, "-ram 16 \n") == 0; })) << c.dosPath;
    EXPECT_EQ(tree.contents(c.hostFile), "-ram 16 \r\n") << c.dosPath;
    // An unchanged inode proves that the existing file was written over.
    EXPECT_EQ(status(tree.path(c.hostFile)).st_ino, before.st_ino) << c.dosPath;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("KORB-DOS.CFG")));
  EXPECT_EQ(hostNames("LOCKED"), (std::vector<std::string>{"KORB-DOS.CFG", "real.cfg"}));

  // What cannot be read back first could not be put back on a failure: it is not written.
  ASSERT_EQ(chmod(tree.path("LOCKED/KORB-DOS.CFG").c_str(), 0222), 0);
  EXPECT_TRUE(runUnprivileged([] { return save("C:\\LOCKED\\KORB-DOS.CFG", "x\n") == kOpenFailed; }));
  ASSERT_EQ(chmod(tree.path("LOCKED/KORB-DOS.CFG").c_str(), 0644), 0);
  EXPECT_EQ(tree.contents("LOCKED/KORB-DOS.CFG"), "-ram 16 \r\n");
  ASSERT_EQ(chmod(tree.path("LOCKED").c_str(), 0755), 0);  // so that the tree can be removed
}

// Replacing by rename would part the two names: KORB-DOS.CFG would lead to the new file and
// saved/korb-dos.cfg to the old one. A link count that is still 2 shows that they remain one file.
TEST_F(FileTest, AFileWithASecondNameIsWrittenInPlaceForBoth) {
  tree.directory("saved");
  tree.file("saved/korb-dos.cfg", "-ram 32 \r\n-msx2+  \r\n");
  std::filesystem::create_hard_link(tree.path("saved/korb-dos.cfg"), tree.path("KORB-DOS.CFG"));
  ASSERT_EQ(save(kConfig, "-ram 16 \n"), 0);
  EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "-ram 16 \r\n");
  EXPECT_EQ(tree.contents("saved/korb-dos.cfg"), "-ram 16 \r\n");
  EXPECT_EQ(status(tree.path("KORB-DOS.CFG")).st_nlink, 2u);
  EXPECT_EQ(hostNames(), (std::vector<std::string>{"KORB-DOS.CFG", "saved"}));
}

TEST_F(FileTest, AFileOfAnotherOwnerIsWrittenInPlaceAndKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  tree.file("KORB-DOS.CFG", "-ram 32 \r\n-msx2+  \r\n");
  // The file and its directory are open to everyone, so a rename would be permitted. It would
  // leave a file owned by the process that saved, though, since an unprivileged process cannot
  // give a file to another user.
  ASSERT_EQ(chmod(tree.path("KORB-DOS.CFG").c_str(), 0666), 0);
  ASSERT_EQ(chmod(tree.root().c_str(), 0777), 0);
  const struct stat before = status(tree.path("KORB-DOS.CFG"));
  EXPECT_TRUE(runUnprivileged([] { return save(kConfig, "-ram 16 \n") == 0; }));
  const struct stat after = status(tree.path("KORB-DOS.CFG"));
  EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "-ram 16 \r\n");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(hostNames(), std::vector<std::string>{"KORB-DOS.CFG"});
}

// A file mounted over its name from the same file system looks replaceable,
// but a rename over it fails with EBUSY: the save goes into the mounted file.
TEST_F(FileTest, AFileMountedOverTheNameIsWrittenInPlace) {
  tree.file("KORB-DOS.CFG", "-ram 32 \r\n");
  tree.directory("saved");
  tree.file("saved/korb-dos.cfg", "-ram 64 \r\n");
  const std::string config = tree.path("KORB-DOS.CFG");
  const std::string saved = tree.path("saved/korb-dos.cfg");
  // Lies apart from the 0 and 1 that report the save, so the parent can skip where mounting is not
  // allowed instead of failing.
  constexpr int kNoMount = 77;
  pid_t child = fork();
  if (child == 0) {
    // In a mount namespace of the child's own, which goes with it.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(saved.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      _exit(kNoMount);
    }
    _exit(save(kConfig, "-ram 16 \n") == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no mount namespace to be had here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent does not see the child's mount. Its KORB-DOS.CFG is the covered file underneath and
  // must be unchanged, while the saved text is found in the file that was mounted over it.
  EXPECT_EQ(tree.contents("saved/korb-dos.cfg"), "-ram 16 \r\n");
  EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "-ram 32 \r\n");
  EXPECT_EQ(hostNames(), (std::vector<std::string>{"KORB-DOS.CFG", "saved"}));
}

TEST_F(FileTest, AReadOnlyFileIsNotReplaced) {
  tree.file("KORB-DOS.CFG", "old");
  ASSERT_EQ(chmod(tree.path("KORB-DOS.CFG").c_str(), 0444), 0);
  // The open directory would permit a rename over the file, so the refusal has to come from the
  // file's own mode.
  ASSERT_EQ(chmod(tree.root().c_str(), 0777), 0);
  EXPECT_TRUE(runUnprivileged([] { return save(kConfig, "new") == kOpenFailed; }));
  EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "old");
}

// Read-only is the owner's word, whoever runs the program: root, whom
// the permissions let write anything, and another user whom the mode lets
// write.
TEST_F(FileTest, AFileItsOwnerMayNotWriteIsLeftAloneByAnyone) {
  // 0444 lets nobody write, but 0466 lets the group and others write and denies just the owner.
  // The owner's missing write bit decides in both, so even the user whom 0466 admits is refused.
  for (mode_t mode : {0444, 0466}) {
    tree.file("KORB-DOS.CFG", "old");
    ASSERT_EQ(chmod(tree.path("KORB-DOS.CFG").c_str(), mode), 0);
    ASSERT_EQ(chmod(tree.root().c_str(), 0777), 0);
    EXPECT_EQ(save(kConfig, "new"), kOpenFailed) << std::oct << mode;
    EXPECT_TRUE(runUnprivileged([] { return save(kConfig, "new") == kOpenFailed; })) << std::oct << mode;
    EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "old") << std::oct << mode;
    EXPECT_EQ(permissions(tree.path("KORB-DOS.CFG")), mode);
    // Makes the file writable again so that the next pass can refill it when the tests do not run
    // as root.
    ASSERT_EQ(chmod(tree.path("KORB-DOS.CFG").c_str(), 0644), 0);
  }
}

// A file of a second name goes the way of a rewrite in place, which keeps no
// more of it than the bytes it writes over, however large it is: under an
// address space far smaller than the file, a save goes through, and a failed
// one puts back the start and leaves the rest as it was.
TEST_F(FileTest, AFileFarLargerThanMemoryIsRewrittenInPlace) {
  // The file is 3 GiB and the address space 2 GiB, so a save that read or mapped the whole old
  // file at once could not succeed.
  constexpr off_t kLarge = off_t{3} << 30;
  constexpr rlim_t kAddressSpace = rlim_t{2} << 30;
  constexpr int kNoRoomToLimit = 77;
  const std::string start = "-ram 32 \r\n-msx2+  \r\n";
  const std::string end = "the end";
  tree.file("KORB-DOS.CFG", start);
  std::filesystem::create_hard_link(tree.path("KORB-DOS.CFG"), tree.path("OTHER"));
  // Runs the body in a child because the lowered limit could not be raised again afterwards
  // without privilege. Returns the child's exit code: 0 when the body returned true, 1 when it
  // returned false or threw, kNoRoomToLimit when the limit could not be tried, and -1 when a
  // signal ended the child.
  auto underTheLimit = [&](const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0) {
      // A sanitizer holds more address space than the limit from its start.
      std::ifstream own("/proc/self/status");
      std::string line;
      // Reads on to the VmSize line, which gives the address space in use in kB, hence the factor
      // 1024. More than half the limit, 1 GiB, already in use means too little room for a fair
      // trial.
      while (std::getline(own, line) && line.rfind("VmSize:", 0) != 0) {
      }
      if (std::stoull(line.substr(std::strlen("VmSize:"))) * 1024 > kAddressSpace / 2) _exit(kNoRoomToLimit);
      const rlimit limit{kAddressSpace, kAddressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoRoomToLimit);
      // Running out of memory ends the child here, not in the tests after.
      bool done = false;
      try {
        done = body();
      } catch (...) {
      }
      _exit(done ? 0 : 1);
    }
    int ended = 0;
    waitpid(child, &ended, 0);
    return WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  };
  const int fd = open(tree.path("KORB-DOS.CFG").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Writes the 7 bytes of `end` just below 3 GiB, which extends the file to exactly that size and
  // leaves a hole that takes no disk space.
  const bool large = pwrite(fd, end.data(), end.size(), kLarge - static_cast<off_t>(end.size())) ==
                     static_cast<ssize_t>(end.size());
  close(fd);
  if (!large) GTEST_SKIP() << "no room for a large sparse file here";
  ASSERT_EQ(status(tree.path("KORB-DOS.CFG")).st_size, kLarge);
  // Both readers go through OTHER, the second name, so they also confirm that the two names still
  // share one file.
  auto tail = [&] {
    std::ifstream file(tree.path("OTHER"), std::ios::binary);
    file.seekg(kLarge - static_cast<off_t>(end.size()));
    std::string bytes(end.size(), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };
  auto head = [&](std::size_t length) {
    std::ifstream file(tree.path("OTHER"), std::ios::binary);
    std::string bytes(length, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
  };

  int failed = underTheLimit([] {
    FILE* file = fopen(kConfig, "wt");
    if (file == nullptr) return false;
    // Set in the child, so a limit left over goes away with it. Of the 10 translated bytes 5 get
    // out, and the start of the file then has to be put back.
    detail::failWritesAfter(5);
    fwrite("-ram 16 \n", 1, 9, file);
    return fclose(file) == EOF;
  });
  if (failed == kNoRoomToLimit) GTEST_SKIP() << "this process holds more address space than the limit";
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(status(tree.path("OTHER")).st_size, kLarge);
  EXPECT_EQ(head(start.size()), start);
  EXPECT_EQ(tail(), end);

  // After a successful save the 3 GiB are gone: the file must be cut down to the 10 bytes written.
  EXPECT_EQ(underTheLimit([] { return save(kConfig, "-ram 16 \n") == 0; }), 0);
  EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "-ram 16 \r\n");
  EXPECT_EQ(tree.contents("OTHER"), "-ram 16 \r\n");
  EXPECT_EQ(status(tree.path("OTHER")).st_nlink, 2u);
}

TEST_F(FileTest, WhatCannotBeOpenedGivesNull) {
  tree.directory("GAMES");
  tree.file("KORB-DOS.CFG", "old");
  struct Case {
    const char* path;
    const char* mode;
  };
  // "rb" and "wt" are the modes that open; "r", "w", "wb" and "rt" are refused even for a file
  // that exists. The remaining cases name something missing, a directory, an unmapped drive, or a
  // file used as a directory.
  const Case cases[] = {
      {kConfig, "r"},          {kConfig, "w"},        {kConfig, "wb"},          {kConfig, "rt"},
      {"C:\\MISSING", "rb"},   {"C:\\GAMES", "rb"},   {"C:\\GAMES", "wt"},      {"C:\\", "wt"},
      {"C:\\NOPE\\X", "wt"},   {"C:\\NOPE\\", "wt"},  {"C:\\GAMES\\..", "wt"},  {"E:\\X", "wt"},
      {"C:\\KORB-DOS.CFG\\X", "wt"},
  };
  for (const Case& c : cases) EXPECT_EQ(fopen(c.path, c.mode), nullptr) << c.path << " " << c.mode;
  // A refused open must neither create a file nor empty an existing one, as an ordinary "w" open
  // would.
  EXPECT_EQ(hostNames(), (std::vector<std::string>{"GAMES", "KORB-DOS.CFG"}));
  EXPECT_EQ(tree.contents("KORB-DOS.CFG"), "old");

  FILE* reading = fopen(kConfig, "rb");
  char buffer[4];
  // Using a file in the wrong direction transfers nothing but does not count as a write failure:
  // fclose still returns 0, here and for the reverse case below.
  EXPECT_EQ(fwrite("x", 1, 1, reading), 0u);
  EXPECT_EQ(fclose(reading), 0);
  FILE* writing = fopen(kConfig, "wt");
  EXPECT_EQ(fread(buffer, 1, sizeof buffer, writing), 0u);
  EXPECT_EQ(fclose(writing), 0);
  EXPECT_EQ(fclose(nullptr), EOF);
}

}  // namespace
}  // namespace dos
