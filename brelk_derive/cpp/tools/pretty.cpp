// `pretty` writes readable Rust: blocks indented by four spaces, one item,
// statement, field or match arm per line, attributes on their own line. Its
// only liberty is whitespace, chosen so that lexing the text again gives the
// same tokens with the same spacing.
#include "tools/pretty.h"

#include <cstdint>
#include <cstdio>

#include "syntax/print.h"
#include "syntax/vec.h"

namespace brelk::syntax {

namespace {

bool is_op_punct(const Token& t) { return t.kind == TokenKind::Punct && t.ch != '\''; }

bool is_word(const Token& t) { return t.kind == TokenKind::Ident || t.kind == TokenKind::Literal; }

constexpr std::size_t kKeywordCount = 32;

// Keywords the printer spaces like words (a different list from the
// parser's reserved words).
bool is_spaced_keyword(Text s) {
  static const char* const kKeywords[kKeywordCount] = {
      "as",     "async",  "await", "break", "const", "continue", "dyn",    "else",
      "enum",   "extern", "for",   "if",    "impl",  "in",       "let",    "loop",
      "match",  "mod",    "move",  "mut",   "ref",   "return",   "static", "struct",
      "trait",  "type",   "union", "unsafe", "use",  "where",    "while",  "yield",
  };
  static const TextSet keywords(kKeywords);
  return keywords.contains(s);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// Whitespace the lexer needs between two adjacent tokens so that it reads
// them back as they are. Returns true when a blank is required.
bool blank_required(const Token& prev, const Token& next) {
  if (prev.kind == TokenKind::Punct && prev.joint) {
    // A joint `/` before `/` or `*` would start a comment.
    return prev.ch == '/' && next.kind == TokenKind::Punct && (next.ch == '/' || next.ch == '*');
  }
  if (prev.kind == TokenKind::Punct && is_op_punct(next)) return true;
  if (is_word(prev) && is_word(next)) return true;
  // `1.` followed by `.` or a word would read as `1` `..` or `1` `.` word.
  if (prev.is_literal() && !prev.text.empty() && prev.text.view().back() == '.' &&
      (is_word(next) || next.is_punct('.')))
    return true;
  if (is_word(prev) && next.is_punct('\'')) return true;
  // `r#x`, `b#`: an identifier glued to `#` may read as a raw prefix.
  if (prev.is_ident() && next.is_punct('#')) return true;
  // `1.` reads as a float.
  if (prev.is_literal() && all_digits(prev.text) && next.is_punct('.')) return true;
  if (prev.is_punct('.') && next.is_literal() && !all_digits(next.text)) return true;
  return false;
}

class Pretty {
 public:
  // With a file, the text goes out in pieces as it is written, so that a
  // long expansion is never held twice.
  Pretty(const TokenStream& tokens, std::FILE* file) : t_(tokens), file_(file) {
    levels_.push_back({true, 0});
  }

  std::string run() {
    for (std::size_t i = 0; i < t_.size(); ++i) emit(i);
    if (written_ || !out_.empty()) out_ += '\n';
    flush();
    return std::move(out_);
  }

 private:
  struct Level {
    bool block;       // top level or directly inside braces
    int angle_depth;  // open generic `<` on this level
    bool closure_params = false;  // between the bars of `|a, b|`
  };

  bool value_end(const Token& t) const {
    if (t.is_literal() || t.kind == TokenKind::Close || t.is_punct('?')) return true;
    return t.is_ident() && !is_spaced_keyword(t.text);
  }

  void write(std::size_t i, std::string_view text, bool blank) {
    if (pending_newline_ && (written_ || !out_.empty())) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(depth_) * 4, ' ');
    } else if (blank && (written_ || !out_.empty())) {
      out_ += ' ';
    }
    pending_newline_ = false;
    out_ += text;
    prev_ = i;
    has_prev_ = true;
    if (file_ != nullptr && out_.size() >= kFlushAt) flush();
  }
  void write(std::size_t i, char c, bool blank) { write(i, std::string_view(&c, 1), blank); }

