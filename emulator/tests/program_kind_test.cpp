/*
 * Builds small files with chosen contents and permission bits in a temporary tree and checks what
 * programKind says of each. Every answer is first flattened to a short string, so that one
 * comparison covers the failure code, the kind and the interpreter's path. Permission cases are
 * asked from a forked child that has given up root, and its answer comes back as an index in the
 * exit status.
 */
#include "emulator/program_kind.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "dos/tests/temp_tree.h"

namespace dos {
namespace {

using testing::TempTree;

constexpr uid_t kNobody = 65534;

// The answer for one file, as its kind, or as the reason it is no program.
std::string verdict(const std::string& path) {
  // programKind fills this in; the kind is looked at only on success, the interpreter only when
  // that is what is missing.
  ProgramFile program;
  switch (programKind(path, program)) {
    case SpawnFailure::kNone:
      return program.kind == ProgramKind::kNative ? "native" : "dos";
    case SpawnFailure::kNotFound:
      return "not found";
    case SpawnFailure::kNotARegularFile:
      return "not a regular file";
    case SpawnFailure::kCannotBeRead:
      return "cannot be read";
    case SpawnFailure::kNoExecuteBit:
      return "no execute bit";
    case SpawnFailure::kNoInterpreter:
      return "no interpreter " + program.interpreter;
    case SpawnFailure::kNotAProgram:
      return "not a program";
    // No test expects this text, so a failure code without a case of its own shows up as a
    // mismatch.
    default:
      return "other";
  }
}

// The answers that a user who is not the file's owner may give, by their
// exit status.
constexpr const char* kAnswers[] = {"not a program", "dos", "native", "cannot be read", "no execute bit"};

// The same, asked by a user who is not the file's owner: a test run as root
// reads everything.
std::string verdictAsNobody(const std::string& path) {
  if (geteuid() != 0) return verdict(path);
  // Giving up root cannot be undone, so a child does it and the test process keeps its rights.
  pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user id is dropped, setgid would be refused. Status 100 lies
    // outside kAnswers, so the parent reads it as "no answer".
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    const std::string answer = verdict(path);
    for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
      // "cannot be read" stands at index 3, so the child exits with 3 and the parent looks up
      // kAnswers[3].
      if (answer == kAnswers[i]) _exit(static_cast<int>(i));
    }
    _exit(static_cast<int>(std::size(kAnswers)));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && static_cast<std::size_t>(WEXITSTATUS(status)) < std::size(kAnswers)
             ? kAnswers[WEXITSTATUS(status)]
             : "no answer";
}

TEST(ProgramKindTest, TellsTheKindFromTheFileItself) {
  TempTree tree;
  struct Case {
    const char* name;
    std::string contents;
    mode_t mode;
    const char* expected;
  };
  // The literal is split after \x7f because a hex escape would swallow the E that follows. Among
  // the scripts, a missing execute bit is reported ahead of a missing interpreter, while MZ files
  // need no such bit.
  const Case cases[] = {
      {"elf", std::string("\x7f" "ELF\x02\x01\x01", 7), 0755, "native"},
      {"elf-no-x", std::string("\x7f" "ELF\x02\x01\x01", 7), 0644, "no execute bit"},
      {"script", "#!/bin/sh\nexit 0\n", 0755, "native"},
      {"script-no-x", "#!/bin/sh\nexit 0\n", 0644, "no execute bit"},
      {"mz", "MZ\x90\x00", 0644, "dos"},
      {"mz-x", "MZ\x90\x00", 0755, "dos"},
      {"zm", "ZM\x90\x00", 0600, "dos"},
      {"mz-only", "MZ", 0644, "dos"},
      {"empty", "", 0755, "not a program"},
      {"one-byte-m", "M", 0755, "not a program"},
      {"one-byte-hash", "#", 0755, "not a program"},
      {"elf-cut", "\x7f" "EL", 0755, "not a program"},
      {"mz-lower", "mz", 0755, "not a program"},
      {"text", "echo hello\n", 0755, "not a program"},
      {"script-no-interpreter", "#!/nonexistent/sh -e\n", 0755, "no interpreter /nonexistent/sh"},
      {"script-interpreter-under-a-file", "#! \t/bin/sh/x\n", 0755, "no interpreter /bin/sh/x"},
      {"script-interpreter-without-x", "#!/nonexistent/sh\n", 0644, "no execute bit"},
      {"script-interpreter-no-line-end", "#!/nonexistent/sh", 0755, "no interpreter /nonexistent/sh"},
      {"script-without-interpreter", "#!\n", 0755, "native"},
  };
  for (const Case& c : cases) {
    tree.file(c.name, c.contents);
    // Set by chmod, since the umask does not alter the mode it gives.
    ASSERT_EQ(chmod(tree.path(c.name).c_str(), c.mode), 0);
    EXPECT_EQ(verdict(tree.path(c.name)), c.expected) << c.name;
  }
  EXPECT_EQ(verdict(tree.path("missing.exe")), "not found");
  tree.link(tree.path("mz"), "link-to-mz");
  EXPECT_EQ(verdict(tree.path("link-to-mz")), "dos");
  tree.link(tree.path("missing.exe"), "dangling");
  EXPECT_EQ(verdict(tree.path("dangling")), "not found");
}

TEST(ProgramKindTest, WhatIsNoRegularFileIsToldByItsStatusAlone) {
  TempTree tree;
  tree.directory("korb-dos.exe");
  EXPECT_EQ(verdict(tree.path("korb-dos.exe")), "not a regular file");
  // A FIFO that nobody writes: opened, it would keep the answer waiting.
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0755), 0);
  EXPECT_EQ(verdict(tree.path("fifo")), "not a regular file");
  EXPECT_EQ(verdict("/dev/null"), "not a regular file");
}

TEST(ProgramKindTest, AFileThatCannotBeReadSaysSo) {
  TempTree tree;
  // Another user must be able to pass through the root, or the files' own modes would never be
  // what decides.
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  tree.file("dos-unreadable", "MZ\x90\x00");
  ASSERT_EQ(chmod(tree.path("dos-unreadable").c_str(), 0600), 0);
  // An ELF file that may be run but not read: what it is cannot be told.
  tree.file("elf-unreadable", std::string("\x7f" "ELF\x02\x01\x01", 7));
  ASSERT_EQ(chmod(tree.path("elf-unreadable").c_str(), 0711), 0);
  tree.file("dos-readable", "MZ\x90\x00");
  ASSERT_EQ(chmod(tree.path("dos-readable").c_str(), 0644), 0);
  tree.file("mode-000", "MZ\x90\x00");
  // This file lacks the execute bit too, yet being unreadable is the answer expected.
  ASSERT_EQ(chmod(tree.path("mode-000").c_str(), 0), 0);
  EXPECT_EQ(verdictAsNobody(tree.path("dos-unreadable")), "cannot be read");
  EXPECT_EQ(verdictAsNobody(tree.path("elf-unreadable")), "cannot be read");
  EXPECT_EQ(verdictAsNobody(tree.path("mode-000")), "cannot be read");
  // Shows that the child does reach the tree, so the refusals above come from the files' modes.
  EXPECT_EQ(verdictAsNobody(tree.path("dos-readable")), "dos");
}

}  // namespace
}  // namespace dos
