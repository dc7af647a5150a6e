#include "emulator/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/drives.h"
#include "console/memory_console.h"
#include "dos/tests/temp_tree.h"
#include "emulator/dosbox_runner.h"

namespace dos {
namespace {

using testing::DriveTest;
using Arguments = std::vector<std::string>;

// Written from a signal handler, hence the volatile `sig_atomic_t`.
volatile sig_atomic_t interruptsSeen = 0;
void countInterrupt(int) { interruptsSeen = interruptsSeen + 1; }

// Decodes two digits per byte, so "4d53" gives "MS". An empty string gives an empty string, an odd
// last digit is dropped, and `std::stoi` throws on a pair that does not start a hex number.
std::string fromHex(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return text;
}

// What the stand-in emulator was started with.
struct Seen {
  std::string directory;
  // One line of the form "int=default quit=default term=default blocked=none".
  std::string signals;
  Arguments arguments;
};

class SpawnTest : public DriveTest {
 protected:
  SpawnTest() : console(useMemoryConsole()), record(tree.path("record")) {
    tree.directory("MSX Games");
    tree.file("MSX Games/Metal Gear.rom");
    tree.link(LUMO_STAND_IN, "MSX Games/KORB-DOS.EXE");
    setenv("STAND_IN_RECORD", record.c_str(), 1);
    // The destructor clears only the record variable, so a status or action set by an earlier test
    // in this process is cleared here.
    unsetenv("STAND_IN_STATUS");
    unsetenv("STAND_IN_ACTION");
    // MSXGAM~1 is the short name of "MSX Games". Tests that give bare program names rely on this
    // being the current directory.
    EXPECT_EQ(chdir("C:\\MSXGAM~1"), 0);
  }
  ~SpawnTest() override { unsetenv("STAND_IN_RECORD"); }

  // Takes the arguments by value because argv needs writable, terminated strings that live until
  // `spawnv` returns. `name` selects the program, while the child's argv[0] comes from the list.
  int run(const char* name, Arguments arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return spawnv(P_WAIT, name, argv.data());
  }

  // The stand-in's record of its last run.
  Seen seen() const {
    std::istringstream record(tree.contents("record"));
    Seen s;
    std::string line;
    // A launch is stored as "launch N", N hex lines for the arguments, one hex line for the
    // directory and a "signals " line. An empty argument is an empty line and still counts towards
    // N.
    while (std::getline(record, line)) {
      if (line.rfind("launch ", 0) != 0) continue;
      Seen run;
      int count = std::stoi(line.substr(std::strlen("launch ")));
      for (int i = 0; i < count && std::getline(record, line); ++i) run.arguments.push_back(fromHex(line));
      if (std::getline(record, line)) run.directory = fromHex(line);
      if (std::getline(record, line) && line.rfind("signals ", 0) == 0) {
        run.signals = line.substr(std::strlen("signals "));
        // Only a launch complete to its signals line replaces the result, so the last complete one
        // wins; with none, all fields stay empty.
        s = run;
      }
    }
    return s;
  }

