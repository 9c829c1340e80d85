// brelk-expand: expands the brelk derives of Rust source files and prints
// the generated code, reporting errors at the positions the compiler would.
//
//   brelk-expand [--derive Serialize|Deserialize]... [--item NAME]... [--all] FILE...
//
// Each derive gets the tokens the compiler hands it: the item with its
// attributes minus every `#[derive(...)]` up to and including the one naming
// this derive, with the call site at the derive's path in that list.
//
// `brelk_expand_main` (tools/expand.h) is the whole tool; the CMake
// executable and the cargo binary only call it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "lib.h"
#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/vec.h"
#include "tools/expand.h"
#include "tools/items.h"
#include "tools/pretty.h"

namespace {

using brelk::nullopt;
using brelk::Opt;
using brelk::Vec;
using brelk::syntax::SourceRange;
using brelk::syntax::SpanId;
using brelk::syntax::SpanTable;
using brelk::syntax::Token;
using brelk::syntax::TokenStream;

enum class Derive { Serialize, Deserialize };

const char* derive_name(Derive d) { return d == Derive::Serialize ? "Serialize" : "Deserialize"; }

// One `#[derive(...)]` attribute of an item: its token range and the paths
// it names (each as a token range inside the attribute).
struct DeriveAttr {
  std::size_t begin = 0, end = 0;
  struct PathRange {
    std::size_t begin = 0, end = 0;  // tokens of the path, [begin, end)
    std::string last;                // its last identifier
  };
  Vec<PathRange> paths;
};

// One derive to run on one item.
struct Request {
  Derive derive;
  std::size_t attr_index;  // the derive attribute naming it, or npos
  SpanId path_start = 0, path_end = 0;  // call-site position
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_colon2(const TokenStream& ts, std::size_t i, std::size_t end) {
  return i + 1 < end && ts[i].is_punct(':') && ts[i].joint && ts[i + 1].is_punct(':');
}

// The outer attributes at the start of the item [begin, end): `#` + `[...]`.
Vec<DeriveAttr> derive_attrs(const TokenStream& ts, std::size_t begin, std::size_t end,
                                     std::size_t* attrs_end) {
  Vec<DeriveAttr> out;
  std::size_t i = begin;
  while (i + 1 < end && ts[i].is_punct('#') && ts[i + 1].is_open(brelk::syntax::Delimiter::Bracket)) {
    std::size_t bracket = i + 1;
    std::size_t close = bracket + ts[bracket].skip;
    std::size_t k = bracket + 1;
    if (k + 1 < close && ts[k].is_ident("derive") && ts[k + 1].is_open(brelk::syntax::Delimiter::Parenthesis) &&
        ts.next_tree(k + 1) == close) {
      DeriveAttr attr;
      attr.begin = i;
      attr.end = close + 1;
      std::size_t list_end = k + 1 + ts[k + 1].skip;
      std::size_t p = k + 2;
      while (p < list_end) {
        DeriveAttr::PathRange path;
        path.begin = p;
        while (p < list_end && !ts[p].is_punct(',')) {
          if (ts[p].is_ident()) path.last = std::string(brelk::syntax::unraw_text(ts[p].text));
          p = ts.next_tree(p);
        }
        path.end = p;
        if (path.end > path.begin) attr.paths.push_back(path);
        if (p < list_end) ++p;  // the comma
      }
      out.push_back(std::move(attr));
    }
    i = close + 1;
  }
  *attrs_end = i;
  return out;
}

class Expander {
 public:
  Expander(std::string file, Vec<Derive> only, Vec<std::string> items, bool all)
      : file_(std::move(file)), only_(std::move(only)), items_(std::move(items)), all_(all) {}

  // 0: no errors, 1: a derive reported errors, 2: the file failed.
  int run() {
    if (!read_file()) return 2;
    if (!valid_utf8()) return 2;

    brelk::syntax::Error error;
    Opt<TokenStream> tokens;
    try {
      tokens = brelk::syntax::lex_file(source_, spans_, &error);
    } catch (const brelk::syntax::InternalPanic& e) {
      std::fprintf(stderr, "%s: error: cannot tokenize: %s\n", file_.c_str(), e.what());
      return 2;
    }
    if (!tokens) {
      for (const auto& m : error.messages) {
        const SourceRange& r = spans_[m.start < spans_.size() ? m.start : 0];
        std::fprintf(stderr, "%s:%u:%u: error: %s\n", file_.c_str(), r.line, r.column,
                     m.message.c_str());
      }
      if (error.messages.empty()) std::fprintf(stderr, "%s:1:1: error: cannot tokenize\n", file_.c_str());
      return 2;
    }
    int status = 0;
    for (const brelk::syntax::ItemRange& item : brelk::syntax::find_items(*tokens)) {
      if (!wanted_item(item.name)) continue;
      if (expand_item(*tokens, item.begin, item.end)) status = 1;
    }
    return status;
  }

 private:
  bool wanted_item(const std::string& name) const {
    if (items_.empty()) return true;
    for (const std::string& n : items_) {
      if (n == brelk::syntax::unraw_text(name)) return true;
    }
    return false;
  }

