// A real temporary directory tree for tests of the DOS file-system view,
// removed with everything in it when the test ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/directory_search.h"
#include "dos/drives.h"

namespace dos::testing {

// An environment variable set to `value` for the object's life, as it was
// afterwards: unset again where it was unset.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

class TempTree {
 public:
  // Its name is a valid DOS name, so its DOS form is the name itself and
  // stays so while other tests add and remove their trees beside it.
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "luXXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void file(const std::string& relative, const std::string& contents = "") const {
    std::ofstream(path(relative), std::ios::binary) << contents;
  }
  void directory(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
  void link(const std::string& target, const std::string& relative) const {
    std::filesystem::create_symlink(target, path(relative));
  }
  std::string contents(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& relative) const {
    struct stat st;
    return lstat(path(relative).c_str(), &st) == 0;
  }

 private:
  std::string root_;
};

// The names a whole search yields, in the order it yields them.
inline std::vector<std::string> findAll(const std::string& pattern, int attributes) {
  std::vector<std::string> names;
  ffblk record;
  for (int done = findfirst(pattern.c_str(), &record, attributes); done == 0; done = findnext(&record)) {
    names.emplace_back(record.ff_name);
  }
  return names;
}

// Drive C: mapped to a fresh tree and made current; the process leaves the
// tree before it is removed.
class DriveTest : public ::testing::Test {
 protected:
  DriveTest() {
    resetDrives();
    mapDrive(3, tree.root());
  }
  ~DriveTest() override {
    resetDrives();
    if (::chdir("/") != 0) std::abort();
  }

  TempTree tree;
};

}  // namespace dos::testing
