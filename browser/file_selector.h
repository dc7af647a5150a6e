// The file selector: a menu of drive rows, directory rows and file rows in
// which the user walks drives and directories and picks one file. Browsing
// moves the process's current drive and directory along.
#pragma once

#include <string>

#include "dos/drives.h"
#include "ui/menu.h"

namespace browser {

inline constexpr int kNameSize = 32;      // a row's name, NUL included
inline constexpr int kPatternsSize = 80;  // the comma-separated patterns, NUL included
inline constexpr int kPatternSize = 32;   // one pattern of the list, NUL included

// Pattern k (from 1) of a comma-separated list into out (kPatternSize bytes;
// a longer pattern is cut). Two commas in a row or a comma at the end give an
// empty pattern. False, out empty, when the list has no pattern k.
bool patternAt(const char* patterns, int k, char* out);

class FileSelector : public ui::Menu {
 public:
  // An empty initialDirectory means the current directory; reselectName may
  // be null or empty. Patterns longer than kPatternsSize - 1 are cut.
  FileSelector(const char* initialDirectory, const char* patterns, const char* reselectName);

  // While it runs, the status row shows the host path of the highlighted
  // row; afterwards it shows again what it showed before.
  int run() override;
  void draw() override;
  void home() override;
  void accept() override;

  void listDirectory(const char* directory, const char* patterns, const char* reselectName);
  // The normal form of a directory: drive letter, colon, backslash-separated
  // upper-case path ending in one backslash. Writes kPathSize bytes at most.
  static char* normalisePath(char* out, const char* path);

  // The chosen file's full path (kPathSize bytes), after a run that ended with 0.
  void copyPath(char* out) const;
  bool keepBrowsing() const { return keepBrowsing_; }
  // The name to reselect after the next listing (kNameSize bytes).
  void copyReselectName(char* out) const;

  int firstDirRow() const { return firstDirRow_; }
  int firstFileRow() const { return firstFileRow_; }
  int endRow() const { return endRow_; }

 private:
  // The host path of the highlighted row: a drive's current directory, the
  // parent directory or the entry; empty where the selection names no row.
  std::string highlightedHostPath();
  void addDriveRows();
  void addDirectoryRows(const char* listed, const char* reselectName);
  void addFileRows(const char* listed, const char* patterns);
  // Each turns path_ into the row's target. The last two give false when the
  // target would not fit in path_, and then the step is not taken.
  void enterDrive(int drive);
  bool enterDirectory(const char* name);
  bool chooseFile(const char* name);

  char path_[dos::kPathSize] = {};
  char reselectName_[kNameSize] = {};
  char patterns_[kPatternsSize] = {};
  bool keepBrowsing_ = false;
  int firstDirRow_ = 1;
  int firstFileRow_ = 1;
  int endRow_ = 1;
};

}  // namespace browser
