// A temporary directory that lives as long as the fuzzing process, mapped as
// a drive so that nothing the target does can reach the rest of the host.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class FuzzTree {
 public:
  FuzzTree() {
    char pattern[] = "/tmp/lumo-fuzz-XXXXXX";
    root_ = mkdtemp(pattern);
    std::atexit([] { std::filesystem::remove_all(instance().root_); });
  }
  static FuzzTree& instance() {
    static FuzzTree tree;
    return tree;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace fuzz
