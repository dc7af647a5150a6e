// The item lists and menus with directory-sized lists: appending, sorting
// and type-ahead over 20,000 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "ui/item_list.h"
#include "ui/menu.h"

namespace {

constexpr int kRows = 20'000;

// File names as a directory would list them, in no particular order.
const std::vector<std::string>& fileNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    char name[16];
    for (int i = 0; i < kRows; ++i) {
      std::snprintf(name, sizeof name, i % 2 ? "GAME%05d.ROM" : "game%05d.dsk", i);
      out.emplace_back(name);
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
  }();
  return names;
}

void fill(ui::ItemNode& list) {
  for (const std::string& name : fileNames()) list.append(ui::ItemString(name.c_str()));
}

void appendRows(benchmark::State& state) {
  for (auto _ : state) {
    ui::ItemNode list("A:\\GAMES\\");
    fill(list);
    benchmark::DoNotOptimize(list.next());
  }
}
BENCHMARK(appendRows)->Unit(benchmark::kMillisecond);

void sortRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ui::ItemNode list("A:\\GAMES\\");
    fill(list);
    state.ResumeTiming();
    list.sort();
    benchmark::DoNotOptimize(list.next());
  }
}
BENCHMARK(sortRows)->Unit(benchmark::kMillisecond);

// A run of the menu in which the user types the name of a row near the end
// of the list, takes it back with Backspace and leaves: every key searches
// the rows and redraws the menu.
void typeAhead(benchmark::State& state) {
  ui::Menu menu("A:\\GAMES\\");
  fill(menu);
  menu.sort();
  dos::MemoryConsole& screen = dos::useMemoryConsole();
  for (auto _ : state) {
    menu.setSelection(1);
    screen.pushText("game19998.d\b\b\b\b\b\b\b\b\b\b\b");
    screen.pushKeys({dos::kKeyEsc});
    menu.run();
    benchmark::DoNotOptimize(menu.selection());
  }
}
BENCHMARK(typeAhead)->Unit(benchmark::kMillisecond);

}  // namespace