  void flush() {
    if (file_ == nullptr || out_.empty()) return;
    std::fwrite(out_.data(), 1, out_.size(), file_);
    out_.clear();
    written_ = true;
  }

  // Whether a blank looks right between the previous token and `next`,
  // where the lexer leaves the choice open.
  bool blank_preferred(std::size_t i) {
    const Token& p = t_[prev_];
    const Token& n = t_[i];
    Level& level = levels_.back();
    if (p.kind == TokenKind::Open) return false;
    if (n.kind == TokenKind::Close) return false;
    if (n.kind == TokenKind::Open) {
      if (n.delim == Delimiter::Brace) return true;
      if (p.is_ident()) return is_spaced_keyword(p.text);
      if (p.kind == TokenKind::Close) return false;
      if (p.is_punct('>') && closed_generic_) return false;
      if (p.kind == TokenKind::Punct) return !glue_after_punct(prev_);
      return true;
    }
    if (n.kind == TokenKind::Punct) {
      switch (n.ch) {
        case ',': case ';': case '?': case '.': return false;
        case ':': return p.kind == TokenKind::Punct || (p.is_ident() && is_spaced_keyword(p.text));
        case '!': return !(p.is_ident() && !is_spaced_keyword(p.text));
        case '<':
          if (n.joint) return true;
          return !(p.is_ident() || ends_path_sep(prev_));
        case '>':
          if (level.angle_depth > 0) return false;
          return true;
        case '\'': return !(p.is_punct('&') || p.is_punct('<'));
        case '|':
          if (level.closure_params && !n.joint) return false;
          break;
        default: break;
      }
    }
    if (p.kind == TokenKind::Punct) return !glue_after_punct(prev_);
    return true;
  }

  // Puncts whose right side reads best without a blank: `::`, `.`, `#`,
  // prefix operators and the opening `<` of generics.
  bool glue_after_punct(std::size_t i) {
    const Token& p = t_[i];
    bool after_value = i > 0 && prev_of_prev_value_;
    switch (p.ch) {
      case ':': return i > 0 && t_[i - 1].is_punct(':') && t_[i - 1].joint;
      case '.': case '#': case '$': case '\'': return true;
      case '!': return true;
      case '&': case '*': case '-': return !after_value;
      case '<': return generic_open_;
      case '|': return closure_opened_;
      default: return false;
    }
  }

