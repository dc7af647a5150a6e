#include "browser/file_selector.h"

#include <charconv>
#include <cstring>
#include <memory>

#include "console/console.h"
#include "dos/directory_search.h"
#include "dos/dos_string.h"
#include "ui/text_block.h"

namespace browser {
namespace {

// The selector's box: 28 x 21 leaves 17 rows visible.
constexpr int kWidth = 28;
constexpr int kHeight = 21;

// Row texts: a name field, then a directory label or a right-aligned size.
constexpr int kNameField = 15;
constexpr int kSizeField = 9;
constexpr int kMaxSizeDigits = 10;  // 4294967295
constexpr int kRowSize = kNameField + kMaxSizeDigits + 1;
constexpr int kDriveRowLetter = 1;  // "[A:]"
constexpr const char* kUpDirLabel = "<UP--DIR>";
constexpr const char* kSubDirLabel = "<SUB-DIR>";

// Titles of the temporary lists that collect each group of rows; never shown.
constexpr const char* kDriveGroup = "drives";
constexpr const char* kDirectoryGroup = "directorios";
constexpr const char* kFileGroup = "archivos";

// The view starts with this many drive rows above the first directory row.
constexpr int kDriveRowsAbove = 2;

// A search text is a listed directory followed by "*" or by one pattern.
constexpr int kSearchSize = dos::kPathSize + kPatternSize;

constexpr char kSeparator = '\\';
constexpr int kRootLength = 3;  // "A:\"
constexpr char kParentName[] = "..";

// The parent entry, and every name that begins with two dots, is the parent row.
bool isParentName(const char* name) { return std::strncmp(name, kParentName, sizeof kParentName - 1) == 0; }

// Drive 1 is A.
char driveLetter(int drive) { return static_cast<char>('A' + drive - 1); }
int driveNumber(char letter) { return dos::toupper(static_cast<unsigned char>(letter)) - 'A' + 1; }

// Copies the first `length` bytes of src into dst of `size` bytes, cut to fit.
void copySpan(char* dst, std::size_t size, const char* src, std::size_t length) {
  const std::size_t kept = length < size ? length : size - 1;
  std::memcpy(dst, src, kept);
  dst[kept] = '\0';
}

void copyText(char* dst, std::size_t size, const char* src) { copySpan(dst, size, src, std::strlen(src)); }

// Appends src to the text in dst of `size` bytes only when all of it fits.
bool appendText(char* dst, std::size_t size, const char* src) {
  const std::size_t used = std::strlen(dst);
  const std::size_t length = std::strlen(src);
  if (used + length >= size) return false;
  std::memcpy(dst + used, src, length + 1);
  return true;
}

// The current directory in getcwd's form; where it does not fit, the
// current drive's root, so that a listing always has a directory to show.
void currentDirectory(char* out) {
  if (dos::getcwd(out, dos::kPathSize) != nullptr) return;
  unsigned drive = 0;
  dos::_dos_getdrive(&drive);
  out[0] = driveLetter(static_cast<int>(drive));
  out[1] = ':';
  out[2] = kSeparator;
  out[3] = '\0';
}

// Name field of a row: at most kNameField bytes of `name` in the given case,
// padded with blanks. Returns the position after the field.
char* writeNameField(char* out, const char* name, int (*changeCase)(int)) {
  int i = 0;
  for (; i < kNameField && name[i] != '\0'; ++i) out[i] = static_cast<char>(changeCase(static_cast<unsigned char>(name[i])));
  for (; i < kNameField; ++i) out[i] = ' ';
  return out + kNameField;
}

void directoryRowText(char* out, const char* name) {
  char* label = writeNameField(out, name, dos::toupper);
  std::strcpy(label, isParentName(name) ? kUpDirLabel : kSubDirLabel);
}

void fileRowText(char* out, const char* name, std::uint32_t size) {
  char* field = writeNameField(out, name, dos::tolower);
  char digits[kMaxSizeDigits];
  const auto converted = std::to_chars(digits, digits + kMaxSizeDigits, size);
  const int length = static_cast<int>(converted.ptr - digits);
  const int padding = length < kSizeField ? kSizeField - length : 0;
  std::memset(field, ' ', padding);
  std::memcpy(field + padding, digits, length);
  field[padding + length] = '\0';
}

// ff_name as a terminated text, whatever the record holds.
constexpr std::size_t kEntryNameSize = sizeof(dos::ffblk::ff_name) + 1;

void entryName(const dos::ffblk& entry, char (&out)[kEntryNameSize]) {
  copySpan(out, sizeof out, entry.ff_name, strnlen(entry.ff_name, sizeof entry.ff_name));
}

}  // namespace

bool patternAt(const char* patterns, int k, char* out) {
  out[0] = '\0';
  const char* start = patterns;
  for (int skipped = 1; skipped < k; ++skipped) {
    start = std::strchr(start, ',');
    if (start == nullptr) return false;
    ++start;
  }
  const char* end = std::strchr(start, ',');
  copySpan(out, kPatternSize, start, end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start));
  return true;
}

