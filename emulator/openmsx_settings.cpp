/*
 * Gives openMSX a private copy of the user's settings and afterwards carries what the run changed
 * back into the user's file. `make` reads the user's file, else the system's, keeps it as a tree
 * and writes its bytes into a temporary directory; `mergeBack`, meant for after the run, compares
 * the copy with that tree and applies the differences to the user's file as it is by then.
 * Documents pass through expat into XmlElement trees, and writeElement turns a tree back into
 * text. The destructor removes the copy without merging it, so `mergeBack` has to come first.
 */
#include "emulator/openmsx_settings.h"

#include <expat.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dos/drives.h"
#include "emulator/private_directory.h"

namespace dos {
namespace {

constexpr std::string_view kEmptyDocument = "<!DOCTYPE settings SYSTEM 'settings.dtd'><settings/>\n";
constexpr std::string_view kDoctype = "<!DOCTYPE settings SYSTEM 'settings.dtd'>\n";
constexpr std::string_view kDirectoryTemplate = "lumo-openmsx-XXXXXX";
constexpr std::string_view kCopyName = "settings.xml";
constexpr std::string_view kKeptName = "settings-lumo.xml";
// openMSX keeps its settings in a <settings> element inside the document's
// own, beside the <bindings>.
constexpr std::string_view kSettingsElement = "settings";
constexpr std::string_view kSettingElement = "setting";
constexpr std::string_view kBindingsElement = "bindings";
constexpr std::string_view kIdAttribute = "id";
constexpr int kIndent = 2;
// openMSX's settings and machine files are a few kilobytes.
constexpr off_t kLargestFile = 16 << 20;

// One pass of expat over a document, building its elements as they open.
class XmlReader {
 public:
  XmlReader() : parser_(XML_ParserCreate(nullptr)) {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlReader::startElement, &XmlReader::endElement);
    XML_SetCharacterDataHandler(parser_, &XmlReader::characterData);
    XML_SetEntityDeclHandler(parser_, &XmlReader::entityDeclaration);
  }
  ~XmlReader() { XML_ParserFree(parser_); }
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // `root` is assigned only on success, so a failed parse leaves the caller's tree as it was.
  bool parse(std::string_view bytes, XmlElement& root, std::string& error) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
      error = "the file is too large";
      return false;
    }
    if (XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK ||
        entities_) {
      // Stopping the parser also makes XML_Parse fail, so the entity case is asked first; expat's
      // own text would only say that parsing was aborted.
      error = entities_ ? std::string("it declares entities")
                        : std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " in line " +
                              std::to_string(XML_GetCurrentLineNumber(parser_));
      return false;
    }
    root = std::move(root_);
    return true;
  }

 private:
  static void startElement(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto* reader = static_cast<XmlReader*>(self);
    XmlElement element;
    element.name = name;
    // expat gives names and values in turn, ended by a null pointer, hence the step of two.
    for (int i = 0; attributes[i] != nullptr; i += 2) element.attributes.emplace_back(attributes[i], attributes[i + 1]);
    if (reader->open_.empty()) {
      reader->root_ = std::move(element);
      reader->open_.push_back(&reader->root_);
    } else {
      XmlElement* parent = reader->open_.back();
      // Growing this vector may move the elements in it. The parent is the innermost open element
      // here, so its earlier children are closed and `open_` holds no pointer to them.
      parent->children.push_back(std::move(element));
      reader->open_.push_back(&parent->children.back());
    }
  }
  // Text between child elements is layout; a leaf keeps its text whole.
  static void endElement(void* self, const XML_Char*) {
    auto* reader = static_cast<XmlReader*>(self);
    XmlElement* element = reader->open_.back();
    if (!element->children.empty()) element->text.clear();
    reader->open_.pop_back();
  }
  static void characterData(void* self, const XML_Char* text, int length) {
    auto* reader = static_cast<XmlReader*>(self);
    if (!reader->open_.empty()) reader->open_.back()->text.append(text, static_cast<std::size_t>(length));
  }
  // The first entity declaration ends the parse, so no document can swell through entities of its
  // own. The predefined ones, such as &amp;, need no declaration and still work.
  static void entityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* reader = static_cast<XmlReader*>(self);
    reader->entities_ = true;
    XML_StopParser(reader->parser_, XML_FALSE);
  }

  XML_Parser parser_;
  XmlElement root_;
  // The elements open, innermost last; a child is added to its parent only
  // once its own children are, so no pointer here moves.
  std::vector<XmlElement*> open_;
  bool entities_ = false;
};

