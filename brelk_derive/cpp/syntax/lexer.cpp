// Rust lexical grammar: source text to a flat token stream.
//
// One pass over the bytes with a stack of open groups. Positions are tracked
// as 1-based line and column (columns count characters, not bytes) so that
// the CLI can report them; in `lex_str` every token gets one fixed span.
// Every input is handled without asserting: malformed text ends the pass with
// a positioned error.
#include "syntax/lexer.h"

#include <cstdio>
#include <utility>

namespace brelk::syntax {

namespace {

// Both ends are inclusive. `in_table` relies on the tables below being sorted by `lo` with no
// overlapping ranges, so a new range must go in at its sorted place.
struct Range32 {
  char32_t lo, hi;
};

// Non-ASCII characters that are not identifier characters: punctuation,
// symbols, spaces, emoji and private use. Everything else outside ASCII is
// taken as a letter, a compact stand-in for the XID tables.
constexpr Range32 kNotIdent[] = {
    {0x80, 0xA9},       {0xAB, 0xB4},       {0xB6, 0xB9},       {0xBB, 0xBF},
    {0xD7, 0xD7},       {0xF7, 0xF7},       {0x37E, 0x37E},     {0x387, 0x387},
    {0x55A, 0x55F},     {0x589, 0x58A},     {0x5BE, 0x5BE},     {0x5C0, 0x5C0},
    {0x5C3, 0x5C3},     {0x5C6, 0x5C6},     {0x5F3, 0x5F4},     {0x600, 0x60F},
    {0x61B, 0x61F},     {0x66A, 0x66D},     {0x6D4, 0x6D4},     {0x964, 0x965},
    {0xE3F, 0xE3F},     {0xE4F, 0xE4F},     {0xE5A, 0xE5B},     {0x1680, 0x1680},
    {0x2000, 0x203E},   {0x2041, 0x2053},   {0x2055, 0x2070},   {0x2074, 0x207E},
    {0x2080, 0x208E},   {0x20A0, 0x20CF},   {0x2100, 0x2101},   {0x2103, 0x2106},
    {0x2108, 0x2109},   {0x2114, 0x2114},   {0x2116, 0x2117},   {0x211E, 0x2123},
    {0x2125, 0x2125},   {0x2127, 0x2127},   {0x2129, 0x2129},   {0x212E, 0x212E},
    {0x213A, 0x213B},   {0x2140, 0x2144},   {0x214A, 0x214D},   {0x214F, 0x215F},
    {0x2189, 0x218B},   {0x2190, 0x2BFF},   {0x2CE5, 0x2CEA},   {0x2CF9, 0x2CFF},
    {0x2E00, 0x2E7F},   {0x2FF0, 0x2FFF},   {0x3000, 0x3004},   {0x3008, 0x3020},
    {0x3030, 0x3030},   {0x3036, 0x3037},   {0x303D, 0x303F},   {0x309B, 0x309C},
    {0x30A0, 0x30A0},   {0x30FB, 0x30FB},   {0xD800, 0xF8FF},   {0xFD3E, 0xFD3F},
    {0xFE10, 0xFE1F},   {0xFE30, 0xFE32},   {0xFE35, 0xFE4C},   {0xFE50, 0xFE6F},
    {0xFEFF, 0xFEFF},   {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20},   {0xFF3B, 0xFF3E},
    {0xFF40, 0xFF40},   {0xFF5B, 0xFF65},   {0xFFE0, 0xFFEE},   {0xFFF0, 0xFFFF},
    {0x1F000, 0x1FBFF}, {0xE0000, 0xE00FF}, {0xF0000, 0x10FFFF},
};

// Combining marks: identifier characters, but not at the start.
constexpr Range32 kContinueOnly[] = {
    {0x300, 0x36F},   {0x483, 0x489},   {0x591, 0x5BD},   {0x610, 0x61A},
    {0x64B, 0x65F},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// For 0xAA in `kNotIdent` the last range starting at or before it is {0x80, 0xA9}, which ends too
// early, so the result is false and the character counts as a letter. 0xD7 lands in {0xD7, 0xD7}
// and gives true.
template <std::size_t N>
bool in_table(const Range32 (&table)[N], char32_t c) {
  // Binary search for the last range starting at or before `c`.
  std::size_t lo = 0;
  std::size_t hi = N;
  // Ranges before `lo` start at or before `c`, and ranges from `hi` on start after it. The loop
  // ends with `lo` one past the candidate.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (table[mid].lo <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // `lo` is 0 when `c` lies before the first range, where `table[lo - 1]` would be out of bounds.
  return lo > 0 && c <= table[lo - 1].hi;
}

bool is_whitespace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

bool is_ident_continue(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  // The upper bound also rejects `kEof` and `kInvalid`, so the loops that consume an identifier
  // stop at the end of input and at a bad byte without a test of their own.
  return c <= 0x10FFFF && !is_whitespace(c) && !in_table(kNotIdent, c);
}

bool is_ident_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return is_ident_continue(c) && !in_table(kContinueOnly, c);
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters that form operators; a punct directly followed by one of these
// is joint.
bool is_op_char(char32_t c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*':
    case '/': case '%': case '^': case '&': case '|': case '@': case '.': case ',':
    case ';': case ':': case '#': case '$': case '?':
      return true;
    default:
      return false;
  }
}

// Both markers lie above 0x10FFFF, the largest character `decode_at` can return, so they cannot be
// mistaken for real input.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kInvalid = 0xFFFFFFFE;

// Decodes the UTF-8 sequence at `s[i]`. `len` gets its length; invalid
// bytes decode as kInvalid with length 1.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  if (i >= s.size()) {
    len = 0;
    return kEof;
  }
  auto b = static_cast<unsigned char>(s[i]);
  // Set before the checks below so that each invalid return reports length 1, which lets a caller
  // step over the bad byte.
  len = 1;
  if (b < 0x80) return b;
  // The lead byte's high bits give the length: 110 for two bytes, 1110 for three, 11110 for four.
  // A stray continuation byte matches none and yields 0.
  std::size_t n = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return kInvalid;
  char32_t c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  // Each continuation byte adds six bits. For C3 A9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9.
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return kInvalid;
    c = (c << 6) | (cb & 0x3F);
  }
  // The smallest character that needs each length, indexed by that length. It rejects overlong
  // forms: C0 80 decodes to 0, which is below 0x80.
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalid;
  len = n;
  return c;
}