FileSelector::FileSelector(const char* initialDirectory, const char* patterns, const char* reselectName)
    : ui::Menu(initialDirectory != nullptr ? initialDirectory : "") {
  setSize(kWidth, kHeight);
  copyText(patterns_, sizeof patterns_, patterns != nullptr ? patterns : "");
  listDirectory(initialDirectory, patterns_, reselectName);
}

char* FileSelector::normalisePath(char* out, const char* path) {
  if (path == nullptr || std::strlen(path) < 2 || path[1] != ':') {
    currentDirectory(out);
  } else if (path[2] == kSeparator) {
    copyText(out, dos::kPathSize, path);
  } else {
    // A letter and a colon alone, or getcwd's own form: that drive's current
    // directory. The text after the colon is not used.
    const int drive = driveNumber(path[0]);
    if (drive >= 1 && drive <= dos::kDriveLetters) {
      unsigned ignored = 0;
      dos::_dos_setdrive(static_cast<unsigned>(drive), &ignored);
    }
    currentDirectory(out);
  }

  std::size_t length = 0;
  for (; out[length] != '\0'; ++length) {
    out[length] = out[length] == '/' ? kSeparator : static_cast<char>(dos::toupper(static_cast<unsigned char>(out[length])));
  }
  if (length == 0 || out[length - 1] != kSeparator) {
    // A path cut to the buffer gives up its last character for the separator.
    if (length == dos::kPathSize - 1) --length;
    out[length] = kSeparator;
    out[length + 1] = '\0';
  }
  return out;
}

void FileSelector::listDirectory(const char* directory, const char* patterns, const char* reselectName) {
  if (count() > 1) clear();
  char listed[dos::kPathSize];
  normalisePath(listed, directory);
  setText(listed);

  addDriveRows();
  addDirectoryRows(listed, reselectName);
  addFileRows(listed, patterns);

  setScroll(firstDirRow_ - 1 - kDriveRowsAbove);
  invalidate();
}

void FileSelector::addDriveRows() {
  unsigned current = 0;
  dos::_dos_getdrive(&current);
  // Drive 0 names no drive: the call changes nothing and reports the count.
  unsigned drives = 0;
  dos::_dos_setdrive(0, &drives);
  if (drives > static_cast<unsigned>(dos::kDriveLetters)) drives = dos::kDriveLetters;

  auto group = std::make_unique<ui::ItemNode>(kDriveGroup);
  for (unsigned drive = 1; drive <= drives; ++drive) {
    unsigned ignored = 0;
    dos::_dos_setdrive(drive, &ignored);
    unsigned selected = 0;
    dos::_dos_getdrive(&selected);
    if (selected != drive) continue;
    const char row[] = {'[', driveLetter(static_cast<int>(drive)), ':', ']', '\0'};
    group->append(ui::ItemString(row));
  }
  appendList(std::move(group));
  firstDirRow_ = count();

  unsigned ignored = 0;
  dos::_dos_setdrive(current, &ignored);
}

void FileSelector::addDirectoryRows(const char* listed, const char* reselectName) {
  char search[kSearchSize];
  std::strcpy(search, listed);
  std::strcat(search, "*");

  auto group = std::make_unique<ui::ItemNode>(kDirectoryGroup);
  char row[kRowSize];
  dos::ffblk entry;
  int done = dos::findfirst(search, &entry, dos::FA_DIREC);
  if (done != 0 && listed[kRootLength] != '\0') {
    // A readable subdirectory always has its dot entries. One that yields
    // nothing at all is gone or cannot be read; it still offers its parent,
    // or a drive left in it could never be left again.
    directoryRowText(row, kParentName);
    group->append(ui::ItemString(row));
  }
  for (; done == 0; done = dos::findnext(&entry)) {
    if ((entry.ff_attrib & dos::FA_DIREC) == 0) continue;
    char name[kEntryNameSize];
    entryName(entry, name);
    if (std::strcmp(name, ".") == 0) continue;
    directoryRowText(row, name);
    group->append(ui::ItemString(row));
  }
  group->sort();
  appendList(std::move(group));
  firstFileRow_ = count();

  if (reselectName != nullptr && reselectName[0] != '\0') {
    selectByPrefix(reselectName);
  } else {
    setSelection(firstDirRow_);
  }
}