  bool wanted(Derive d) const {
    if (only_.empty()) return true;
    for (Derive o : only_) {
      if (o == d) return true;
    }
    return false;
  }

  // Reads the whole file into `source_`; on failure prints the reason the
  // system gives (`No such file or directory`, `Is a directory`, ...).
  bool read_file() {
    errno = 0;
    std::FILE* f = std::fopen(file_.c_str(), "rb");
    if (!f) return read_error(errno);
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) source_.append(buffer, n);
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (err != 0) return read_error(err);
    return true;
  }

  bool read_error(int err) {
    std::fprintf(stderr, "%s: error: cannot read the file: %s\n", file_.c_str(),
                 err != 0 ? std::strerror(err) : "unknown error");
    return false;
  }

  // The compiler rejects a source file that is not UTF-8 as a whole, before
  // looking at any token, so a bad byte inside a string literal or a comment
  // fails as one in an identifier does: at the first bad byte (columns count
  // characters, as everywhere else).
  bool valid_utf8() {
    std::uint32_t line = 1, column = 1;
    const auto* s = reinterpret_cast<const unsigned char*>(source_.data());
    std::size_t size = source_.size();
    for (std::size_t i = 0; i < size;) {
      std::size_t n = utf8_length(s + i, size - i);
      if (n == 0) {
        std::fprintf(stderr, "%s:%u:%u: error: stream did not contain valid UTF-8\n",
                     file_.c_str(), line, column);
        return false;
      }
      if (s[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
      i += n;
    }
    return true;
  }

  // The length of the well-formed UTF-8 sequence at the start of `s` (at
  // most `size` bytes), or 0 when it is not one: no overlong forms, no
  // surrogates, nothing above U+10FFFF.
  static std::size_t utf8_length(const unsigned char* s, std::size_t size) {
    unsigned char b = s[0];
    if (b < 0x80) return 1;
    std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || n > size) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((s[k] & 0xC0) != 0x80) return 0;
    }
    // Second-byte ranges that rule out overlong forms, surrogates and
    // values above U+10FFFF.
    if (b == 0xE0 && s[1] < 0xA0) return 0;
    if (b == 0xED && s[1] > 0x9F) return 0;
    if (b == 0xF0 && s[1] < 0x90) return 0;
    if (b == 0xF4 && s[1] > 0x8F) return 0;
    return n;
  }

  // Returns true when some derive of the item reported errors.
  bool expand_item(const TokenStream& ts, std::size_t begin, std::size_t end) {
    std::size_t attrs_end = begin;
    Vec<DeriveAttr> attrs = derive_attrs(ts, begin, end, &attrs_end);
    Vec<Request> requests;
    for (std::size_t a = 0; a < attrs.size(); ++a) {
      for (const auto& path : attrs[a].paths) {
        for (Derive d : {Derive::Serialize, Derive::Deserialize}) {
          if (path.last == derive_name(d) && wanted(d)) {
            requests.push_back({d, a, ts[path.begin].span, last_span(ts, path.begin, path.end)});
          }
        }
      }
    }
    if (all_) {
      // Derives the item does not name run as if appended after its own.
      for (Derive d : {Derive::Serialize, Derive::Deserialize}) {
        bool named = false;
        for (const Request& r : requests) named = named || r.derive == d;
        if (!named && wanted(d)) requests.push_back({d, kNone, 0, 0});
      }
    }
    bool failed = false;
    // The compiler shows a diagnostic once however many derives emit it
    // (an attribute error both derives find, for one): so does this tool.
    reported_.clear();
    for (const Request& r : requests) {
      // The input: the item minus the derive attributes up to the naming one
      // (all of them for an unnamed derive).
      std::size_t strip_through = r.attr_index == kNone ? attrs.size() : r.attr_index + 1;
      TokenStream input;
      std::size_t i = begin;
      for (std::size_t a = 0; a < strip_through; ++a) {
        input.append(ts.slice(i, attrs[a].begin));
        i = attrs[a].end;
      }
      input.append(ts.slice(i, end));
      if (r.attr_index == kNone) {
        // No `#[derive]` names it: point at the item's name instead.
        call_start_ = call_end_ = name_span(ts, attrs_end, end);
      } else {
        call_start_ = r.path_start;
        call_end_ = r.path_end;
      }
      if (run_derive(r.derive, input, line_of(ts[begin].span))) failed = true;
    }
    return failed;
  }

  static SpanId last_span(const TokenStream& ts, std::size_t begin, std::size_t end) {
    SpanId s = ts[begin].span;
    for (std::size_t i = begin; i < end; i = ts.next_tree(i)) s = ts[i].span;
    return s;
  }

  // The identifier after `struct`/`enum`/`union`.
  static SpanId name_span(const TokenStream& ts, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i + 1 < end; i = ts.next_tree(i)) {
      if (ts[i].is_ident("struct") || ts[i].is_ident("enum") || ts[i].is_ident("union")) {
        return ts[i + 1].span;
      }
    }
    return ts[begin].span;
  }

