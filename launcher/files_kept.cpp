#include "launcher/files_kept.h"

#include <algorithm>
#include <memory>

#include "console/host_text.h"
#include "emulator/openmsx_runner.h"
#include "emulator/private_directory.h"

namespace launcher {
namespace {

constexpr const char* kTitle = "FILES KEPT";

// The widest box whose left edge and shadow both stay on the screen is 77
// columns; its rows show 73 characters.
constexpr std::size_t kLongestLine = 73;
// A file's row: its DOS name in a column this wide, a blank, its host path.
constexpr std::size_t kDosNameColumn = 12;

}  // namespace

FilesKeptWindow::FilesKeptWindow(const std::string& directory, const std::vector<dos::KeptFile>& files)
    : FilesKeptWindow("What the emulator wrote could not all be put back;", "it is kept in", directory, files) {}

FilesKeptWindow::FilesKeptWindow(const char* what, const char* where, const std::string& path,
                                 const std::vector<dos::KeptFile>& files)
    : ui::Window(kTitle) {
  append(ui::ItemString(what));
  append(ui::ItemString(where));
  append(ui::ItemString(dos::hostTextCells(path, kLongestLine).c_str()));
  for (const dos::KeptFile& file : files) {
    std::string row = dos::hostTextCells(file.dosName, kLongestLine - 1);
    row.resize(std::max(row.size(), kDosNameColumn), ' ');
    row += ' ';
    row += dos::hostTextCells(file.hostPath, kLongestLine - row.size());
    append(ui::ItemString(row.c_str()));
  }
  autoSize();
}

std::unique_ptr<FilesKeptWindow> FilesKeptWindow::forOpenmsxSettings(const std::string& settings) {
  return std::unique_ptr<FilesKeptWindow>(
      new FilesKeptWindow("openMSX's settings could not be written back;", "they are kept in", settings, {}));
}

int reportKeptFiles(const dos::ScreenCells& desktop) {
  // A native emulator's run keeps nothing and leaves the last DOS run's
  // answer standing; that was shown after its own run.
  if (const std::string& settings = dos::lastKeptOpenmsxSettings(); !settings.empty()) {
    dos::puttext(1, 1, dos::kScreenColumns, dos::kScreenRows, desktop.data());
    return FilesKeptWindow::forOpenmsxSettings(settings)->run();
  }
  static std::string reported;
  const std::string& kept = dos::lastKeptDirectory();
  if (kept.empty() || kept == reported) return ui::kResultBack;
  reported = kept;
  dos::puttext(1, 1, dos::kScreenColumns, dos::kScreenRows, desktop.data());
  auto window = std::make_unique<FilesKeptWindow>(kept, dos::lastKeptFiles());
  return window->run();
}

}  // namespace launcher