// The bytes of the file at `path`; false, with the errno in `error`, where
// it cannot be read or is larger than any settings file openMSX writes
// (EFBIG), which is never read into memory.
bool readFile(const std::string& path, std::string& bytes, int& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat st;
  // Checked before the first read, so that an oversized file costs no memory.
  if (fstat(fd, &st) == 0 && st.st_size > kLargestFile) {
    close(fd);
    error = EFBIG;
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved before the close, which may change errno.
      error = errno;
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

// A write may take fewer bytes than asked, so the rest is offered again. A write of 0 bytes counts
// as a failure, or the loop could go on for ever.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes `bytes` into a new file in `directory`, then puts it in the place
// of `path` in one step: the old file stays whole until then.
bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  // In the directory of `path`, because a rename cannot cross file systems.
  std::string temporary = hostParentOf(path) + "/.lumo-settings-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // fchmod sets the mode whatever the umask is. The fsync comes before the rename, so that the
  // name does not pass to a file whose bytes have not reached the disk.
  bool written = fchmod(fd, mode) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
  // close stands first, so that the descriptor is closed after a failed write too.
  written = close(fd) == 0 && written;
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

// Quotes matter only inside an attribute: a"b<c becomes a&quot;b&lt;c there and a"b&lt;c as text.
std::string escaped(std::string_view text, bool attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
  return out;
}

// Writes the element and, by recursion, its children, each level two spaces further in: a setting
// at depth 2 starts after four spaces. The text of an element with children is not written;
// endElement has cleared it for a parsed tree.
void writeElement(const XmlElement& element, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth * kIndent), ' ');
  out += "<" + element.name;
  for (const auto& [name, value] : element.attributes) out += " " + name + "=\"" + escaped(value, true) + "\"";
  if (element.children.empty() && element.text.empty()) {
    out += "/>\n";
    return;
  }
  out += ">";
  if (element.children.empty()) {
    // No line break or indent is put around a leaf's text, since it would be read back as part of
    // the value.
    out += escaped(element.text, false);
  } else {
    out += "\n";
    for (const XmlElement& child : element.children) writeElement(child, depth + 1, out);
    out.append(static_cast<std::size_t>(depth * kIndent), ' ');
  }
  out += "</" + element.name + ">\n";
}

const XmlElement* settingsOf(const XmlElement& document) { return document.child(kSettingsElement); }

// Unlike the const form, which returns null, this one adds the element where it is missing. The
// reference holds until the document's children change.
XmlElement& settingsOf(XmlElement& document) {
  for (XmlElement& child : document.children) {
    if (child.name == kSettingsElement) return child;
  }
  document.children.push_back(XmlElement{std::string(kSettingsElement), {}, {}, {}});
  return document.children.back();
}

// Takes null, so the result of settingsOf can be passed on unchecked. Where an id occurs twice,
// the first one counts.
const XmlElement* findSetting(const XmlElement* settings, std::string_view id) {
  if (settings == nullptr) return nullptr;
  for (const XmlElement& child : settings->children) {
    const std::string* childId = child.attribute(kIdAttribute);
    if (child.name == kSettingElement && childId != nullptr && *childId == id) return &child;
  }
  return nullptr;
}

// The ids of the settings in a document, each once.
std::set<std::string> settingIds(const XmlElement& document) {
  std::set<std::string> ids;
  if (const XmlElement* settings = settingsOf(document)) {
    for (const XmlElement& child : settings->children) {
      const std::string* id = child.attribute(kIdAttribute);
      if (child.name == kSettingElement && id != nullptr) ids.insert(*id);
    }
  }
  return ids;
}

// Replaces, adds or, where `setting` is null, removes the setting `id`. `setting` should point
// into another document than the one changed, as adding the settings element may move this one's
// elements.
void setSetting(XmlElement& document, const std::string& id, const XmlElement* setting) {
  XmlElement& settings = settingsOf(document);
  auto& children = settings.children;
  auto found = std::find_if(children.begin(), children.end(), [&](const XmlElement& child) {
    const std::string* childId = child.attribute(kIdAttribute);
    return child.name == kSettingElement && childId != nullptr && *childId == id;
  });
  if (setting == nullptr) {
    if (found != children.end()) children.erase(found);
  } else if (found != children.end()) {
    *found = *setting;
  } else {
    children.push_back(*setting);
  }
}

// The bindings are replaced, added or, for null, removed as one element; single keys are not
// merged.
void setBindings(XmlElement& document, const XmlElement* bindings) {
  auto& children = document.children;
  auto found = std::find_if(children.begin(), children.end(),
                            [](const XmlElement& child) { return child.name == kBindingsElement; });
  if (bindings == nullptr) {
    if (found != children.end()) children.erase(found);
  } else if (found != children.end()) {
    *found = *bindings;
  } else {
    children.push_back(*bindings);
  }
}

