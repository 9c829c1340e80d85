// Spanned errors, internal panics and Rust-style debug strings.
#include "syntax/error.h"

#include <cstdio>

namespace brelk::syntax {

namespace {

// Decodes one UTF-8 sequence at `s[i]`; returns its length, or 0 when the
// bytes are not valid UTF-8 (the byte is then passed through unchanged).
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return len;
}

// Characters `{:?}` prints as `\u{..}`: controls and the invisible format
// characters (an approximation of the standard library's printable table).
bool needs_unicode_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xAD ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

}  // namespace

Error Error::spanned_by(const TokenStream& tokens, std::string message) {
  return Error(tokens.first_span(), tokens.last_span(), std::move(message));
}

TokenStream Error::to_compile_error() const {
  TokenStream out;
  for (const auto& m : messages) {
    out.puncts("::", m.start);
    out.ident("core", m.start);
    out.puncts("::", m.start);
    out.ident("compile_error", m.start);
    out.punct('!', false, m.start);
    std::size_t open = out.open_group(Delimiter::Brace, m.end);
    out.literal(debug_str(m.message), m.end);
    out.close_group(open);
  }
  return out;
}

void unreachable(std::string_view what) {
  std::string message = "internal error: entered unreachable code: ";
  message += what;
  throw InternalPanic(message);
}

void internal_panic(std::string_view message) { throw InternalPanic(std::string(message)); }

const char* simple_escape(char32_t c) noexcept {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\0': return "\\0";
    default: return nullptr;
  }
}

std::string debug_str(std::string_view s) {
  // Names and most messages are printable ASCII without quotes or
  // backslashes, which need no escape: that prefix is copied as it is.
  const char* p = s.data();
  std::size_t plain = 0;
  while (plain < s.size() && p[plain] >= 0x20 && p[plain] < 0x7F && p[plain] != '"' &&
         p[plain] != '\\')
    ++plain;
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out.append(p, plain);
  for (std::size_t i = plain; i < s.size();) {
    char32_t c = 0;
    std::size_t len = decode(s, i, c);
    if (len == 0) {
      out += s[i++];
      continue;
    }
    if (const char* escape = simple_escape(c)) {
      out += escape;
    } else if (needs_unicode_escape(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace brelk::syntax
