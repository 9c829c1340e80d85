// Interned token text: identifiers and literals as 32-bit ids.
//
// Generated code is mostly copies of a few hundred distinct words (template
// keywords, field and variant names, `__field0` ...), moved and copied from
// stream to stream many times over. Holding each token's text as an id into
// one process-wide table of distinct texts makes a token a few plain words:
// copying a stream is a memcpy, comparing two texts compares two integers,
// and a token costs 8 bytes instead of 48 (which decides the peak memory of
// a long enum's expansion).
//
// The table only grows, by distinct texts, and is never freed: it is a cache
// in the sense of the core's rule on global state (every derive call sees
// the same answers whatever ran before). Interning takes a spin lock; reading
// an id's text takes none (entries never move once published).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "syntax/inline.h"

namespace brelk::syntax {

namespace text_detail {

struct Entry {
  const char* data;
  std::uint32_t size;
  std::uint32_t hash;
};

inline constexpr unsigned kChunkBits = 12;
inline constexpr std::uint32_t kChunkSize = 1u << kChunkBits;
inline constexpr std::uint32_t kMaxChunks = 1u << 16;
// chunks[k] holds ids k * kChunkSize ... ; null until first needed.
extern Entry* chunks[kMaxChunks];

// The id of `size` bytes at `data` (0 for none), added when new. Out of
// memory, or past the table's 2^28 texts, the process aborts.
std::uint32_t intern(const char* data, std::size_t size) noexcept;
// The same for a NUL-terminated text.
std::uint32_t intern(const char* text) noexcept;

}  // namespace text_detail

class Text {
 public:
  BRELK_INLINE constexpr Text() noexcept : id_(0) {}
  // One call each: a text is made for every identifier and binding name.
  BRELK_INLINE Text(std::string_view s) noexcept : id_(text_detail::intern(s.data(), s.size())) {}
  BRELK_INLINE Text(const std::string& s) noexcept : id_(text_detail::intern(s.data(), s.size())) {}
  BRELK_INLINE Text(const char* s) noexcept : id_(text_detail::intern(s)) {}

  BRELK_INLINE std::string_view view() const noexcept {
    const text_detail::Entry& e =
        text_detail::chunks[id_ >> text_detail::kChunkBits][id_ & (text_detail::kChunkSize - 1)];
    return std::string_view(e.data, e.size);
  }
  BRELK_INLINE operator std::string_view() const noexcept { return view(); }
  // Copies out, for code that keeps a text as a string of its own.
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  BRELK_INLINE std::uint32_t id() const noexcept { return id_; }
  BRELK_INLINE bool empty() const noexcept { return id_ == 0; }
  // Plain reads of the table entry: std::string_view's members are calls
  // when the core is compiled unoptimised.
  BRELK_INLINE const text_detail::Entry& entry() const noexcept {
    return text_detail::chunks[id_ >> text_detail::kChunkBits][id_ & (text_detail::kChunkSize - 1)];
  }
  BRELK_INLINE std::size_t size() const noexcept { return entry().size; }
  BRELK_INLINE const char* data() const noexcept { return entry().data; }
  BRELK_INLINE char operator[](std::size_t i) const noexcept { return entry().data[i]; }

  // Equal texts have equal ids.
  friend BRELK_INLINE bool operator==(Text a, Text b) noexcept { return a.id_ == b.id_; }
  friend BRELK_INLINE bool operator!=(Text a, Text b) noexcept { return a.id_ != b.id_; }
  friend BRELK_INLINE bool operator==(Text a, std::string_view b) noexcept { return a.equals(b); }
  friend bool operator!=(Text a, std::string_view b) noexcept { return !a.equals(b); }
  friend bool operator==(std::string_view a, Text b) noexcept { return b.equals(a); }
  friend bool operator!=(std::string_view a, Text b) noexcept { return !b.equals(a); }
  friend BRELK_INLINE bool operator==(Text a, const char* b) noexcept { return a.equals(b); }
  friend BRELK_INLINE bool operator!=(Text a, const char* b) noexcept { return !a.equals(b); }
  friend bool operator==(Text a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator!=(Text a, const std::string& b) noexcept { return a.view() != b; }
  friend bool operator==(const std::string& a, Text b) noexcept { return a == b.view(); }
  friend bool operator!=(const std::string& a, Text b) noexcept { return a != b.view(); }
  friend bool operator<(Text a, Text b) noexcept { return a.view() < b.view(); }
  // For test messages; a template so that this header needs no <ostream>.
  template <class Stream>
  friend auto operator<<(Stream& os, Text t) -> decltype(os << std::string_view()) {
    return os << t.view();
  }

 private:
  // One call, sizes first: the core compares identifiers with keywords and
  // attribute names all the time, in code that may run unoptimised.
  BRELK_INLINE bool equals(std::string_view b) const noexcept {
    const text_detail::Entry& e =
        text_detail::chunks[id_ >> text_detail::kChunkBits][id_ & (text_detail::kChunkSize - 1)];
    return e.size == b.size() && (e.size == 0 || std::memcmp(e.data, b.data(), e.size) == 0);
  }

  std::uint32_t id_;
};

// A fixed set of texts (keywords), looked up by id: a probe or two instead
// of comparing the text against every member.
class TextSet {
 public:
  template <std::size_t N>
  explicit TextSet(const char* const (&members)[N]) {
    static_assert(N <= kSlots / 2, "a TextSet stays at most half full");
    for (const char* m : members) {
      const std::uint32_t id = Text(m).id();
      std::uint32_t i = home(id);
      while (slots_[i] != 0) i = (i + 1) & (kSlots - 1);
      slots_[i] = id + 1;
    }
  }
  bool contains(Text t) const noexcept {
    const std::uint32_t want = t.id() + 1;
    for (std::uint32_t i = home(t.id()); slots_[i] != 0; i = (i + 1) & (kSlots - 1)) {
      if (slots_[i] == want) return true;
    }
    return false;
  }

 private:
  static constexpr std::uint32_t kSlots = 128;
  // Members made one after another have consecutive ids: scattered, or
  // they would fill one run of slots that most lookups walk to its end.
  static std::uint32_t home(std::uint32_t id) noexcept { return (id * 0x9E3779B1u) >> 25; }
  static_assert(kSlots == 1u << (32 - 25), "home() gives a slot index");
  std::uint32_t slots_[kSlots] = {};  // id + 1, 0 when free
};

inline std::string operator+(const std::string& a, Text b) {
  std::string out = a;
  out += b.view();
  return out;
}
inline std::string operator+(const char* a, Text b) {
  std::string out = a;
  out += b.view();
  return out;
}
inline std::string operator+(Text a, const char* b) {
  std::string out(a.view());
  out += b;
  return out;
}

}  // namespace brelk::syntax
