/*
 * Checks the owned texts and the linked lists built from them, from single strings up to chains of
 * 200,000 nodes. Lists are built through makeList and read back through rowTexts, so most list
 * tests compare plain vectors of row texts. Copy failures are injected through a budget that is
 * shared by the whole process and disarms itself once it has made one copy fail. A test that arms
 * it must therefore use up the failure itself, or a later test would meet it.
 */
#include "ui/item_list.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "dos/dos_string.h"

namespace ui {
namespace {

// Each row is copied twice, once into the temporary ItemString and once into the node that append
// makes. This matters when a copy budget is armed.
std::unique_ptr<ItemNode> makeList(const char* title, std::initializer_list<const char*> rows) {
  auto list = std::make_unique<ItemNode>(title);
  for (const char* row : rows) list->append(ItemString(row));
  return list;
}

// Starts at next(), so the title in node 0 is never among the texts.
std::vector<std::string> rowTexts(const ItemNode& list) {
  std::vector<std::string> texts;
  for (const ItemNode* node = list.next(); node != nullptr; node = node->next()) texts.emplace_back(node->text());
  return texts;
}

TEST(ItemString, CopiesTheTextAndItsLength) {
  char source[] = "Setup";
  ItemString s(source);
  source[0] = 'X';
  EXPECT_STREQ(s.text(), "Setup");
  EXPECT_EQ(s.length(), 5);
  // The argument points into the string's own buffer, so this passes only while setText copies
  // before it frees the old text.
  s.setText(s.text() + 1);
  EXPECT_STREQ(s.text(), "etup");
  EXPECT_EQ(s.length(), 4);
}

TEST(ItemString, CompareIgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_EQ(ItemString("MSX").compare("msx"), 0);
  EXPECT_LT(ItemString("abc").compare("ABD"), 0);
  EXPECT_GT(ItemString("b").compare("A"), 0);
  // Letters compare as lower case, so '_', which lies between the upper- and
  // the lower-case letters, sorts before every letter.
  EXPECT_LT(ItemString("_").compare("A"), 0);
}

TEST(ItemString, SwapTextExchangesTextsAndLengths) {
  ItemString a("one");
  ItemString b("three");
  a.swapText(b);
  EXPECT_STREQ(a.text(), "three");
  EXPECT_EQ(a.length(), 5);
  EXPECT_STREQ(b.text(), "one");
  EXPECT_EQ(b.length(), 3);
}

TEST(ItemString, ATextThatCannotBeCopiedReadsAsTheEmptyText) {
  // A budget of 0 makes the very next copy fail, here the one in the constructor below.
  detail::failTextCopiesAfter(0);
  ItemString unmade("Setup");
  EXPECT_STREQ(unmade.text(), "");
  EXPECT_EQ(unmade.length(), 0);
  EXPECT_EQ(unmade.compare(""), 0);
  EXPECT_LT(unmade.compare("a"), 0);

  // A rename that fails loses the old text too, as its copy is made anew.
  ItemString renamed("Old title");
  // Armed only after renamed has its first text, so that the failure hits setText and not the
  // constructor.
  detail::failTextCopiesAfter(0);
  renamed.setText("New title");
  EXPECT_STREQ(renamed.text(), "");
  EXPECT_EQ(renamed.length(), 0);

  // The failure is spent: the next copy is made.
  renamed.setText("New title");
  EXPECT_STREQ(renamed.text(), "New title");
  EXPECT_EQ(renamed.length(), 9);
}

TEST(ItemNode, ARowWhoseTextCannotBeCopiedIsAnEmptyRowOfTheList) {
  auto list = makeList("Title", {"b"});
  // The row's own copy fails, after the caller's temporary was made.
  detail::failTextCopiesAfter(1);
  list->append(ItemString("a long row"));
  list->append(ItemString("a"));
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(rowTexts(*list), (std::vector<std::string>{"b", "", "a"}));
  EXPECT_EQ(list->nodeAt(2)->length(), 0);
  // The width comes from "Title"; the failed row counts as 0, not as the length of the text it was
  // meant to hold.
  EXPECT_EQ(list->widest(), 5);
  list->sort();
  EXPECT_EQ(rowTexts(*list), (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(list->next()->length(), 0);
}

TEST(ItemNode, NodeAtFallsBackToTheFirstNodeOutsideTheList) {
  auto list = makeList("T", {"a", "b", "c"});
  const struct {
    int index;
    // The list has four nodes, so 3 is the last valid index. With 4 the walk stops at "c" with one
    // step still to go and falls back to the title.
    const char* text;
  } cases[] = {{0, "T"}, {-1, "T"}, {1, "a"}, {3, "c"}, {4, "T"}, {100, "T"}};
  for (const auto& c : cases) EXPECT_STREQ(list->nodeAt(c.index)->text(), c.text) << "index " << c.index;
  EXPECT_EQ(list->nodeAt(list->count() - 1), list->next()->next()->next());
}

TEST(ItemNode, AListHoldingOnlyItsTitle) {
  auto list = makeList("Title", {});
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(list->widest(), 5);
  list->sort();
  list->clear();
  EXPECT_EQ(list->count(), 1);
  EXPECT_STREQ(list->text(), "Title");
}

TEST(ItemNode, WidestCountsTheTitle) {
  // "A long title" has 12 characters and beats both rows; in the next line the row "abcd" beats
  // the title.
  EXPECT_EQ(makeList("A long title", {"ab", "abc"})->widest(), 12);
  EXPECT_EQ(makeList("T", {"ab", "abcd", "abc"})->widest(), 4);
}

TEST(ItemNode, SortIsCaseInsensitiveAndKeepsEqualRowsInOrder) {
  const struct {
    std::initializer_list<const char*> rows;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"b", "A", "a"}, {"A", "a", "b"}},
      {{"beta", "ALPHA", "", "alpha", "Alpha", "a"}, {"", "a", "ALPHA", "alpha", "Alpha", "beta"}},
      {{"z"}, {"z"}},
  };
  for (const auto& c : cases) {
    auto list = makeList("~title", c.rows);
    // Kept from before the sort to show that texts move between nodes while the nodes stay linked
    // as they were.
    const ItemNode* firstRow = list->next();
    list->sort();
    EXPECT_EQ(rowTexts(*list), c.sorted);
    EXPECT_STREQ(list->text(), "~title");
    EXPECT_EQ(list->next(), firstRow) << "nodes stay where they are";
    for (const ItemNode* node = list.get(); node != nullptr; node = node->next()) {
      // The cached length has to travel with its text when sort exchanges two rows.
      EXPECT_EQ(node->length(), static_cast<int>(std::string(node->text()).size()));
    }
  }
}

// The exchange sort that the stable sort stands in for: it exchanges
// neighbours only when the first compares strictly greater.
std::vector<std::string> exchangeSorted(std::vector<std::string> texts) {
  // Each pass carries the greatest remaining text to the end of the range, so the next pass can
  // stop one place earlier.
  for (std::size_t end = texts.size(); end > 1; --end) {
    for (std::size_t i = 0; i + 1 < end; ++i) {
      if (dos::stricmp(texts[i].c_str(), texts[i + 1].c_str()) > 0) std::swap(texts[i], texts[i + 1]);
    }
  }
  return texts;
}

TEST(ItemNode, SortGivesTheOrderOfTheExchangeSort) {
  // The fixed seed gives the same rows in every run, so a failing round can be repeated.
  std::mt19937 random(20240501);
  const std::string letters = "aAbB.1";
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> texts;
    auto list = std::make_unique<ItemNode>("T");
    for (int row = 0; row < 200; ++row) {
      std::string text;
      // Texts of 0 to 3 characters from six letters, two pairs of which differ only in case, give
      // many rows that compare equal but read differently. Only such rows show whether the sort is
      // stable.
      for (int i = 0, n = static_cast<int>(random() % 4); i < n; ++i) text += letters[random() % letters.size()];
      texts.push_back(text);
      list->append(ItemString(text.c_str()));
    }
    list->sort();
    EXPECT_EQ(rowTexts(*list), exchangeSorted(texts)) << "round " << round;
  }
}

TEST(ItemNode, AppendListMovesTheRowsInTheirOrder) {
  auto list = makeList("T", {"a"});
  list->appendList(makeList("other", {"b", "c"}));
  // Appending after the move checks that the list's last node is now "c"; a stale one would still
  // be "a", and the new row would replace the moved ones.
  list->append(ItemString("d"));
  EXPECT_EQ(rowTexts(*list), (std::vector<std::string>{"a", "b", "c", "d"}));

  // A list with only a title has no rows to hand over, so the last node must stay as it is.
  list->appendList(makeList("empty", {}));
  EXPECT_EQ(rowTexts(*list), (std::vector<std::string>{"a", "b", "c", "d"}));

  auto empty = makeList("E", {});
  empty->appendList(makeList("other", {"x"}));
  EXPECT_EQ(rowTexts(*empty), (std::vector<std::string>{"x"}));
}

TEST(ItemNode, AppendAfterClearingFollowsTheShortenedList) {
  auto list = makeList("T", {"a", "b", "c"});
  list->clear();
  list->append(ItemString("x"));
  EXPECT_EQ(rowTexts(*list), (std::vector<std::string>{"x"}));

  // Cut behind a row: the list now ends at that row.
  auto cut = makeList("T", {"a", "b", "c"});
  // clear on a row deletes only what follows it and makes that row the last node of the whole
  // list, so "y" lands behind "a".
  cut->nodeAt(1)->clear();
  cut->append(ItemString("y"));
  // Called on a row, append still goes through the first node to the end of the list.
  cut->nodeAt(2)->append(ItemString("z"));
  EXPECT_EQ(rowTexts(*cut), (std::vector<std::string>{"a", "y", "z"}));
}

TEST(ItemNode, DeletingTheFirstNodeDeletesALongChain) {
  // Each node deleting its successor in turn would recurse once per row.
  auto list = std::make_unique<ItemNode>("T");
  constexpr int kRows = 200'000;
  for (int i = 0; i < kRows; ++i) list->append(ItemString("row"));
  EXPECT_EQ(list->count(), kRows + 1);
  // Runs the destructor's way of deleting the chain; the clear below runs the other one.
  list.reset();
  auto cleared = std::make_unique<ItemNode>("T");
  for (int i = 0; i < kRows; ++i) cleared->append(ItemString("row"));
  cleared->clear();
  EXPECT_EQ(cleared->count(), 1);
}

}  // namespace
}  // namespace ui
