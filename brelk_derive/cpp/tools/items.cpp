// Finding the struct, enum and union items of a source file.
#include "tools/items.h"

#include <algorithm>
#include <utility>

#include "syntax/opt.h"

namespace brelk::syntax {

namespace {

// Identifiers before `!` that make it an operator, not a macro invocation.
bool is_operator_keyword(std::string_view s) {
  static const char* const kWords[] = {"if",    "while", "match", "return", "in",  "else",
                                       "break", "yield", "let",   "mut",    "impl", "for",
                                       "as",    "move",  "where", "dyn",    "const"};
  for (const char* w : kWords) {
    if (s == w) return true;
  }
  return false;
}

class ItemFinder {
 public:
  explicit ItemFinder(const TokenStream& ts) : ts_(ts) {}

  // Groups are searched from a work list rather than by recursion, so deep
  // nesting cannot exhaust the stack; the items are sorted back into source
  // order at the end.
  Vec<ItemRange> run() {
    pending_groups_.emplace_back(0, ts_.size());
    while (!pending_groups_.empty()) {
      auto [begin, end] = pending_groups_.back();
      pending_groups_.pop_back();
      scan(begin, end);
    }
    std::sort(items_.begin(), items_.end(),
              [](const ItemRange& a, const ItemRange& b) { return a.keyword < b.keyword; });
    return std::move(items_);
  }

 private:
  bool outer_attribute_at(std::size_t i, std::size_t end) const {
    return ts_[i].is_punct('#') && i + 1 < end && ts_[i + 1].is_open(Delimiter::Bracket);
  }

  // `union` is a contextual keyword: an item only as `union Name <`,
  // `union Name {` or `union Name where`.
  bool union_item_at(std::size_t i, std::size_t end) const {
    if (i + 2 >= end || !ts_[i + 1].is_ident()) return false;
    const Token& t = ts_[i + 2];
    return t.is_punct('<') || t.is_open(Delimiter::Brace) || t.is_ident("where");
  }

  // The end of an item whose generics start at `j`: past its `;` or its
  // brace body, whichever comes first outside `<...>`.
  Opt<std::size_t> item_end(std::size_t j, std::size_t end) const {
    int angle = 0;
    for (std::size_t k = j; k < end; k = ts_.next_tree(k)) {
      const Token& t = ts_[k];
      if (t.is_punct('<')) {
        ++angle;
      } else if (t.is_punct('>')) {
        bool arrow = k > j && ts_[k - 1].is_punct('-') && ts_[k - 1].joint;
        if (!arrow && angle > 0) --angle;
      } else if (angle == 0 && t.is_punct(';')) {
        return k + 1;
      } else if (angle == 0 && t.is_open(Delimiter::Brace)) {
        return ts_.next_tree(k);
      }
    }
    return nullopt;
  }

  // Reads the `#[derive(...)]` attributes among the item's outer attributes.
  void read_derives(ItemRange& item) const {
    for (std::size_t i = item.begin; i < item.keyword;) {
      if (!outer_attribute_at(i, item.keyword)) {
        i = ts_.next_tree(i);
        continue;
      }
      std::size_t bracket = i + 1;
      std::size_t attr_end = ts_.next_tree(bracket);
      std::size_t close = bracket + ts_[bracket].skip;
      std::size_t k = bracket + 1;
      if (k + 1 < close && ts_[k].is_ident("derive") && ts_[k + 1].is_open(Delimiter::Parenthesis) &&
          ts_.next_tree(k + 1) == close) {
        item.derive_attributes.emplace_back(i, attr_end);
        std::size_t list_end = k + 1 + ts_[k + 1].skip;
        std::size_t start = k + 2;
        for (std::size_t p = start; p <= list_end; p = p < list_end ? ts_.next_tree(p) : p + 1) {
          if (p == list_end || ts_[p].is_punct(',')) {
            if (p > start) {
              DerivePath d;
              d.begin = start;
              d.end = p;
              for (std::size_t q = start; q < p; ++q) {
                const Token& t = ts_[q];
                if (t.kind == TokenKind::Punct) d.path += t.ch;
                else if (t.is_ident() || t.is_literal()) d.path += t.text;  // not a group's skip
              }
              item.derives.push_back(std::move(d));
            }
            start = p + 1;
          }
        }
      }
      i = attr_end;
    }
  }

  void scan(std::size_t begin, std::size_t end) {
    // Where the current attributes and visibility began; `unset` when none.
    const std::size_t unset = static_cast<std::size_t>(-1);
    std::size_t pending = unset;
    for (std::size_t i = begin; i < end;) {
      const Token& t = ts_[i];
      if (outer_attribute_at(i, end)) {
        if (pending == unset) pending = i;
        i = ts_.next_tree(i + 1);
        continue;
      }
      if (t.is_punct('#') && i + 2 < end && ts_[i + 1].is_punct('!') &&
          ts_[i + 2].is_open(Delimiter::Bracket)) {
        pending = unset;
        i = ts_.next_tree(i + 2);
        continue;
      }
      if (t.is_ident() && i + 2 < end && ts_[i + 1].is_punct('!') && !is_operator_keyword(t.text)) {
        // `name!(...)`, and `macro_rules! name { ... }`.
        std::size_t body = i + 2;
        if (t.is_ident("macro_rules") && ts_[body].is_ident() && body + 1 < end) ++body;
        if (ts_[body].is_open()) {
          pending = unset;
          i = ts_.next_tree(body);
          continue;
        }
      }
      if (t.is_ident("pub")) {
        if (pending == unset) pending = i;
        ++i;
        if (i < end && ts_[i].is_open(Delimiter::Parenthesis)) i = ts_.next_tree(i);
        continue;
      }
      bool keyword = t.is_ident("struct") || t.is_ident("enum") ||
                     (t.is_ident("union") && union_item_at(i, end));
      if (keyword && i + 1 < end && ts_[i + 1].is_ident()) {
        if (Opt<std::size_t> stop = item_end(i + 2, end)) {
          ItemRange item;
          item.begin = pending != unset ? pending : i;
          item.keyword = i;
          item.end = *stop;
          item.name = ts_[i + 1].text.str();
          read_derives(item);
          items_.push_back(std::move(item));
        }
        // Go on inside the item: blocks in array lengths and discriminants
        // may hold items too.
        pending = unset;
        ++i;
        continue;
      }
      pending = unset;
      if (t.is_open()) {
        pending_groups_.emplace_back(i + 1, i + t.skip);
        i = ts_.next_tree(i);
        continue;
      }
      ++i;
    }
  }

  const TokenStream& ts_;
  Vec<ItemRange> items_;
  Vec<std::pair<std::size_t, std::size_t>> pending_groups_;
};

}  // namespace

Vec<ItemRange> find_items(const TokenStream& file) { return ItemFinder(file).run(); }

}  // namespace brelk::syntax