// Two missing elements are equal, and a missing one differs from any that is there, so an added or
// removed setting counts as a change.
bool equal(const XmlElement* a, const XmlElement* b) {
  return a == nullptr || b == nullptr ? a == b : *a == *b;
}

// Removes the copies that runs which were killed left in `parent`: this
// user's directories of copies, not locked. What one holds besides the copy
// (the settings a run kept there) stays, and so does its directory.
void removeLeftCopies(const std::string& parent) {
  DIR* listing = opendir(parent.c_str());
  if (listing == nullptr) return;
  // The capital X ends the fixed part: the prefix is the 13 characters "lumo-openmsx-", and a
  // matching name has 19. The x in "openmsx" is a small one and does not match.
  const std::string_view prefix = kDirectoryTemplate.substr(0, kDirectoryTemplate.find('X'));
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != kDirectoryTemplate.size()) continue;
    const std::string directory = parent + "/" + std::string(name);
    struct stat st;
    // lstat, and O_NOFOLLOW below, keep a symbolic link of such a name from leading elsewhere.
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    int lock = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) continue;
    // A run still going holds this lock, so its directory is passed over; LOCK_NB keeps this
    // launch from waiting for it.
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(lock, std::string(kCopyName).c_str(), 0);
      // rmdir takes only an empty directory, and so leaves one in which settings were kept.
      rmdir(directory.c_str());
    }
    close(lock);
  }
  closedir(listing);
}

}  // namespace

// Gives the first child of that name, as a pointer into this element that does not outlast a
// change of its children.
const XmlElement* XmlElement::child(std::string_view childName) const {
  for (const XmlElement& element : children) {
    if (element.name == childName) return &element;
  }
  return nullptr;
}

const std::string* XmlElement::attribute(std::string_view attributeName) const {
  for (const auto& [name, value] : attributes) {
    if (name == attributeName) return &value;
  }
  return nullptr;
}

bool parseXml(std::string_view bytes, XmlElement& root, std::string& error) {
  XmlReader reader;
  return reader.parse(bytes, root, error);
}

bool readXmlFile(const std::string& path, XmlElement& root, std::string& error) {
  std::string bytes;
  int failure = 0;
  if (!readFile(path, bytes, failure)) {
    error = std::strerror(failure);
    return false;
  }
  return parseXml(bytes, root, error);
}

// Null means that the setting is absent; one without text gives a pointer to an empty string. The
// pointer leads into `document`, which must outlive its use.
const std::string* settingValue(const XmlElement& document, std::string_view id) {
  const XmlElement* setting = findSetting(settingsOf(document), id);
  return setting != nullptr ? &setting->text : nullptr;
}

// The tree holds neither the doctype nor comments: the doctype is put in front anew, and comments
// of the file that was read are gone from the result.
std::string settingsDocument(const XmlElement& document) {
  std::string out(kDoctype);
  writeElement(document, 0, out);
  return out;
}

// A three-way merge into `user`: only what differs between `before` and `after` is carried over.
// If a volume went from 75 to 50 in the run, the user's becomes 50, whatever it is by now; if it
// stayed 75, a value of 80 written to the user's file meanwhile stays. Settings in `kept` are
// passed over. False means that `user` is as it was.
bool mergeSettingChanges(const XmlElement& before, const XmlElement& after, const std::set<std::string>& kept,
                         XmlElement& user) {
  bool changed = false;
  std::set<std::string> ids = settingIds(before);
  // The ids of both sides are needed: one found only in `before` was removed during the run, one
  // found only in `after` was added.
  ids.merge(settingIds(after));
  for (const std::string& id : ids) {
    if (kept.contains(id)) continue;
    const XmlElement* was = findSetting(settingsOf(before), id);
    const XmlElement* is = findSetting(settingsOf(after), id);
    if (equal(was, is)) continue;
    setSetting(user, id, is);
    changed = true;
  }
  const XmlElement* bindings = after.child(kBindingsElement);
  if (!equal(before.child(kBindingsElement), bindings)) {
    setBindings(user, bindings);
    changed = true;
  }
  return changed;
}