  MemoryConsole& console;
  std::string record;
};

TEST_F(SpawnTest, RunsTheProgramFoundByItsDosNameInTheCurrentDirectory) {
  EXPECT_EQ(run("korb-dos.exe", {"korb-dos.exe", "-diska", "C:\\MSXGAM~1\\METALG~1.ROM"}), 0);
  Seen s = seen();
  EXPECT_EQ(s.arguments, (Arguments{"korb-dos.exe", "-diska", tree.path("MSX Games/Metal Gear.rom")}));
  // Canonical form, so a symbolic link in the temporary path does not make the comparison fail.
  EXPECT_EQ(s.directory, std::filesystem::canonical(tree.path("MSX Games")).string());
  EXPECT_EQ(console.suspendCount(), 1);
}

TEST_F(SpawnTest, DosPathsArriveAsHostPathsAndEverythingElseUnchanged) {
  const std::string game = tree.path("MSX Games/Metal Gear.rom");
  struct Case {
    std::string given;
    std::string received;
  };
  // Only a drive letter, colon and backslash on the mapped drive lead to a translation; forward
  // slashes, drive-relative names and D: pass through. A path need not exist: NEW\X.ROM is kept as
  // given below the resolved folder.
  const Case cases[] = {
      {"C:\\MSXGAM~1\\METALG~1.ROM", game},
      {"c:\\msxgam~1\\metalg~1.rom", game},
      {"C:\\MSX Games\\Metal Gear.rom", game},
      {"C:\\MSXGAM~1\\NEW\\X.ROM", tree.path("MSX Games/NEW/X.ROM")},
      {"C:\\", tree.root()},
      {"D:\\X.ROM", "D:\\X.ROM"},
      {"C:/MSXGAM~1", "C:/MSXGAM~1"},
      {"C:MSXGAM~1", "C:MSXGAM~1"},
      {"METALG~1.ROM", "METALG~1.ROM"},
      {"; touch pwned", "; touch pwned"},
      {"$(touch pwned)", "$(touch pwned)"},
      {"`touch pwned`", "`touch pwned`"},
      {"'single' \"double\" \\", "'single' \"double\" \\"},
      {"*", "*"},
      {"", ""},
      {"-msx2+", "-msx2+"},
  };
  // All cases travel in one launch, so the comparison also catches an argument that was split,
  // dropped or reordered.
  Arguments given{"korb-dos.exe"};
  Arguments expected{"korb-dos.exe"};
  for (const Case& c : cases) {
    given.push_back(c.given);
    expected.push_back(c.received);
  }
  EXPECT_EQ(run("KORB-DOS.EXE", given), 0);
  EXPECT_EQ(seen().arguments, expected);
  // A shell in between would have run `touch` in the current directory and left this file.
  EXPECT_FALSE(tree.exists("MSX Games/pwned"));
}

TEST_F(SpawnTest, ReturnsTheExitStatusAndMinusOneForAChildKilledByASignal) {
  for (const char* status : {"0", "3", "255"}) {
    setenv("STAND_IN_STATUS", status, 1);
    EXPECT_EQ(run("korb-dos.exe", {"korb-dos.exe"}), std::atoi(status));
  }
  // The status variable still holds 255 from the loop, so -1 here can only come from the signal.
  setenv("STAND_IN_ACTION", "die-by-signal", 1);
  EXPECT_EQ(run("korb-dos.exe", {"korb-dos.exe"}), -1);
}

TEST_F(SpawnTest, WhatIsNotARunnableFileFailsAtOnce) {
  tree.file("MSX Games/README.TXT", "not a program");
  tree.directory("MSX Games/GAMES");
  tree.file("MSX Games/sh");
  ASSERT_EQ(chmod(tree.path("MSX Games/sh").c_str(), 0644), 0);
  // "sh" exists here without an execute bit and "ls" not at all, so a search that fell back to
  // PATH would show up as a successful start.
  for (const char* name : {"missing.exe", "README.TXT", "GAMES", "sh", "ls", "", "E:\\KORB-DOS.EXE"}) {
    EXPECT_EQ(run(name, {name}), -1) << name;
  }
  EXPECT_EQ(console.suspendCount(), 0);
  EXPECT_FALSE(tree.exists("record"));
  EXPECT_EQ(spawnv(P_WAIT + 1, "korb-dos.exe", std::vector<char*>{nullptr}.data()), -1);
  EXPECT_EQ(spawnv(P_WAIT, "korb-dos.exe", nullptr), -1);
}

TEST_F(SpawnTest, AFileTheKernelWillNotRunFailsWithMinusOne) {
  tree.file("MSX Games/GARBAGE.EXE", "\x01\x02 not an executable format");
  tree.file("MSX Games/SCRIPT.EXE", "#!/nonexistent/interpreter\n");
  for (const char* name : {"GARBAGE.EXE", "SCRIPT.EXE"}) {
    // With the execute bits set, the file's mode cannot be the reason for the failure.
    ASSERT_EQ(chmod(tree.path(std::string("MSX Games/") + name).c_str(), 0755), 0);
    EXPECT_EQ(run(name, {name}), -1) << name;
  }
}

TEST_F(SpawnTest, EachFailedStartKeepsItsReasonAndHandsNothingOver) {
  tree.file("MSX Games/README.TXT", "not a program");
  tree.directory("MSX Games/GAMES.EXE");
  tree.file("MSX Games/SCRIPT.EXE", "#!/bin/sh\n");
  ASSERT_EQ(chmod(tree.path("MSX Games/SCRIPT.EXE").c_str(), 0644), 0);
  tree.file("MSX Games/DOS.EXE", "MZ");
  tree.file("MSX Games/NOSH.EXE", "#!/nonexistent/interpreter\n");
  ASSERT_EQ(chmod(tree.path("MSX Games/NOSH.EXE").c_str(), 0755), 0);
  // Its interpreter is there, but that one's own is not: only the start
  // finds out.
  tree.file("nosh", "#!/nonexistent/interpreter\n");
  ASSERT_EQ(chmod(tree.path("nosh").c_str(), 0755), 0);
  tree.file("MSX Games/NOSH2.EXE", "#!" + tree.path("nosh") + "\n");
  ASSERT_EQ(chmod(tree.path("MSX Games/NOSH2.EXE").c_str(), 0755), 0);
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one.
  tree.file("MSX Games/BADELF.EXE", "\x7f" "ELF and nothing an ELF file holds");
  ASSERT_EQ(chmod(tree.path("MSX Games/BADELF.EXE").c_str(), 0755), 0);
  // The listing leaves a FIFO out; its exact host name still finds it.
  ASSERT_EQ(mkfifo(tree.path("MSX Games/fifo.exe").c_str(), 0755), 0);
  // Joined by single spaces, the three arguments of its case come to 120 + 1 + 6 + 1 + 24 = 152
  // characters, more than the 127 a DOS command tail can hold.
  const std::string longWord(120, 'x');
  struct Case {
    const char* name;
    Arguments arguments;
    SpawnReport report;
  };
  // `hostName` is the name as stored on disk, so "games.exe" reports GAMES.EXE, and it stays empty
  // when nothing was found. `error` carries an errno value only for kSystemRefused.
  const Case cases[] = {
      {"missing.exe", {"missing.exe"}, {SpawnFailure::kNotFound, 0, "", ""}},
      {"FIFO.EXE", {"FIFO.EXE"}, {SpawnFailure::kNotFound, 0, "", ""}},
      {"fifo.exe", {"fifo.exe"}, {SpawnFailure::kNotARegularFile, 0, "fifo.exe", ""}},
      {"README.TXT", {"README.TXT"}, {SpawnFailure::kNotAProgram, 0, "README.TXT", ""}},
      {"games.exe", {"games.exe"}, {SpawnFailure::kNotARegularFile, 0, "GAMES.EXE", ""}},
      {"SCRIPT.EXE", {"SCRIPT.EXE"}, {SpawnFailure::kNoExecuteBit, 0, "SCRIPT.EXE", ""}},
      {"NOSH.EXE", {"NOSH.EXE"}, {SpawnFailure::kNoInterpreter, 0, "NOSH.EXE", "/nonexistent/interpreter"}},
      {"DOS.EXE", {"DOS.EXE", "-diska", "C:\\MSXGAM~1\\GONE.DSK"}, {SpawnFailure::kSystemRefused, ENOENT, "DOS.EXE", ""}},
      {"DOS.EXE", {"DOS.EXE", "100%"}, {SpawnFailure::kSystemRefused, EINVAL, "DOS.EXE", ""}},
      {"DOS.EXE", {"DOS.EXE", longWord, "-msx2+", "C:\\MSXGAM~1\\METALG~1.ROM"},
       {SpawnFailure::kTailTooLong, 0, "DOS.EXE", ""}},
      // These two get as far as the hand-over.
      {"NOSH2.EXE", {"NOSH2.EXE"},
       {SpawnFailure::kNoInterpreter, 0, "NOSH2.EXE", tree.path("nosh")}},
      {"BADELF.EXE", {"BADELF.EXE"}, {SpawnFailure::kSystemRefused, ENOEXEC, "BADELF.EXE", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.name, c.arguments), -1) << c.name;
    const SpawnReport& report = lastSpawnReport();
    EXPECT_EQ(report.failure, c.report.failure) << c.name;
    EXPECT_EQ(report.error, c.report.error) << c.name;
    EXPECT_EQ(report.hostName, c.report.hostName) << c.name;
    EXPECT_EQ(report.interpreter, c.report.interpreter) << c.name;
    EXPECT_EQ(lastSpawnFailure(), report.failure) << c.name;
    EXPECT_EQ(lastSpawnError(), report.error) << c.name;
  }
  // Copied into a string, since the pointer from `getenv` may not survive the `setenv` below.
  const std::string path = std::getenv("PATH");
  // PATH now names only an empty directory, so no dosbox can be found through it.
  setenv("PATH", tree.path("MSX Games/GAMES.EXE").c_str(), 1);
  EXPECT_EQ(run("DOS.EXE", {"DOS.EXE"}), -1);
  // Where this machine has dosbox outside PATH, the report names its place.
  const std::string installed = installedDosboxDirectory();
  EXPECT_EQ(lastSpawnFailure(), installed.empty() ? SpawnFailure::kNoDosbox : SpawnFailure::kDosboxNotInPath);
  EXPECT_EQ(lastSpawnReport().dosboxDirectory, installed);
  setenv("PATH", path.c_str(), 1);
  // Only the two that the start itself refused got as far as the hand-over.
  EXPECT_EQ(console.suspendCount(), 2);
  EXPECT_EQ(run("korb-dos.exe", {"korb-dos.exe"}), 0);
  // A successful start clears the reason left by the failure before it.
  EXPECT_EQ(lastSpawnFailure(), SpawnFailure::kNone);
  EXPECT_EQ(lastSpawnError(), 0);
}

TEST_F(SpawnTest, TheChildGetsCleanSignalsAndTerminalSignalsReachOnlyIt) {
  struct sigaction counting {};
  counting.sa_handler = countInterrupt;
  sigemptyset(&counting.sa_mask);
  // A caught signal falls back to its default on exec, but an ignored one stays ignored and a
  // blocked one stays blocked. SIGTERM and SIGUSR1 therefore test what `spawnv` itself must undo
  // for the child.
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  sigemptyset(&ignoring.sa_mask);
  struct sigaction savedInt, savedQuit, savedTerm;
  sigaction(SIGINT, &counting, &savedInt);
  sigaction(SIGQUIT, &counting, &savedQuit);
  sigaction(SIGTERM, &ignoring, &savedTerm);
  sigset_t blocked, savedMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigprocmask(SIG_BLOCK, &blocked, &savedMask);
  interruptsSeen = 0;

  setenv("STAND_IN_ACTION", "interrupt-parent", 1);
  EXPECT_EQ(run("korb-dos.exe", {"korb-dos.exe"}), 0);
  EXPECT_EQ(seen().signals, "int=default quit=default term=default blocked=none");
  EXPECT_EQ(interruptsSeen, 0);

  struct sigaction nowInt, nowQuit;
  // A null new action only queries, which shows that the parent's own handlers were put back after
  // the wait.
  sigaction(SIGINT, nullptr, &nowInt);
  sigaction(SIGQUIT, nullptr, &nowQuit);
  EXPECT_EQ(nowInt.sa_handler, &countInterrupt);
  EXPECT_EQ(nowQuit.sa_handler, &countInterrupt);

  // Signal mask and handlers belong to the whole process, so later tests would inherit them if
  // they were not restored.
  sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
}

}  // namespace
}  // namespace dos
