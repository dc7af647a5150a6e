// Listing a directory of 20,000 entries with long names, which all need DOS
// aliases, through findfirst/findnext, side by side with `ls -l` of the same
// directory in the same run. The mark: a listing takes at most half of
// ls -l's time.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "dos/directory_search.h"
#include "dos/drives.h"
#include "dos/listing.h"

extern char** environ;

namespace {

constexpr int kEntries = 20000;
constexpr int kDirectories = 200;  // among the entries
constexpr time_t kLongAgo = 946'684'800;  // 2000-01-01

// The directory, made once for every benchmark of the run and removed at exit.
class LongNameDirectory {
 public:
  LongNameDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-findfirst-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    static const char* const kWords[] = {"Metal", "Gear", "Knightmare", "Penguin", "Adventure", "Dragon",
                                         "Quest", "Space", "Manbow", "Nemesis", "Gradius", "Salamander"};
    constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
    for (int i = 0; i < kEntries; ++i) {
      std::string name = std::string(kWords[i % kWordCount]) + " " + kWords[(i / kWordCount) % kWordCount] + " (" +
                         std::to_string(i) + ") [long file name]";
      if (i < kDirectories) {
        std::filesystem::create_directory(root_ + "/" + name);
      } else {
        std::ofstream(root_ + "/" + name + (i % 2 ? ".rom" : ".dsk")) << name;
      }
    }
  }
  ~LongNameDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const LongNameDirectory& directory() {
  static LongNameDirectory d;
  return d;
}

int countEntries(const char* pattern, int attributes) {
  int count = 0;
  dos::ffblk record;
  for (int done = dos::findfirst(pattern, &record, attributes); done == 0; done = dos::findnext(&record)) {
    benchmark::DoNotOptimize(record.ff_name);
    ++count;
  }
  return count;
}

// Gives the directory a modification time long past, a different one each
// call, and ends the listing: the layer then reads the directory anew at its
// next search, and trusts what it read for the searches after it.
void markChanged() {
  static time_t second = 0;
  ++second;
  const timespec times[2] = {{kLongAgo + second, 0}, {kLongAgo + second, 0}};
  utimensat(AT_FDCWD, directory().root().c_str(), times, 0);
  dos::endListing();
}

void markChangedUntimed(benchmark::State& state) {
  state.PauseTiming();
  markChanged();
  state.ResumeTiming();
}

// A listing of the whole directory, either the first after the directory
// changed (reading it, computing its DOS names, reading every entry's size)
// or a later listing of it unchanged (the names known, the sizes read anew).
void BM_FindFirstListing(benchmark::State& state, bool changedEachTime) {
  dos::resetDrives();
  dos::mapDrive(3, directory().root());
  markChanged();
  for (auto _ : state) {
    if (changedEachTime) {
      markChangedUntimed(state);
    } else {
      dos::endListing();
    }
    if (countEntries("C:\\*", dos::FA_DIREC) != kEntries) state.SkipWithError("the listing lost entries");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK_CAPTURE(BM_FindFirstListing, first, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindFirstListing, again, false)->Unit(benchmark::kMillisecond);

// What the file selector asks for when it enters the directory: directories,
// then the two game patterns.
void BM_FindFirstSelectorListing(benchmark::State& state) {
  dos::resetDrives();
  dos::mapDrive(3, directory().root());
  for (auto _ : state) {
    markChangedUntimed(state);
    int entries = countEntries("C:\\*", dos::FA_DIREC);
    int files = countEntries("C:\\*.dsk", dos::FA_ARCH) + countEntries("C:\\*.rom", dos::FA_ARCH);
    if (entries != kEntries || files != kEntries - kDirectories) state.SkipWithError("the listing lost entries");
  }
}
BENCHMARK(BM_FindFirstSelectorListing)->Unit(benchmark::kMillisecond);

void BM_LsLong(benchmark::State& state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string root = directory().root();
  char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-l"), root.data(), nullptr};
  for (auto _ : state) {
    pid_t child;
    int status = 0;
    if (posix_spawnp(&child, "ls", &actions, nullptr, argv, environ) != 0 || waitpid(child, &status, 0) < 0 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ls -l did not run");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond);

}  // namespace