// After `mergeBack` has kept settings in the directory, `directory_` is empty and the directory
// stays. The lock is let go last, so the directory remains locked until it has been dealt with.
OpenmsxSettingsCopy::~OpenmsxSettingsCopy() {
  if (!directory_.empty()) {
    if (!path_.empty()) unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  if (lock_ >= 0) close(lock_);
}

bool OpenmsxSettingsCopy::make(const std::string& userFile, const std::string& systemFile, std::string& error) {
  userFile_ = userFile;
  std::string bytes;
  int failure = 0;
  bool found = false;
  for (const std::string& source : {userFile, systemFile}) {
    if (readFile(source, bytes, failure)) {
      found = true;
      break;
    }
    // Only a missing file leads on to the next source. Any other failure, such as EACCES or EFBIG,
    // ends here, so that a user's file that exists is not passed over for the system's.
    if (failure != ENOENT && failure != ENOTDIR) {
      error = std::strerror(failure);
      return false;
    }
  }
  if (!found) bytes = kEmptyDocument;
  // Parsed before anything is made on disk, so a malformed file leaves nothing to remove.
  if (!parseXml(bytes, made_, error)) return false;
  base_ = made_;
  const std::string parent = temporaryParent();
  removeLeftCopies(parent);
  std::string directory = parent + "/" + std::string(kDirectoryTemplate);
  if (mkdtemp(directory.data()) == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  // Recorded at once, so that the destructor removes the directory if a later step fails.
  directory_ = directory;
  // Locked for the run, so that no other launch takes it for one left by a
  // run that was killed.
  lock_ = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ >= 0) flock(lock_, LOCK_EX | LOCK_NB);
  const std::string path = directory_ + "/" + std::string(kCopyName);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Set only once the file exists: `mergeBack` takes an empty path to mean that there is nothing
  // to merge.
  path_ = path;
  // The bytes as read, not the tree written out, so openMSX starts from exactly what the source
  // file holds.
  bool written = writeAll(fd, bytes);
  // Taken before close can change errno; an error of close counts only where the writing
  // succeeded.
  failure = errno;
  if (close(fd) != 0 && written) {
    written = false;
    failure = errno;
  }
  if (!written) error = std::strerror(failure);
  return written;
}

// Returns the path of a file that holds the merged settings where the user's own file did not take
// them, else an empty string. The places are tried in turn: the user's file, one beside it, one in
// the copy's directory.
std::string OpenmsxSettingsCopy::mergeBack(const std::set<std::string>& perRun) {
  if (merged_ || path_.empty()) return std::string();
  // Set before the work, so that a second call does nothing even if this one fails.
  merged_ = true;
  XmlElement after;
  std::string error;
  // A copy that openMSX left unreadable changes nothing.
  if (!readXmlFile(path_, after, error)) return std::string();
  // A user's file that is there but can no longer be read as settings is
  // never written over: the merged settings go beside it.
  XmlElement user;
  struct stat st;
  // Read anew rather than taken from `make`, so that changes others made to the file during the
  // run survive.
  const bool read = readXmlFile(userFile_, user, error);
  const bool unreadable = !read && stat(userFile_.c_str(), &st) == 0;
  // Where the user has no file yet, the new one starts from what the copy was made of, which may
  // be the system's settings.
  if (!read) user = base_;
  // Without a change the user's file is not rewritten, and keeps its layout and comments.
  if (!mergeSettingChanges(made_, after, perRun, user)) return std::string();
  const std::string document = settingsDocument(user);
  // A link is followed to the file it names, which is replaced and keeps
  // its mode; a new file is the user's alone.
  char* real = realpath(userFile_.c_str(), nullptr);
  // realpath gives null for a file that does not exist yet; the path is then used as given.
  const std::string target = real != nullptr ? std::string(real) : userFile_;
  std::free(real);
  const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  const std::string parent = hostParentOf(target);
  // A first run may lack both levels: for ~/.openMSX/share/settings.xml these are ~/.openMSX and
  // its share. The results are not looked at, because replaceFile fails if the directory is still
  // missing.
  mkdir(hostParentOf(parent).c_str(), 0700);
  mkdir(parent.c_str(), 0700);
  if (!unreadable && replaceFile(target, document, mode)) return std::string();
  const std::string beside = parent + "/" + std::string(kKeptName);
  if (replaceFile(beside, document, 0600)) return beside;
  // The copy's directory stays, with the merged document in it.
  const std::string kept = directory_ + "/" + std::string(kKeptName);
  if (!replaceFile(kept, document, 0600)) return std::string();
  // The copy goes, and the cleared members keep the destructor from touching the directory. A
  // later removeLeftCopies finds it not empty and leaves it too.
  unlink(path_.c_str());
  path_.clear();
  directory_.clear();
  return kept;
}

}  // namespace dos
