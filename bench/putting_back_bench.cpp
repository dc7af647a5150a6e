// The putting-back of a 1 GiB sparse disk image that the emulator renamed on
// D: (GAME.DSK to GAME.BAK, as a backup is kept): the rename becomes a copy
// of the image, which must keep its holes. The mark: under 0.5 s, with under
// 1 MiB of new disk use.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "emulator/private_directory.h"

namespace {

constexpr std::uintmax_t kImageSize = std::uintmax_t{1} << 30;
constexpr double kMarkSeconds = 0.5;
constexpr double kMarkNewKiB = 1024;

// The games' directory (with the sparse image) and Lumo's data directory,
// made once for the run and removed at exit.
class GamesDirectory {
 public:
  GamesDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-putback-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    std::filesystem::create_directory(games());
    std::ofstream(game(), std::ios::binary) << "boot sector";
    std::filesystem::resize_file(game(), kImageSize);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  }
  ~GamesDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string games() const { return root_ + "/games"; }
  std::string game() const { return games() + "/game.dsk"; }

 private:
  std::string root_;
};

const GamesDirectory& directory() {
  static GamesDirectory d;
  return d;
}

void BM_PuttingBackARenamedSparseImage(benchmark::State& state) {
  const GamesDirectory& games = directory();
  const std::string backup = games.games() + "/game.bak";
  double slowest = 0;
  double mostNewKiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int error = 0;
    std::unique_ptr<dos::PrivateDirectory> run =
        dos::PrivateDirectory::create({games.games(), "game.dsk", "GAME"}, games.games(), error);
    if (!run || !run->addLink("GAME.DSK", games.game(), error) ||
        std::rename((run->path() + "/GAME.DSK").c_str(), (run->path() + "/GAME.BAK").c_str()) != 0) {
      state.SkipWithError("D: could not be made");
      break;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool finished = run->finish().empty();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    struct stat st;
    if (!finished || stat(backup.c_str(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) != kImageSize) {
      state.SkipWithError("the backup was not put back");
      break;
    }
    slowest = std::max(slowest, took.count());
    mostNewKiB = std::max(mostNewKiB, static_cast<double>(st.st_blocks) * 512 / 1024);
    std::filesystem::remove(backup);
    state.ResumeTiming();
  }
  state.counters["slowest_s"] = slowest;
  state.counters["new_KiB"] = mostNewKiB;
  if (slowest >= kMarkSeconds || mostNewKiB >= kMarkNewKiB) state.SkipWithError("the mark is missed");
}
BENCHMARK(BM_PuttingBackARenamedSparseImage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
