// Item lists: an ordered, singly linked chain of owned texts. Node 0 carries
// the title; the rows are nodes 1 to count() - 1. Each node owns the rest of
// the chain after it. A list is changed through its first node.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace ui {

// A text with its cached length. A text that could not be copied leaves the
// string without text and with length 0, and reads as the empty text.
class ItemString {
 public:
  explicit ItemString(const char* s);
  virtual ~ItemString();
  ItemString(const ItemString&) = delete;
  ItemString& operator=(const ItemString&) = delete;

  void setText(const char* s);
  // stricmp of the text and `s`: negative, zero or positive.
  int compare(const char* s) const;
  void swapText(ItemString& other);

  // Never null: a node without text reads as "".
  const char* text() const;
  int length() const { return length_; }

 private:
  // The copy comes from malloc, which gives null when memory runs out, where
  // new, even new (std::nothrow), calls the out-of-memory handler first, and
  // that ends the program.
  struct FreeText {
    void operator()(char* text) const { std::free(text); }
  };

  std::unique_ptr<char[], FreeText> text_;
  int length_ = 0;
};

class ItemNode : public ItemString {
 public:
  explicit ItemNode(const char* s);
  ~ItemNode() override;

  ItemNode* next() const { return next_.get(); }
  // The node with index i; the first node when i is negative or not below count().
  ItemNode* nodeAt(int i);
  // Links a new node with a copy of s's text behind the last node.
  void append(const ItemString& s);
  // Moves other's rows behind the last node and deletes other.
  void appendList(std::unique_ptr<ItemNode> other);
  // Deletes all rows; the first node stays.
  void clear();
  // Greatest length over all nodes, the title included.
  int widest() const;
  // Nodes, the title included.
  int count() const;
  // Orders the rows, never the title, by compare; rows that compare equal
  // keep their order. Texts move between nodes; nodes never move.
  void sort();

 private:
  // Deletes a chain one node at a time, so that a long list never costs a
  // deep recursion of destructors.
  static void deleteChain(std::unique_ptr<ItemNode> chain);

  std::unique_ptr<ItemNode> next_;
  // Every node knows the first node of its list, and the first node knows the
  // last one, so that appending never walks the list. Rows moved by
  // appendList are told their new first node.
  ItemNode* first_ = this;
  ItemNode* last_ = this;
};

namespace detail {
// For tests: once `copies` more texts have been copied, the next copy fails
// as it would when memory runs out.
void failTextCopiesAfter(std::size_t copies);
}  // namespace detail

}  // namespace ui
