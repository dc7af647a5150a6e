#include "ui/item_list.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "dos/dos_string.h"

namespace ui {
namespace {

std::optional<std::size_t>& injectedCopyBudget() {
  static std::optional<std::size_t> budget;
  return budget;
}

// A heap copy of s as strdup makes it, or null when memory for it cannot be
// had: a text that cannot be copied leaves its string empty instead of ending
// the program.
char* copyText(const char* s) {
  std::optional<std::size_t>& budget = injectedCopyBudget();
  if (budget) {
    if (*budget == 0) {
      budget.reset();
      return nullptr;
    }
    --*budget;
  }
  return ::strdup(s == nullptr ? "" : s);
}

}  // namespace

ItemString::ItemString(const char* s) { setText(s); }

ItemString::~ItemString() = default;

void ItemString::setText(const char* s) {
  // Copied before the old text goes, so that a string may be given its own text.
  char* copy = copyText(s);
  text_.reset(copy);
  length_ = copy == nullptr ? 0 : static_cast<int>(std::strlen(copy));
}

int ItemString::compare(const char* s) const { return dos::stricmp(text(), s == nullptr ? "" : s); }

void ItemString::swapText(ItemString& other) {
  std::swap(text_, other.text_);
  std::swap(length_, other.length_);
}

const char* ItemString::text() const { return text_ ? text_.get() : ""; }

ItemNode::ItemNode(const char* s) : ItemString(s) {}

ItemNode::~ItemNode() { deleteChain(std::move(next_)); }

void ItemNode::deleteChain(std::unique_ptr<ItemNode> chain) {
  while (chain) chain = std::move(chain->next_);
}

ItemNode* ItemNode::nodeAt(int i) {
  ItemNode* node = this;
  while (node->next_ && i > 0) {
    node = node->next_.get();
    --i;
  }
  return i == 0 ? node : this;
}

void ItemNode::append(const ItemString& s) {
  ItemNode* last = first_->last_;
  last->next_ = std::make_unique<ItemNode>(s.text());
  last->next_->first_ = first_;
  first_->last_ = last->next_.get();
}

void ItemNode::appendList(std::unique_ptr<ItemNode> other) {
  if (!other) return;
  ItemNode* last = first_->last_;
  last->next_ = std::move(other->next_);
  for (ItemNode* node = last->next_.get(); node != nullptr; node = node->next_.get()) {
    node->first_ = first_;
    last = node;
  }
  first_->last_ = last;
}

void ItemNode::clear() {
  deleteChain(std::move(next_));
  first_->last_ = this;
}

int ItemNode::widest() const {
  int widest = 0;
  for (const ItemNode* node = this; node != nullptr; node = node->next_.get()) {
    widest = std::max(widest, node->length());
  }
  return widest;
}

int ItemNode::count() const {
  int count = 0;
  for (const ItemNode* node = this; node != nullptr; node = node->next_.get()) ++count;
  return count;
}

void ItemNode::sort() {
  std::vector<ItemNode*> rows;
  for (ItemNode* node = next_.get(); node != nullptr; node = node->next_.get()) rows.push_back(node);

  // A bubble sort that exchanges only on a strictly positive compare is a
  // stable sort; a stable sort of the row order gives the same texts in the
  // same places without its quadratic cost.
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&rows](std::size_t a, std::size_t b) { return rows[a]->compare(rows[b]->text()) < 0; });

  // Row k takes the text that row order[k] holds now: follow each cycle of
  // the permutation, exchanging texts along it.
  std::vector<bool> placed(rows.size(), false);
  for (std::size_t start = 0; start < rows.size(); ++start) {
    std::size_t at = start;
    while (!placed[at]) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start) break;
      rows[at]->swapText(*rows[from]);
      at = from;
    }
  }
}

namespace detail {

void failTextCopiesAfter(std::size_t copies) { injectedCopyBudget() = copies; }

}  // namespace detail

}  // namespace ui
