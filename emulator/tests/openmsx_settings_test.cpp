/*
 * Tests how the settings of an openMSX run find their way back to the user, from the XML functions
 * up to the files. A copy is made from the user's or the system's document, rewrite() plays the
 * emulator's part on it, and mergeBack() carries the differences into the user's file, leaving out
 * the settings named as the run's own. An empty string from mergeBack() means that nothing had to
 * be kept aside; otherwise it is the path of the file that holds the run's settings. The merge
 * tests work on parsed trees alone, while the later ones use a temporary tree with TMPDIR pointing
 * into it.
 */
#include "emulator/openmsx_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "dos/tests/temp_tree.h"

namespace dos {
namespace {

// The newline at the end counts, as settingsDocument() has to begin with exactly this text. The
// empty document that a copy starts from has no newline there, so its test spells it out.
constexpr const char* kDoctype = "<!DOCTYPE settings SYSTEM 'settings.dtd'>\n";

// ASSERT_TRUE can't be used here because it returns without a value. After a parse failure the
// caller goes on with whatever root holds.
XmlElement parsed(const std::string& text) {
  XmlElement root;
  std::string error;
  EXPECT_TRUE(parseXml(text, root, error)) << error << "\n" << text;
  return root;
}

// A settings document as openMSX writes one, with the given setting
// elements and bindings.
std::string document(const std::string& settings, const std::string& bindings = "<bindings/>") {
  // The outer element is the document's root, and the inner one of the same name holds the
  // settings, with the bindings as its sibling.
  return std::string(kDoctype) + "<settings><settings>" + settings + "</settings>" + bindings + "</settings>";
}

TEST(OpenmsxSettingsTest, ChangesGoToTheUsersDocumentButThoseOfTheRunsOwnSettings) {
  const std::string a = "<setting id=\"a\">1</setting>";
  const std::string a2 = "<setting id=\"a\">2</setting>";
  const std::string b = "<setting id=\"b\">x</setting>";
  const std::string volume = "<setting id=\"master_volume\">50</setting>";
  const std::string volume100 = "<setting id=\"master_volume\">100</setting>";
  const std::string bind = "<bindings><bind key=\"keyb F12\">toggle console</bind></bindings>";
  struct Case {
    const char* name;
    std::string before, after, user;
    bool changed;
    std::string merged;
  };
  // The difference between before and after is applied to user, which may have gone its own way
  // meanwhile. In "a text changed", a goes from 1 to 2 and the volume that stands in user alone
  // stays at 50. In "removed", b goes although user still has it. An added setting comes after
  // those already there.
  const Case cases[] = {
      {"nothing changed, in another order", document(a + b), document(b + a), document(volume), false,
       document(volume)},
      {"a text changed", document(a), document(a2), document(a + volume), true, document(a2 + volume)},
      {"added", document(a), document(a + b), document(volume), true, document(volume + b)},
      {"removed", document(a + b), document(a), document(b + volume), true, document(volume)},
      {"the run's own setting changed", document(volume), document(volume100), document(volume), false,
       document(volume)},
      {"the run's own setting added", document(""), document(volume100), document(""), false, document("")},
      {"the bindings", document(a), document(a, bind), document(volume), true, document(volume, bind)},
      // A user's document without a settings element gets one.
      {"into an empty document", document(""), document(b), std::string(kDoctype) + "<settings/>", true,
       std::string(kDoctype) + "<settings><settings>" + b + "</settings></settings>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The merge edits this tree in place, so each case parses a fresh one.
    XmlElement user = parsed(c.user);
    EXPECT_EQ(mergeSettingChanges(parsed(c.before), parsed(c.after), {"master_volume"}, user), c.changed);
    EXPECT_EQ(user, parsed(c.merged));
  }
}

TEST(OpenmsxSettingsTest, ADocumentIsWrittenAsOpenmsxReadsItAndReadBackTheSame) {
  // The characters that need escaping stand both in a text and in an attribute, where a bare quote
  // would end the value. The setting b has an empty text, which must survive the round trip too.
  const std::string text = document("<setting id=\"a\">&lt;&amp;\"q\"</setting><setting id=\"b\"></setting>",
                                    "<bindings><bind key=\"a&quot;b\">x</bind></bindings>");
  const XmlElement root = parsed(text);
  const std::string written = settingsDocument(root);
  EXPECT_TRUE(written.starts_with(kDoctype)) << written;
  EXPECT_EQ(parsed(written), root);
  ASSERT_NE(settingValue(root, "a"), nullptr);
  EXPECT_EQ(*settingValue(root, "a"), "<&\"q\"");
  EXPECT_EQ(settingValue(root, "c"), nullptr);
}

TEST(OpenmsxSettingsTest, WhatIsNoDocumentIsRefusedWithItsReason) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"<settings><oops></settings>", "mismatched tag in line 1"},
      {"", "no element found in line 1"},
      {"<!DOCTYPE s [<!ENTITY a \"aaaa\">]><settings>&a;</settings>", "it declares entities"},
  };
  for (const auto& c : cases) {
    XmlElement root;
    std::string error;
    EXPECT_FALSE(parseXml(c.text, root, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

class SettingsCopyTest : public ::testing::Test {
 protected:
  SettingsCopyTest() {
    tree.directory("tmp");
    tree.directory("user");
    tree.directory("system");
  }

  // What openMSX would do to the copy during its run.
  void rewrite(const OpenmsxSettingsCopy& copy, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before mergeBack() reads it.
    std::ofstream(copy.path(), std::ios::binary | std::ios::trunc) << text;
  }

  testing::TempTree tree;
  // Must stay declared after tree, whose path it needs when it is initialised.
  testing::ScopedVariable temporaryDirectory_{"TMPDIR", tree.path("tmp")};
};

TEST_F(SettingsCopyTest, TheCopyIsTheUsersFileElseTheSystemsElseAnEmptyDocument) {
  const std::string user = document("<setting id=\"u\">1</setting>");
  const std::string system = document("<setting id=\"s\">1</setting>");
  tree.file("system/settings.xml", system);
  // The order of the cases matters: the system's file is written once, before the loop, and a
  // removed one doesn't come back. Removing the user's file a second time does no harm, as
  // remove() just returns false for a missing file.
  for (const auto& [hasUser, hasSystem, expected] :
       {std::tuple{true, true, user}, {false, true, system},
        {false, false, std::string("<!DOCTYPE settings SYSTEM 'settings.dtd'><settings/>\n")}}) {
    if (hasUser) tree.file("user/settings.xml", user);
    if (!hasUser) std::filesystem::remove(tree.path("user/settings.xml"));
    if (!hasSystem) std::filesystem::remove(tree.path("system/settings.xml"));
    // Outlives the copy, so that the check after the block can see that the destructor removed the
    // directory.
    std::string directory;
    {
      OpenmsxSettingsCopy copy;
      std::string error;
      ASSERT_TRUE(copy.make(tree.path("user/settings.xml"), tree.path("system/settings.xml"), error)) << error;
      std::ifstream in(copy.path(), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected);
      struct stat st;
      ASSERT_EQ(stat(copy.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      directory = copy.path().substr(0, copy.path().rfind('/'));
      ASSERT_EQ(stat(directory.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      EXPECT_EQ(directory.rfind(tree.path("tmp/"), 0), 0u) << directory;
    }
    EXPECT_FALSE(std::filesystem::exists(directory));
  }
}

TEST_F(SettingsCopyTest, TheUsersFileIsReplacedOnlyWhereSomethingChangedAndLinksAreFollowed) {
  const std::string own = document("<setting id=\"a\">1</setting><setting id=\"z80_freq\">3579545</setting>");
  tree.file("elsewhere.xml", own);
  tree.link(tree.path("elsewhere.xml"), "user/settings.xml");
  struct stat before, after;
  ASSERT_EQ(stat(tree.path("elsewhere.xml").c_str(), &before), 0);
  {
    OpenmsxSettingsCopy copy;
    std::string error;
    ASSERT_TRUE(copy.make(tree.path("user/settings.xml"), tree.path("system/settings.xml"), error));
    // Differs from the copy in the order and in z80_freq, which is the run's own, so there is
    // nothing to write back.
    rewrite(copy, document("<setting id=\"z80_freq\">7159090</setting><setting id=\"a\">1</setting>"));
    EXPECT_EQ(copy.mergeBack({"z80_freq"}), "");
  }
  ASSERT_EQ(stat(tree.path("elsewhere.xml").c_str(), &after), 0);
  // A new file renamed over the old one would have another inode number.
  EXPECT_EQ(before.st_ino, after.st_ino) << "not written";
  {
    OpenmsxSettingsCopy copy;
    std::string error;
    ASSERT_TRUE(copy.make(tree.path("user/settings.xml"), tree.path("system/settings.xml"), error));
    rewrite(copy, document("<setting id=\"z80_freq\">7159090</setting><setting id=\"a\">2</setting>"));
    EXPECT_EQ(copy.mergeBack({"z80_freq"}), "");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("user/settings.xml")));
  // Of the two values that the run changed, a arrives as 2 while z80_freq keeps the user's
  // 3579545.
  EXPECT_EQ(parsed(tree.contents("elsewhere.xml")),
            parsed(document("<setting id=\"a\">2</setting><setting id=\"z80_freq\">3579545</setting>")));
}

TEST_F(SettingsCopyTest, WhatCannotBeWrittenBackIsKept) {
  // The user's data lies under a file, where no directory can be made.
  tree.file("file");
  const std::string userFile = tree.path("file/share/settings.xml");
  std::string kept;
  {
    OpenmsxSettingsCopy copy;
    std::string error;
    // Succeeds although the path leads through a regular file: the user's file counts as absent,
    // and with no system file either, the copy starts empty.
    ASSERT_TRUE(copy.make(userFile, tree.path("system/settings.xml"), error)) << error;
    rewrite(copy, document("<setting id=\"a\">2</setting>"));
    kept = copy.mergeBack({});
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.rfind(tree.path("tmp/"), 0), 0u) << kept;
  EXPECT_TRUE(kept.ends_with("/settings-lumo.xml")) << kept;
  std::ifstream in(kept, std::ios::binary);
  // Without the extra parentheses around the first argument this line would declare a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(*settingValue(parsed(text), "a"), "2");
  // The next copy made there leaves what was kept alone.
  {
    OpenmsxSettingsCopy next;
    std::string error;
    ASSERT_TRUE(next.make(userFile, tree.path("system/settings.xml"), error)) << error;
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
  std::filesystem::remove_all(kept.substr(0, kept.rfind('/')));
}

TEST_F(SettingsCopyTest, AUsersFileThatBrokeDuringTheRunIsNotWrittenOver) {
  tree.file("user/settings.xml", document(""));
  std::string kept;
  {
    OpenmsxSettingsCopy copy;
    std::string error;
    ASSERT_TRUE(copy.make(tree.path("user/settings.xml"), tree.path("system/settings.xml"), error)) << error;
    rewrite(copy, document("<setting id=\"a\">2</setting>"));
    // Broken after make() has read it, so that mergeBack() is the one to meet it.
    tree.file("user/settings.xml", "<settings>half");
    kept = copy.mergeBack({});
  }
  // Kept beside the user's file here, since that directory can be written to, and not under the
  // temporary directory.
  EXPECT_EQ(kept, tree.path("user/settings-lumo.xml"));
  EXPECT_EQ(tree.contents("user/settings.xml"), "<settings>half");
  EXPECT_EQ(*settingValue(parsed(tree.contents("user/settings-lumo.xml")), "a"), "2");
}

TEST_F(SettingsCopyTest, ACopyThatAKilledRunLeftGoesWithTheNextOne) {
  tree.directory("tmp/lumo-openmsx-AbCdEf");
  tree.file("tmp/lumo-openmsx-AbCdEf/settings.xml", document(""));
  // Another run's, locked while it lasts.
  tree.directory("tmp/lumo-openmsx-GhIjKl");
  tree.file("tmp/lumo-openmsx-GhIjKl/settings.xml", document(""));
  // A flock() lock belongs to the open file, not to the process, so this descriptor can stand for
  // another run within the same test. It has to stay open until the checks are done, because
  // closing it releases the lock.
  const int lock = open(tree.path("tmp/lumo-openmsx-GhIjKl").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  OpenmsxSettingsCopy copy;
  std::string error;
  ASSERT_TRUE(copy.make(tree.path("user/settings.xml"), tree.path("system/settings.xml"), error)) << error;
  EXPECT_FALSE(tree.exists("tmp/lumo-openmsx-AbCdEf"));
  EXPECT_TRUE(tree.exists("tmp/lumo-openmsx-GhIjKl/settings.xml"));
  close(lock);
}

TEST_F(SettingsCopyTest, AFileThatIsThereButCannotBeReadMakesNoCopy) {
  // A directory in the file's place exists but can't be read as a file. That must be an error and
  // not fall through to the system's file or to an empty document.
  tree.directory("user/settings.xml");
  OpenmsxSettingsCopy copy;
  std::string error;
  EXPECT_FALSE(copy.make(tree.path("user/settings.xml"), tree.path("system/settings.xml"), error));
  EXPECT_EQ(error, "Is a directory");
  // Far larger than any settings file: never read into memory.
  std::filesystem::remove(tree.path("user/settings.xml"));
  tree.file("user/settings.xml");
  // Sets the length to 4294967296 bytes without writing them. The shift needs the wide type, as 32
  // places are too many for a 32-bit int.
  std::filesystem::resize_file(tree.path("user/settings.xml"), std::uintmax_t{1} << 32);
  OpenmsxSettingsCopy huge;
  EXPECT_FALSE(huge.make(tree.path("user/settings.xml"), tree.path("system/settings.xml"), error));
  EXPECT_EQ(error, std::strerror(EFBIG));
  tree.file("system/settings.xml", "<settings>");
  OpenmsxSettingsCopy broken;
  // There is no user's file at this path, so the system's is taken, and its unclosed element makes
  // the copy fail instead of starting empty.
  EXPECT_FALSE(broken.make(tree.path("none/settings.xml"), tree.path("system/settings.xml"), error));
  EXPECT_EQ(error, "no element found in line 1");
}

}  // namespace
}  // namespace dos