  void emit(std::size_t i) {
    const Token& tok = t_[i];
    if ((tok.kind == TokenKind::Open || tok.kind == TokenKind::Close) && tok.delim == Delimiter::None)
      return;
    bool blank = false;
    if (has_prev_) {
      const Token& p = t_[prev_];
      bool joint = p.kind == TokenKind::Punct && p.joint;
      blank = blank_required(p, tok) || (!joint && blank_preferred(i));
    }
    Level& level = levels_.back();

    switch (tok.kind) {
      case TokenKind::Open: {
        bool empty = tok.skip == 1 ||
                     (tok.delim == Delimiter::Brace && only_invisible(i + 1, i + tok.skip));
        // An attribute `#[...]` (or `#![...]`) on a block level line.
        bool attribute = level.block && tok.delim == Delimiter::Bracket && has_prev_ &&
                         (t_[prev_].is_punct('#') ||
                          (t_[prev_].is_punct('!') && prev_ > 0 && t_[prev_ - 1].is_punct('#')));
        write(i, open_char(tok.delim), blank);
        bool block = tok.delim == Delimiter::Brace;
        levels_.push_back({block, 0});
        closers_.push_back({attribute, block && !empty});
        if (block && !empty) {
          ++depth_;
          pending_newline_ = true;
        }
        break;
      }
      case TokenKind::Close: {
        Closer c = closers_.empty() ? Closer{false, false} : closers_.back();
        if (!closers_.empty()) closers_.pop_back();
        if (levels_.size() > 1) levels_.pop_back();
        if (c.indented) {
          --depth_;
          pending_newline_ = true;
        }
        write(i, close_char(tok.delim), false);
        if (levels_.back().block) {
          if (c.attribute) pending_newline_ = true;
          if (tok.delim == Delimiter::Brace && breaks_after_brace(i)) pending_newline_ = true;
        }
        break;
      }
      case TokenKind::Punct: {
        bool after_value = has_prev_ && value_end(t_[prev_]);
        bool has_prev_before = has_prev_;
        std::size_t prev_before = prev_;
        if (tok.ch == '<' && !tok.joint) {
          generic_open_ = has_prev_ && (t_[prev_].is_ident() || ends_path_sep(prev_));
          if (generic_open_) ++level.angle_depth;
        }
        closed_generic_ = false;
        closure_opened_ = false;
        if (tok.ch == '|' && !tok.joint && !(has_prev_ && t_[prev_].is_punct('|') && t_[prev_].joint)) {
          if (level.closure_params) {
            level.closure_params = false;
          } else if (!after_value) {
            level.closure_params = true;
            closure_opened_ = true;
          }
        }
        if (tok.ch == '>' && level.angle_depth > 0 &&
            !(has_prev_ && t_[prev_].joint && (t_[prev_].ch == '-' || t_[prev_].ch == '='))) {
          --level.angle_depth;
          closed_generic_ = true;
        }
        write(i, tok.ch, blank);
        // Inside an operator (`&&`, `->`) keep what preceded its first char.
        if (!(has_prev_before && t_[prev_before].kind == TokenKind::Punct && t_[prev_before].joint))
          prev_of_prev_value_ = after_value;
        if (level.block && !tok.joint && tok.ch == ';') {
          pending_newline_ = true;
          level.angle_depth = 0;
        }
        if (level.block && !tok.joint && tok.ch == ',' && level.angle_depth == 0 && !level.closure_params)
          pending_newline_ = true;
        break;
      }
      case TokenKind::Ident:
      case TokenKind::Literal:
        write(i, tok.text, blank);
        break;
    }
  }

  // Whether the token at `i` is the second `:` of `::`.
  bool ends_path_sep(std::size_t i) const {
    return t_[i].is_punct(':') && i > 0 && t_[i - 1].is_punct(':') && t_[i - 1].joint;
  }

  bool only_invisible(std::size_t begin, std::size_t end) const {
    for (std::size_t k = begin; k < end; ++k) {
      if (!((t_[k].kind == TokenKind::Open || t_[k].kind == TokenKind::Close) &&
            t_[k].delim == Delimiter::None))
        return false;
    }
    return true;
  }

  // After a block's `}`, the line ends unless the construct goes on:
  // `} else`, `};`, `},`, `}.method()`, `})`.
  bool breaks_after_brace(std::size_t close) const {
    std::size_t k = close + 1;
    while (k < t_.size() && (t_[k].kind == TokenKind::Open || t_[k].kind == TokenKind::Close) &&
           t_[k].delim == Delimiter::None)
      ++k;
    if (k >= t_.size()) return false;
    const Token& n = t_[k];
    if (n.kind == TokenKind::Close) return false;
    if (n.kind == TokenKind::Punct) return n.ch == '#';
    if (n.is_ident("else") || n.is_ident("as")) return false;
    return true;
  }

  struct Closer {
    bool attribute;
    bool indented;
  };

  static constexpr std::size_t kFlushAt = 1 << 16;

  const TokenStream& t_;
  std::FILE* file_;
  bool written_ = false;  // some text already went to file_
  std::string out_;
  Vec<Level> levels_;
  Vec<Closer> closers_;
  int depth_ = 0;
  bool pending_newline_ = false;
  std::size_t prev_ = 0;
  bool has_prev_ = false;
  bool prev_of_prev_value_ = false;  // the token before the last punct ended a value
  bool generic_open_ = false;        // the last `<` opened generics
  bool closed_generic_ = false;      // the last punct was a `>` closing generics
  bool closure_opened_ = false;      // the last punct opened closure parameters
};

}  // namespace

std::string pretty(const TokenStream& tokens) { return Pretty(tokens, nullptr).run(); }

void pretty(const TokenStream& tokens, std::FILE* file) { Pretty(tokens, file).run(); }

}  // namespace brelk::syntax