// A character as a message shows it: printable ASCII as itself, anything
// else as its Rust escape.
std::string describe_char(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return std::string(1, static_cast<char>(c));
  switch (c) {
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\n': return "\\n";
    default: break;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  return buf;
}

// As an end position this is exclusive: a token `ab` at column 1 runs from column 1 to column 3.
struct Pos {
  std::uint32_t line = 1, column = 1;
};

// A lexer is good for one run, since `run` moves the tokens out. Each handler called by `step`
// saves `here_` as the start, advances the cursor, then either pushes tokens or calls `fail`. The
// source, the span table and the error object are borrowed and must outlive the run.
class Lexer {
 public:
  Lexer(std::string_view src, SpanTable* table, SpanId fixed, Error* error)
      : src_(src), table_(table), fixed_(fixed), error_(error) {}

  Opt<TokenStream> run(bool is_file) {
    if (is_file) skip_file_prelude();
    while (!failed_ && pos_ < src_.size()) step();
    // Tested before the stack, because an error in the middle of the text usually leaves groups
    // open that are not the real problem.
    if (failed_) return nullopt;
    if (!stack_.empty()) {
      // The innermost open group is the one reported: for `([` that is the bracket. Its span is
      // widened by one column, the width of the delimiter.
      const OpenGroup& g = stack_.back();
      Pos after = g.start;
      ++after.column;
      fail(g.start, after, "unclosed delimiter");
      return nullopt;
    }
    return std::move(out_);
  }

 private:
  // `index` is the place of the opening token in `out_`. `close` uses it to compare delimiters and
  // to fill in the span once the end is known.
  struct OpenGroup {
    std::size_t index;
    char ch;
    Pos start;
  };

  char32_t peek(std::size_t ahead_bytes = 0) const {
    std::size_t len;
    return decode_at(src_, pos_ + ahead_bytes, len);
  }
  // The character after the one at byte offset `at` from the cursor, and
  // its offset.
  char32_t peek_after(std::size_t at, std::size_t& next_at) const {
    std::size_t len;
    decode_at(src_, pos_ + at, len);
    // At the end of input the length is 0, so the offset stays put and the second decode gives
    // `kEof` again.
    next_at = at + (len == 0 ? 0 : len);
    return decode_at(src_, pos_ + next_at, len);
  }
  char byte(std::size_t ahead = 0) const {
    // The end of input and a real NUL byte both read as '\0', so callers for whom the difference
    // matters also ask `at_end`.
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }
  bool at_end(std::size_t ahead = 0) const { return pos_ + ahead >= src_.size(); }

  // Advances the offset and the position together, and stops at the end of the source if `n` is
  // too large. Continuation bytes do not move the column, so a two-byte `é` counts as one. Moving
  // `pos_` directly over text with newlines would make later spans wrong.
  void bump_bytes(std::size_t n) {
    for (std::size_t k = 0; k < n && pos_ < src_.size(); ++k) {
      auto b = static_cast<unsigned char>(src_[pos_++]);
      if (b == '\n') {
        ++here_.line;
        here_.column = 1;
      } else if ((b & 0xC0) != 0x80) {
        ++here_.column;
      }
    }
  }
  void bump_char() {
    std::size_t len;
    decode_at(src_, pos_, len);
    bump_bytes(len == 0 ? 1 : len);
  }

  SpanId span(Pos start, Pos end) {
    // Without a table, as in `lex_str`, positions are dropped and the tokens share the caller's
    // span.
    if (!table_) return fixed_;
    return table_->add({start.line, start.column, end.line, end.column});
  }

  bool fail(Pos start, Pos end, std::string message) {
    // Only the first failure is recorded, so a later one cannot overwrite it. The failure counts
    // even when the caller passed no error object.
    if (!failed_) {
      failed_ = true;
      if (error_) {
        SpanId s = span(start, end);
        *error_ = Error(s, s, std::move(message));
      }
    }
    // The constant result lets a function returning bool, such as `exponent`, report and leave in
    // one statement.
    return false;
  }
  bool fail_here(Pos start, std::string message) { return fail(start, here_, std::move(message)); }
  bool fail_here(Pos start, const char* message) { return fail(start, here_, message); }

  void skip_file_prelude() {
    // The byte order mark is skipped by setting the offset alone, which leaves the first real
    // character at column 1.
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (src_.substr(pos_, 2) != "#!") return;
    // `#![attr]` is an inner attribute, not a shebang: look past blanks and
    // comments for the `[`.
    std::size_t i = pos_ + 2;
    while (i < src_.size()) {
      char c = src_[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else if (src_.substr(i, 2) == "//") {
        while (i < src_.size() && src_[i] != '\n') ++i;
      } else if (src_.substr(i, 2) == "/*") {
        std::size_t end = src_.find("*/", i + 2);
        i = end == std::string_view::npos ? src_.size() : end + 2;
      } else {
        break;
      }
    }
    // The lookahead used its own index, so the cursor still stands on the `#` and the attribute is
    // lexed as ordinary tokens. For a real shebang the loop below stops before the newline, which
    // `step` then consumes and counts.
    if (i < src_.size() && src_[i] == '[') return;
    while (pos_ < src_.size() && src_[pos_] != '\n') bump_bytes(1);
  }

  // Consumes at least one byte on each call, which is what ends the loop in `run`. Comments must
  // be recognised before the operator test, since `/` is an operator character as well.
  void step() {
    std::size_t len;
    char32_t c = decode_at(src_, pos_, len);
    Pos start = here_;
    if (c == kInvalid) {
      bump_bytes(1);
      fail_here(start, "stream did not contain valid UTF-8");
      return;
    }
    if (is_whitespace(c)) {
      bump_bytes(len);
      return;
    }
    if (c == '/' && byte(1) == '/') return line_comment();
    if (c == '/' && byte(1) == '*') return block_comment();
    switch (c) {
      case '(': return open(Delimiter::Parenthesis, '(');
      case '[': return open(Delimiter::Bracket, '[');
      case '{': return open(Delimiter::Brace, '{');
      case ')': return close(Delimiter::Parenthesis, ')');
      case ']': return close(Delimiter::Bracket, ']');
      case '}': return close(Delimiter::Brace, '}');
      case '"': return quoted(start, 0, "unterminated double quote string");
      case '\'': return quote_or_lifetime();
      default: break;
    }
    if (is_digit(c)) return number();
    if (is_ident_start(c)) return word();
    if (is_op_char(c)) {
      bump_bytes(1);
      push_punct(static_cast<char>(c), start);
      return;
    }
    bump_bytes(len);
    fail_here(start, "unknown start of token: " + describe_char(c));
  }

  // The cursor is already past `ch`. In `=> x` the `=` is joint and the `>` is not. In `=//x` the
  // `=` is not joint either, because the slash after it starts a comment rather than an operator.
  void push_punct(char ch, Pos start) {
    char next = byte();
    bool joint = is_op_char(static_cast<unsigned char>(next)) &&
                 !(next == '/' && (byte(1) == '/' || byte(1) == '*'));
    out_.push(Token::punct(ch, joint, span(start, here_)));
  }

  void open(Delimiter d, char ch) {
    Pos start = here_;
    bump_bytes(1);
    // The span is only a placeholder here; `close` replaces it with one covering the whole group.
    std::size_t index = out_.open_group(d, fixed_);
    stack_.push_back({index, ch, start});
  }

  void close(Delimiter d, char ch) {
    Pos start = here_;
    bump_bytes(1);
    std::string shown = std::string("`") + ch + "`";
    if (stack_.empty()) {
      fail_here(start, "unexpected closing delimiter: " + shown);
      return;
    }
    OpenGroup g = stack_.back();
    // Only the innermost group may be closed, so `(]` fails here. The entry can stay on the stack
    // in that case because the failure ends the run.
    if (out_[g.index].delim != d) {
      fail_here(start, "mismatched closing delimiter: " + shown);
      return;
    }
    stack_.pop_back();
    // Runs from the opening delimiter to just past the closing one.
    SpanId s = span(g.start, here_);
    out_[g.index].span = s;
    out_.close_group(g.index);
  }

  void line_comment() {
    Pos start = here_;
    std::size_t begin = pos_;
    while (pos_ < src_.size() && src_[pos_] != '\n') bump_bytes(1);
    std::string_view text = src_.substr(begin, pos_ - begin);
    // Exactly three slashes make an outer doc comment; `////` is a plain one. `//!` is the inner
    // form.
    bool outer = text.size() >= 3 && text[2] == '/' && !(text.size() >= 4 && text[3] == '/');
    bool inner = text.size() >= 3 && text[2] == '!';
    if (!outer && !inner) return;
    std::string_view body = text.substr(3);
    // The text stops before the newline, so with CRLF line ends a carriage return would otherwise
    // end up in the documentation.
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    doc_attribute(inner, body, span(start, here_));
  }

  void block_comment() {
    Pos start = here_;
    std::size_t begin = pos_;
    bump_bytes(2);
    int depth = 1;
    while (pos_ < src_.size() && depth > 0) {
      if (byte() == '/' && byte(1) == '*') {
        bump_bytes(2);
        ++depth;
      } else if (byte() == '*' && byte(1) == '/') {
        bump_bytes(2);
        --depth;
      } else {
        bump_bytes(1);
      }
    }
    std::string_view text = src_.substr(begin, pos_ - begin);
    // `/**/` and `/***...` are plain comments.
    bool outer = text.size() >= 3 && text[2] == '*' && !(text.size() >= 4 && text[3] == '*') &&
                 text.substr(0, 4) != "/**/";
    bool inner = text.size() >= 3 && text[2] == '!';
    // Checked after the kind is known, because the message differs for doc comments.
    if (depth > 0) {
      fail_here(start, outer || inner ? "unterminated block doc-comment" : "unterminated block comment");
      return;
    }
    if (!outer && !inner) return;
    doc_attribute(inner, text.substr(3, text.size() - 5), span(start, here_));
  }

  // `#[doc = "..."]` (`#![doc = "..."]`) with every token on the comment.
  void doc_attribute(bool inner, std::string_view body, SpanId s) {
    out_.punct('#', false, s);
    if (inner) out_.punct('!', false, s);
    std::size_t open = out_.open_group(Delimiter::Bracket, s);
    out_.ident("doc", s);
    out_.punct('=', false, s);
    std::string lit = debug_str(body);
    std::string escaped;
    escaped.reserve(lit.size());
    // `debug_str` leaves apostrophes alone, so they are escaped here: the body ` it's` becomes `"
    // it\'s"`. `unescape` turns `\'` back into a plain apostrophe.
    for (char ch : lit) {
      if (ch == '\'') escaped += '\\';
      escaped += ch;
    }
    out_.literal(std::move(escaped), s);
    out_.close_group(open);
  }

  // Takes an identifier directly after a literal, such as the `u8` in `1u8`, into the same token.
  // Which suffixes make sense is not decided here.
  void eat_suffix() {
    std::size_t len;
    if (!is_ident_start(decode_at(src_, pos_, len))) return;
    while (is_ident_continue(decode_at(src_, pos_, len))) bump_bytes(len);
  }

  // The token keeps the source text from `begin` to the cursor unchanged, with prefix, quotes and
  // suffix. Call it after `eat_suffix`, or the suffix would become a separate identifier.
  void push_literal(std::size_t begin, Pos start) {
    out_.push(Token::literal(Text(src_.substr(begin, pos_ - begin)), span(start, here_)));
  }

  // A `"`-delimited literal whose opening quote is `prefix_len` bytes into
  // the token (after `b` or `c`).
  void quoted(Pos start, std::size_t prefix_len, const char* unterminated) {
    std::size_t begin = pos_;
    bump_bytes(prefix_len + 1);
    while (true) {
      if (at_end()) {
        fail_here(start, unterminated);
        return;
      }
      char c = byte();
      if (c == '"') break;
      // Steps over the backslash so that `bump_char` takes the escaped character, and `\"` does
      // not end the literal. If the source ends after the backslash, `continue` leads to the
      // unterminated error. The escapes themselves are not checked here.
      if (c == '\\') {
        bump_bytes(1);
        if (at_end()) continue;
      }
      bump_char();
    }
    bump_bytes(1);
    eat_suffix();
    push_literal(begin, start);
  }

  // `r#"..."#` with `prefix_len` bytes (the `r`, `br` or `cr`) before the
  // hashes.
  void raw_string(Pos start, std::size_t prefix_len) {
    std::size_t begin = pos_;
    bump_bytes(prefix_len);
    std::size_t hashes = 0;
    while (byte() == '#' && !at_end()) {
      ++hashes;
      bump_bytes(1);
    }
    if (byte() != '"' || at_end()) {
      if (at_end()) {
        fail_here(start, "unterminated raw string");
      } else {
        // This error marks only the offending character, not the literal from its start.
        Pos bad = here_;
        std::size_t len;
        char32_t c = decode_at(src_, pos_, len);
        bump_bytes(len);
        fail(bad, here_,
             "found invalid character; only `#` is allowed in raw string delimitation: " +
                 describe_char(c));
      }
      return;
    }
    if (hashes > 255) {
      fail_here(start, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but found " +
                           std::to_string(hashes));
      return;
    }
    bump_bytes(1);
    // With two hashes the closing text is `"##`, so a `"#` inside the body is plain content.
    std::string closing = "\"" + std::string(hashes, '#');
    std::size_t end = src_.find(closing, pos_);
    if (end == std::string_view::npos) {
      // Moves to the end first so that the error's span covers all the text the open literal
      // swallowed.
      bump_bytes(src_.size() - pos_);
      fail_here(start, "unterminated raw string");
      return;
    }
    // Goes through `bump_bytes` instead of assigning `pos_`, so that newlines inside the body are
    // counted.
    bump_bytes(end + closing.size() - pos_);
    eat_suffix();
    push_literal(begin, start);
  }

  // A `'`-quoted char or byte literal starting at the cursor, `prefix_len`
  // bytes before the quote. The cursor is on the prefix.
  void char_literal(Pos start, std::size_t prefix_len, const char* unterminated) {
    std::size_t begin = pos_;
    bump_bytes(prefix_len + 1);
    if (byte() == '\'' && !at_end()) {
      bump_bytes(1);
      fail_here(start, "empty character literal");
      return;
    }
    std::size_t chars = 0;
    while (true) {
      // A newline ends the search, so a forgotten quote does not swallow the lines below.
      if (at_end() || byte() == '\n') {
        fail_here(start, unterminated);
        return;
      }
      char c = byte();
      if (c == '\'') break;
      if (c == '\\') {
        // One escape is one character: `\n`, `\x7f`, `\u{1F600}`.
        bump_bytes(1);
        if (at_end()) continue;
        if (byte() == 'u' && byte(1) == '{') {
          while (!at_end() && byte() != '}' && byte() != '\'' && byte() != '\n') bump_bytes(1);
          if (byte() == '}') bump_bytes(1);
          ++chars;
          continue;
        }
        // Takes at most two hex digits, so `'\x7f'` counts as one character and `'\x7fa'` as two.
        // Other escapes fall through to `bump_char`, which steps over the escaped character, a
        // quote included.
        if (byte() == 'x') {
          bump_bytes(1);
          for (int k = 0; k < 2 && is_hex_digit(static_cast<unsigned char>(byte())) && !at_end(); ++k)
            bump_bytes(1);
          ++chars;
          continue;
        }
      }
      bump_char();
      ++chars;
    }
    bump_bytes(1);
    if (chars > 1) {
      fail_here(start, "character literal may only contain one codepoint");
      return;
    }
    eat_suffix();
    push_literal(begin, start);
  }

  // Two characters of lookahead tell the forms apart. In `'a'` the third character is a quote,
  // which makes a character literal; in `'a,` it is not, which makes a lifetime. A backslash in
  // second place can only start a literal.
  void quote_or_lifetime() {
    Pos start = here_;
    std::size_t second_at;
    char32_t second = peek_after(0, second_at);
    std::size_t third_at;
    char32_t third = peek_after(second_at, third_at);
    if (second == '\\' || (second != kEof && second != '\n' && third == '\''))
      return char_literal(start, 0, "unterminated character literal");
    bool raw = second == 'r' && third == '#';
    std::size_t after_hash_at;
    // `'r#` counts as a raw lifetime only if an identifier follows the hash. Otherwise it is the
    // lifetime `'r` followed by a `#`.
    if (raw) raw = is_ident_start(peek_after(third_at, after_hash_at));
    if (is_ident_start(second) || is_digit(second) || raw) {
      bump_bytes(1);
      Pos ident_start = here_;
      std::size_t begin = pos_;
      // Steps over `r#` by hand, since `#` is not an identifier character and would stop the loop
      // at once.
      if (raw) bump_bytes(2);
      std::size_t len;
      while (is_ident_continue(decode_at(src_, pos_, len))) bump_bytes(len);
      if (byte() == '\'' && !at_end()) {
        // `'ab'`: a character literal with more than one character.
        bump_bytes(1);
        fail_here(start, "character literal may only contain one codepoint");
        return;
      }
      // Digits were let into this branch so that `'1a` gets this message; `'12'` has already been
      // reported above as a literal that is too long.
      if (is_digit(second)) {
        fail_here(start, "lifetimes cannot start with a number");
        return;
      }
      // A lifetime becomes two tokens: a joint `'` and an identifier without the quote, each with
      // its own span.
      out_.push(Token::punct('\'', true, span(start, ident_start)));
      out_.push(Token::ident(Text(src_.substr(begin, pos_ - begin)), span(ident_start, here_)));
      return;
    }
    char_literal(start, 0, "unterminated character literal");
  }

  void word() {
    Pos start = here_;
    char c0 = byte();
    char c1 = byte(1);
    char c2 = byte(2);
    std::size_t len;
    if (c0 == 'r' && c1 == '#' && is_ident_start(decode_at(src_, pos_ + 2, len))) {
      std::size_t begin = pos_;
      bump_bytes(2);
      while (is_ident_continue(decode_at(src_, pos_, len))) bump_bytes(len);
      // The token text keeps the `r#`; only the comparison below uses the bare name.
      std::string text(src_.substr(begin, pos_ - begin));
      std::string_view bare = unraw_text(text);
      if (bare == "_" || bare == "crate" || bare == "self" || bare == "super" || bare == "Self") {
        fail_here(start, "`" + std::string(bare) + "` cannot be a raw identifier");
        return;
      }
      out_.push(Token::ident(std::move(text), span(start, here_)));
      return;
    }
    // A lone `r#` followed by neither a quote nor another hash is not a string. `r#1` falls
    // through and gives the identifier `r`, then `#` and `1`.
    if (c0 == 'r' && (c1 == '"' || (c1 == '#' && (c2 == '#' || c2 == '"'))))
      return raw_string(start, 1);
    if ((c0 == 'b' || c0 == 'c') && c1 == 'r' && (c2 == '"' || c2 == '#'))
      return raw_string(start, 2);
    if (c0 == 'b' && c1 == '"') return quoted(start, 1, "unterminated double quote byte string");
    if (c0 == 'c' && c1 == '"') return quoted(start, 1, "unterminated C string");
    if (c0 == 'b' && c1 == '\'') return char_literal(start, 1, "unterminated byte constant");
    // Keywords and `_` also end up here and become identifier tokens.
    std::size_t begin = pos_;
    while (is_ident_continue(decode_at(src_, pos_, len))) bump_bytes(len);
    out_.push(Token::ident(Text(src_.substr(begin, pos_ - begin)), span(start, here_)));
  }

  // Whether the number being lexed is a tuple index (`x.0.1`): right after
  // a lone `.`, a number never takes a fraction.
  bool after_field_dot() const {
    // In `x.0.1` the `0` follows a lone dot, so the result is `0`, `.`, `1` rather than the float
    // `0.1`. In `1..2.5` the dot before `2` is preceded by a joint dot, so it belongs to a range
    // and `2.5` stays whole.
    std::size_t n = out_.size();
    if (n == 0 || !out_[n - 1].is_punct('.')) return false;
    return !(n >= 2 && out_[n - 2].is_punct('.') && out_[n - 2].joint);
  }

  // Underscores are consumed but do not set `any`, so `0x_` is still reported as having no digits.
  // `any` is only ever set, not cleared, so the caller initialises it.
  void eat_digits(bool hex, bool& any) {
    while (!at_end()) {
      char c = byte();
      if (c == '_') {
        bump_bytes(1);
      } else if (hex ? is_hex_digit(static_cast<unsigned char>(c)) : is_digit(static_cast<unsigned char>(c))) {
        any = true;
        bump_bytes(1);
      } else {
        break;
      }
    }
  }

  // `e10`, `E-3`; the cursor is on the `e`.
  bool exponent(Pos start) {
    bump_bytes(1);
    if (byte() == '+' || byte() == '-') bump_bytes(1);
    bool any = false;
    eat_digits(false, any);
    if (!any) return fail_here(start, "expected at least one digit in exponent");
    return true;
  }

  void number() {
    Pos start = here_;
    std::size_t begin = pos_;
    bool any = false;
    char base = byte(1);
    if (byte() == '0' && (base == 'x' || base == 'o' || base == 'b')) {
      bump_bytes(2);
      // Letters count as digits for `x` only: `0x1Fu8` reads the digits `1F` and leaves `u8` as
      // the suffix.
      eat_digits(base == 'x', any);
      if (!any) {
        fail_here(start, "no valid digits found for number");
        return;
      }
      eat_suffix();
      push_literal(begin, start);
      return;
    }
    eat_digits(false, any);
    if (!after_field_dot()) {
      std::size_t len;
      char32_t after_dot = decode_at(src_, pos_ + 1, len);
      // The dot joins the number in `1.5` and in a bare `1.`. It stays out in `1..2`, a range, and
      // in `1.max(2)`, a method call, where the number ends at `1`.
      if (byte() == '.' && !at_end() && after_dot != '.' && !is_ident_start(after_dot)) {
        bump_bytes(1);
        if (is_digit(static_cast<unsigned char>(byte())) && !at_end()) {
          eat_digits(false, any);
          if ((byte() == 'e' || byte() == 'E') && !exponent(start)) return;
        }
      } else if ((byte() == 'e' || byte() == 'E') && !at_end()) {
        if (!exponent(start)) return;
      }
    }
    eat_suffix();
    push_literal(begin, start);
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  // The line and column of `pos_`.
  Pos here_;
  SpanTable* table_;
  // The span of all tokens when there is no table, and the placeholder for open groups when there
  // is one.
  SpanId fixed_;
  Error* error_;
  bool failed_ = false;
  // Open groups, innermost last; it must be empty at the end of the source.
  Vec<OpenGroup> stack_;
  TokenStream out_;
};

bool hex_value(char c, std::uint32_t& v) {
  if (c >= '0' && c <= '9') v = static_cast<std::uint32_t>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<std::uint32_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<std::uint32_t>(c - 'A' + 10);
  else return false;
  return true;
}

// Expects a valid character: the range and surrogate checks are left to `unescape`. 0x20AC takes
// the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool valid_suffix(std::string_view s) {
  std::size_t i = 0, len;
  if (s.empty()) return true;
  if (!is_ident_start(decode_at(s, 0, len))) return false;
  // Starts after the first character and advances by the decoded length, so the rest must be one
  // identifier up to its end: `u8` passes, `u 8` does not.
  for (i = len; i < s.size(); i += len) {
    if (!is_ident_continue(decode_at(s, i, len))) return false;
  }
  return true;
}

// Decodes the body of a non-raw string literal (between the quotes).
bool unescape(std::string_view body, std::string& out) {
  for (std::size_t i = 0; i < body.size();) {
    char c = body[i];
    // CRLF inside a literal becomes a single newline, while a lone carriage return is kept.
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      out += '\n';
      i += 2;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return false;
    char e = body[i + 1];
    // From here on `i` points just past the escape letter, which is where the `x`, `u` and line
    // continuation cases begin reading.
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '0': out += '\0'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        std::uint32_t hi, lo;
        if (i + 2 > body.size() || !hex_value(body[i], hi) || !hex_value(body[i + 1], lo)) return false;
        // `\x` stops at 0x7F, so the result is one ASCII byte: `\x41` gives 4 * 16 + 1 = 65, the
        // letter A.
        if (hi > 7) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      case 'u': {
        if (i >= body.size() || body[i] != '{') return false;
        ++i;
        std::uint32_t value = 0;
        int digits = 0;
        while (i < body.size() && body[i] != '}') {
          std::uint32_t d;
          if (body[i] == '_' && digits > 0) {
            ++i;
            continue;
          }
          // With at most six hex digits the value stays below 2^24, so it cannot overflow before
          // the range check. Underscores are allowed after the first digit and are not counted.
          if (!hex_value(body[i], d) || ++digits > 6) return false;
          value = value * 16 + d;
          ++i;
        }
        if (i >= body.size() || digits == 0) return false;
        ++i;
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        append_utf8(out, value);
        break;
      }
      // `i` is moved back onto the newline so that the loop removes it with the blanks that
      // follow: `a`, a backslash, a newline and three spaces before `b` give `ab`.
      case '\n':
      case '\r':
        // Line continuation: the newline and the blanks after it vanish.
        --i;
        while (i < body.size() &&
               (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
          ++i;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

// Gives tokens their own spans in `spans`. On failure the result is empty and the first error is
// in `*error`, if one was passed.
Opt<TokenStream> lex_file(std::string_view source, SpanTable& spans, Error* error) {
  return Lexer(source, &spans, kCallSite, error).run(true);
}

Opt<TokenStream> lex_str(std::string_view source, SpanId span, Error* error) {
  return Lexer(source, nullptr, span, error).run(false);
}

// Takes the text of a literal token and accepts only plain and raw strings. Byte strings, C
// strings, characters and numbers start with another character and give an empty result.
Opt<StrLit> parse_str_lit(std::string_view text) {
  if (text.empty()) return nullopt;
  StrLit lit;
  if (text[0] == '"') {
    // An escape advances by two, so `\"` does not end the search. That step may jump past the end,
    // which the check after the loop treats as unterminated.
    std::size_t i = 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    if (i >= text.size()) return nullopt;
    if (!unescape(text.substr(1, i - 1), lit.value)) return nullopt;
    lit.suffix = std::string(text.substr(i + 1));
  } else if (text[0] == 'r') {
    // `hashes` first serves as an index after the `r` and becomes a count once 1 is subtracted.
    // For `r##"a"##` the index stops at 3, the count is 2, the quote is at 1 + 2 and the body
    // starts at 2 + 2.
    std::size_t hashes = 1;
    while (hashes < text.size() && text[hashes] == '#') ++hashes;
    hashes -= 1;
    if (1 + hashes >= text.size() || text[1 + hashes] != '"') return nullopt;
    std::string closing = "\"" + std::string(hashes, '#');
    std::size_t body_start = 2 + hashes;
    std::size_t end = text.find(closing, body_start);
    if (end == std::string_view::npos) return nullopt;
    std::string_view body = text.substr(body_start, end - body_start);
    // Raw bodies have no escapes; the only change is that the carriage return of a CRLF is
    // dropped.
    for (std::size_t k = 0; k < body.size(); ++k) {
      if (body[k] == '\r' && k + 1 < body.size() && body[k + 1] == '\n') continue;
      lit.value += body[k];
    }
    lit.suffix = std::string(text.substr(end + closing.size()));
  } else {
    return nullopt;
  }
  // Whatever follows the closing quote must be empty or a single identifier, so text with anything
  // else after the literal is rejected.
  if (!valid_suffix(lit.suffix)) return nullopt;
  return lit;
}

}  // namespace brelk::syntax