void FileSelector::addFileRows(const char* listed, const char* patterns) {
  auto group = std::make_unique<ui::ItemNode>(kFileGroup);
  char pattern[kPatternSize];
  for (int k = 1; patternAt(patterns, k, pattern); ++k) {
    char search[kSearchSize];
    std::strcpy(search, listed);
    std::strcat(search, pattern);
    dos::ffblk entry;
    for (int done = dos::findfirst(search, &entry, dos::FA_ARCH); done == 0; done = dos::findnext(&entry)) {
      char name[kEntryNameSize];
      entryName(entry, name);
      char row[kRowSize];
      fileRowText(row, name, entry.ff_fsize);
      group->append(ui::ItemString(row));
    }
  }
  group->sort();
  appendList(std::move(group));
  endRow_ = count();
}

void FileSelector::accept() {
  copyText(path_, sizeof path_, text());
  const int row = selection();

  bool taken = false;
  if (row >= 1 && row < endRow_) {
    const char* rowText = nodeAt(row)->text();
    if (row < firstDirRow_) {
      enterDrive(driveNumber(rowText[kDriveRowLetter]));
      taken = true;
    } else {
      char name[kNameSize];
      copySpan(name, sizeof name, rowText, std::strcspn(rowText, " "));
      taken = row < firstFileRow_ ? enterDirectory(name) : chooseFile(name);
    }
  }
  if (!taken) {
    // A selection that names no row, or a target too long for a path: the
    // listing stays as it is and the run goes on.
    keepBrowsing_ = true;
    return;
  }

  if (keepBrowsing_) {
    listDirectory(path_, patterns_, reselectName_);
  } else {
    ui::Menu::accept();
  }
}

void FileSelector::enterDrive(int drive) {
  // The listed directory becomes its drive's current directory, so that the
  // drive is listed there when the user comes back to it.
  dos::chdir(path_);
  unsigned ignored = 0;
  dos::_dos_setdrive(static_cast<unsigned>(drive), &ignored);
  currentDirectory(path_);
  reselectName_[0] = '\0';
  keepBrowsing_ = true;
}

bool FileSelector::enterDirectory(const char* name) {
  if (isParentName(name)) {
    // The last component follows the last separator that has text after it.
    char* component = nullptr;
    for (char* at = std::strchr(path_, kSeparator); at != nullptr; at = std::strchr(at + 1, kSeparator)) {
      if (at[1] != '\0') component = at + 1;
    }
    reselectName_[0] = '\0';
    if (component != nullptr) {
      copySpan(reselectName_, sizeof reselectName_, component, std::strcspn(component, "\\"));
      *component = '\0';
    }
  } else {
    // Room is kept for the separator that the next listing appends.
    if (std::strlen(path_) + std::strlen(name) + 1 >= sizeof path_) return false;
    appendText(path_, sizeof path_, name);
    reselectName_[0] = '\0';
  }
  dos::chdir(path_);
  keepBrowsing_ = true;
  return true;
}

bool FileSelector::chooseFile(const char* name) {
  if (!appendText(path_, sizeof path_, name)) return false;
  reselectName_[0] = '\0';
  keepBrowsing_ = false;
  return true;
}

int FileSelector::run() {
  ui::TextBlock statusRow;
  statusRow.capture(1, ui::kStatusRow, dos::kScreenColumns, ui::kStatusRow);
  const int result = ui::Menu::run();
  dos::clearHostText();
  statusRow.paste(1, ui::kStatusRow);
  return result;
}

void FileSelector::draw() {
  ui::Menu::draw();
  // The 8.3 names of the rows are what the emulator's DOS sees; the status
  // row tells the user which host entry each one is. An inactive selector
  // leaves it alone, so that while the setup picker asks its questions it
  // says what is known of the chosen game.
  if (active()) ui::showStatusText(highlightedHostPath());
}

std::string FileSelector::highlightedHostPath() {
  const int row = selection();
  if (row < 1 || row >= endRow_) return {};
  const char* rowText = nodeAt(row)->text();
  if (row < firstDirRow_) return dos::currentHostDirectory(static_cast<unsigned>(driveNumber(rowText[kDriveRowLetter])));
  // The listed directory followed by the row's name; ".." names the parent.
  std::string dosPath = text();
  dosPath.append(rowText, std::strcspn(rowText, " "));
  return dos::hostPathOf(dosPath.c_str());
}

void FileSelector::home() {
  if (selection() != firstDirRow_) {
    setSelection(firstDirRow_);
    invalidate();
  } else {
    ui::Menu::home();
  }
}

void FileSelector::copyPath(char* out) const { std::strcpy(out, path_); }

void FileSelector::copyReselectName(char* out) const { std::strcpy(out, reselectName_); }

}  // namespace browser
