// openMSX's settings file, which is the user's: openMSX runs on a private
// copy of it, so that what this program sets for one run stays in that run,
// and what else changed in the copy during the run goes back into the
// user's file afterwards. openMSX rewrites the whole file at every exit, in
// its own order, so the two are compared as XML: by setting id and by the
// key bindings, never by bytes or order.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dos {

// An element of an XML file as openMSX writes them: its attributes in their
// order, the text of a leaf, its child elements. Comments and the text
// between child elements are not kept.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<XmlElement> children;

  bool operator==(const XmlElement&) const = default;
  // The first child of that name; null where there is none.
  const XmlElement* child(std::string_view childName) const;
  // The value of an attribute; null where there is none.
  const std::string* attribute(std::string_view attributeName) const;
};

// Parses `bytes` as an XML document into its root element. False, with
// expat's reason and the line in `error`, where it is not well-formed or
// declares entities (which could make a small file huge).
bool parseXml(std::string_view bytes, XmlElement& root, std::string& error);
// The same for the file at `path`; its error names the system's reason
// where it cannot be read.
bool readXmlFile(const std::string& path, XmlElement& root, std::string& error);

// The text of the setting `id` in a settings document; null where it has
// none.
const std::string* settingValue(const XmlElement& document, std::string_view id);

// A settings document as openMSX writes one: its DOCTYPE, which openMSX
// requires, then the elements, indented.
std::string settingsDocument(const XmlElement& document);

// Makes in `user` the changes from `before` to `after` (a setting added,
// removed or holding another text; bindings that differ), but for those of
// the settings named in `kept`. False where there is none to make.
bool mergeSettingChanges(const XmlElement& before, const XmlElement& after, const std::set<std::string>& kept,
                         XmlElement& user);

// The settings that one openMSX run gets: a copy, mode 0600 in a private
// directory under TMPDIR or /tmp, of the user's settings file, else of the
// system's, else of an empty settings document. The directory goes with the
// object; one that a killed run left goes with the next copy made there.
class OpenmsxSettingsCopy {
 public:
  OpenmsxSettingsCopy() = default;
  ~OpenmsxSettingsCopy();
  OpenmsxSettingsCopy(const OpenmsxSettingsCopy&) = delete;
  OpenmsxSettingsCopy& operator=(const OpenmsxSettingsCopy&) = delete;

  // Makes the copy. False, with the reason in `error`, where a file that is
  // there cannot be read or is no settings document, or the copy cannot be
  // written.
  bool make(const std::string& userFile, const std::string& systemFile, std::string& error);
  // The copy's path, once made.
  const std::string& path() const { return path_; }
  // Once openMSX has ended: what changed in the copy, but for the settings
  // named in `perRun`, is made in the user's file, which is replaced at once
  // (its target, where it is a link) and only where something changed. Where
  // it cannot be written, the merged document is left beside it as
  // settings-lumo.xml, else in the private directory, which then stays:
  // that path is returned, and empty otherwise. Once only.
  std::string mergeBack(const std::set<std::string>& perRun);

 private:
  std::string directory_;
  std::string path_;
  std::string userFile_;
  XmlElement made_;  // the copy as it was made
  XmlElement base_;  // what the user's file held then, or what the copy was made from
  bool merged_ = false;
  int lock_ = -1;  // the directory's, held while the run lasts
};

}  // namespace dos