  std::uint32_t line_of(SpanId s) const { return spans_[s].line; }

  // Reads the derive's output: prints the expansion, or the errors of its
  // `compile_error!` invocations. Returns true on errors.
  bool run_derive(Derive d, const TokenStream& input, std::uint32_t line) {
    TokenStream out;
    try {
      out = d == Derive::Serialize ? brelk::derive_serialize(input) : brelk::derive_deserialize(input);
    } catch (const brelk::syntax::InternalPanic& e) {
      report(0, 0, std::string("proc-macro derive panicked: ") + e.what());
      return true;
    } catch (const std::exception& e) {
      report(0, 0, std::string("proc-macro derive panicked: internal error: ") + e.what());
      return true;
    } catch (...) {
      report(0, 0, "proc-macro derive panicked: internal error: unknown exception");
      return true;
    }
    bool errors = false;
    const auto& t = out.tokens;
    for (std::size_t i = 0; i < t.size(); i = out.next_tree(i)) {
      // `::core::compile_error! { "message" }`
      std::size_t k = i;
      if (is_colon2(out, k, t.size())) k += 2;
      if (k + 4 < t.size() && t[k].is_ident("core") && is_colon2(out, k + 1, t.size()) &&
          t[k + 3].is_ident("compile_error") && t[k + 4].is_punct('!') && k + 5 < t.size() &&
          t[k + 5].is_open()) {
        std::size_t group = k + 5;
        std::string message = "(unreadable compile_error! message)";
        if (t[group].skip == 2 && t[group + 1].is_literal()) {
          if (auto lit = brelk::syntax::parse_str_lit(t[group + 1].text)) message = lit->value;
        }
        report(t[i].span, t[group].span, message);
        errors = true;
        i = group;  // the loop steps over the group
      }
    }
    if (!errors) {
      // Written piece by piece: a long expansion is not held twice.
      std::printf("// %s:%u: derive(%s)\n", file_.c_str(), line, derive_name(d));
      brelk::syntax::pretty(out, stdout);
      std::fputs("\n", stdout);
    }
    return errors;
  }

  void report(SpanId start, SpanId end, const std::string& message) {
    // The call site is the derive's path; other ids are file positions.
    const SourceRange& a = spans_[(start == 0 ? call_start_ : start) % spans_.size()];
    const SourceRange& b = spans_[(end == 0 ? call_end_ : end) % spans_.size()];
    std::string text = message;
    for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) text.replace(p, 1, "\\n");
    char position[64];
    std::snprintf(position, sizeof position, "%u:%u-%u:%u", a.line, a.column, b.end_line, b.end_column);
    if (!reported_.insert(std::string(position) + " " + text).second) return;
    std::fprintf(stderr, "%s:%s: error: %s\n", file_.c_str(), position, text.c_str());
  }

  std::string file_;
  Vec<Derive> only_;
  Vec<std::string> items_;
  bool all_;
  std::string source_;
  SpanTable spans_;
  SpanId call_start_ = 0, call_end_ = 0;
  std::set<std::string> reported_;  // the current item's messages, with positions
};

int usage() {
  std::fprintf(stderr,
               "usage: brelk-expand [--derive Serialize|Deserialize]... [--item NAME]... [--all] FILE...\n"
               "  Prints the code that #[derive(Serialize)] and #[derive(Deserialize)]\n"
               "  generate for the items of each FILE; errors go to stderr as\n"
               "  FILE:LINE:COL-ENDLINE:ENDCOL: error: MESSAGE.\n"
               "  --derive NAME  expand only this derive (repeatable)\n"
               "  --item NAME    expand only the items named NAME (repeatable)\n"
               "  --all          expand every struct, enum and union, derived or not\n"
               "Exit status: 0 no errors, 1 a derive reported errors, 2 bad usage or a file\n"
               "that could not be read or is not valid UTF-8.\n");
  return 2;
}

}  // namespace

int brelk_expand_main(int argc, const char* const* argv) {
  Vec<Derive> only;
  Vec<std::string> files;
  Vec<std::string> items;
  bool all = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--all") {
      all = true;
    } else if (arg == "--derive" || arg.rfind("--derive=", 0) == 0) {
      std::string name = arg == "--derive" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(9);
      if (name == "Serialize") {
        only.push_back(Derive::Serialize);
      } else if (name == "Deserialize") {
        only.push_back(Derive::Deserialize);
      } else {
        std::fprintf(stderr, "brelk-expand: unknown derive `%s`\n", name.c_str());
        return usage();
      }
    } else if (arg == "--item" || arg.rfind("--item=", 0) == 0) {
      std::string name = arg == "--item" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(7);
      if (name.empty()) {
        std::fprintf(stderr, "brelk-expand: --item needs a name\n");
        return usage();
      }
      items.push_back(name);
    } else if (arg == "-h" || arg == "--help") {
      usage();
      std::fflush(stderr);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "brelk-expand: unknown option `%s`\n", arg.c_str());
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return usage();
  int status = 0;
  for (const std::string& f : files) {
    int s = Expander(f, only, items, all).run();
    if (s > status) status = s;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
