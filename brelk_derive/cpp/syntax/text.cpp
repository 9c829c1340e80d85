// The table of interned texts.
#include "syntax/text.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "syntax/spin.h"

namespace brelk::syntax {

namespace text_detail {

namespace {

// Id 0 is the empty text, present from the start so that a default Text
// reads without touching the table's lock.
Entry first_chunk[kChunkSize] = {{"", 0, 0}};

// Open addressing, at most half full. A slot holds a text's hash in its
// high half and its id + 1 in the low half (0 marks a free slot), so that a
// probe past other texts reads no entry: with a long enum's hundreds of
// thousands of names, each entry read is a cache miss.
//
// Finding a text already there takes no lock: a slot is published (with
// release order) only after its entry is written, slots never change once
// set, and a grown table replaces the old one by one pointer store while
// the old one stays readable (it is never freed: the tables together are
// less than twice the last one). A miss takes the lock, looks again and
// adds the text.
struct Table {
  std::uint64_t* slots;  // mask + 1 of them, right after the table
  std::uint32_t mask;
  const Table* previous;  // kept (and reachable) for lookups still reading it
};
Table* table = nullptr;
std::uint32_t count = 1;  // ids handed out, the empty text included (under the lock)

// Text bytes live in blocks that are never freed; a text longer than a
// block gets a block of its own.
constexpr std::size_t kBlock = 64 * 1024;
char* block = nullptr;
std::size_t block_left = 0;

SpinFlag busy{};

// Eight bytes at a time (the tail read as an overlapping word, a short text
// as two overlapping halves), every read a fixed-size copy: cheap even when
// compiled without optimisation, where a loop over bytes costs a dozen
// instructions a byte.
BRELK_INLINE std::uint64_t word8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

BRELK_INLINE std::uint32_t word4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

BRELK_INLINE std::uint32_t hash_of(const char* p, std::size_t n) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = 0xCBF29CE484222325ull ^ n;
  if (n >= 8) {
    const char* last = p + n - 8;
    for (; p < last; p += 8) {
      h = (h ^ word8(p)) * kMul;
      h ^= h >> 29;
    }
    h = (h ^ word8(last)) * kMul;
  } else if (n >= 4) {
    h = (h ^ (static_cast<std::uint64_t>(word4(p)) << 32 | word4(p + n - 4))) * kMul;
  } else if (n > 0) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    h = (h ^ (static_cast<std::uint64_t>(b[0]) << 16 | static_cast<std::uint64_t>(b[n / 2]) << 8 | b[n - 1])) * kMul;
  }
  h ^= h >> 32;
  h *= kMul;
  return static_cast<std::uint32_t>(h >> 32);
}

void* allocate(std::size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

const char* store(const char* data, std::size_t size) {
  if (size > kBlock / 4) {
    char* own = static_cast<char*>(allocate(size));
    std::memcpy(own, data, size);
    return own;
  }
  if (block_left < size) {
    block = static_cast<char*>(allocate(kBlock));
    block_left = kBlock;
  }
  char* at = block;
  std::memcpy(at, data, size);
  block += size;
  block_left -= size;
  return at;
}

std::uint64_t slot_value(std::uint32_t hash, std::uint32_t id) {
  return (static_cast<std::uint64_t>(hash) << 32) | (id + 1);
}

void grow_slots() {
  const std::uint32_t size = table == nullptr ? 1024 : (table->mask + 1) * 2;
  const std::size_t bytes = sizeof(Table) + size * sizeof(std::uint64_t);
  auto* fresh = static_cast<Table*>(allocate(bytes));
  std::memset(static_cast<void*>(fresh), 0, bytes);
  fresh->slots = reinterpret_cast<std::uint64_t*>(fresh + 1);
  fresh->mask = size - 1;
  fresh->previous = table;
  for (std::uint32_t id = 1; id < count; ++id) {
    const std::uint32_t h = chunks[id >> kChunkBits][id & (kChunkSize - 1)].hash;
    std::uint32_t i = h & (size - 1);
    while (fresh->slots[i] != 0) i = (i + 1) & (size - 1);
    fresh->slots[i] = slot_value(h, id);
  }
  // The old table stays readable for lookups that started on it.
  __atomic_store_n(&table, fresh, __ATOMIC_RELEASE);
}

// Whether the entry holds these bytes: texts of up to 16 bytes are
// compared inline, as two overlapping words each way or byte by byte when
// shorter than four (most texts are names).
BRELK_INLINE bool same_text(const Entry& e, const char* data, std::size_t size) {
  if (e.size != size) return false;
  if (size >= 8 && size <= 16) {
    return word8(e.data) == word8(data) && word8(e.data + size - 8) == word8(data + size - 8);
  }
  if (size >= 4 && size < 8) {
    return word4(e.data) == word4(data) && word4(e.data + size - 4) == word4(data + size - 4);
  }
  if (size < 4) {
    return e.data[0] == data[0] && e.data[size / 2] == data[size / 2] && e.data[size - 1] == data[size - 1];
  }
  return std::memcmp(e.data, data, size) == 0;
}

// The id of the text in `t`, or 0 after reaching a free slot (whose index
// is left in `free_slot`).
BRELK_INLINE std::uint32_t find(const Table* t, std::uint32_t h, const char* data, std::size_t size,
                                std::uint32_t& free_slot) {
  const std::uint64_t* slots = t->slots;
  const std::uint32_t mask = t->mask;
  std::uint32_t i = h & mask;
  for (;;) {
    const std::uint64_t v = __atomic_load_n(&slots[i], __ATOMIC_ACQUIRE);
    if (v == 0) break;
    if (static_cast<std::uint32_t>(v >> 32) == h) {
      const std::uint32_t id = static_cast<std::uint32_t>(v) - 1;
      if (same_text(chunks[id >> kChunkBits][id & (kChunkSize - 1)], data, size)) return id;
    }
    i = (i + 1) & mask;
  }
  free_slot = i;
  return 0;
}

}  // namespace

Entry* chunks[kMaxChunks] = {first_chunk};

std::uint32_t intern(const char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t h = hash_of(data, size);
  std::uint32_t i = 0;
  if (const Table* t = __atomic_load_n(&table, __ATOMIC_ACQUIRE)) {
    if (const std::uint32_t id = find(t, h, data, size, i)) return id;
  }
  SpinLock lock(busy);
  if (table == nullptr || 2 * count >= table->mask) grow_slots();
  // Another thread may have added it since.
  if (const std::uint32_t id = find(table, h, data, size, i)) return id;
  if (count == kChunkSize * kMaxChunks || size > UINT32_MAX) throw std::bad_alloc();
  const std::uint32_t id = count;
  Entry*& chunk = chunks[id >> kChunkBits];
  if (chunk == nullptr) __atomic_store_n(&chunk, static_cast<Entry*>(allocate(kChunkSize * sizeof(Entry))), __ATOMIC_RELEASE);
  chunk[id & (kChunkSize - 1)] = Entry{store(data, size), static_cast<std::uint32_t>(size), h};
  __atomic_store_n(&table->slots[i], slot_value(h, id), __ATOMIC_RELEASE);
  ++count;
  return id;
}

namespace {

// NUL-terminated texts are mostly string constants of the generators (the
// names of bindings, keywords), made into texts again at every use: a small
// cache keyed by their address skips measuring, hashing and probing. A hit
// is confirmed by comparing the text with the cached id's (so a buffer
// reused for another text misses, and a torn read of an entry written by
// another thread at the same time can only miss). Every cached id comes
// from here, so its text has no NUL inside and the comparison stops at the
// end of both.
struct AddressEntry {
  const char* address;
  std::uint32_t id;
};
constexpr std::size_t kAddressEntries = 512;
AddressEntry by_address[kAddressEntries];

}  // namespace

std::uint32_t intern(const char* text) {
  const auto key = reinterpret_cast<std::uintptr_t>(text);
  AddressEntry& cached = by_address[(key ^ (key >> 9)) & (kAddressEntries - 1)];
  if (__atomic_load_n(&cached.address, __ATOMIC_ACQUIRE) == text) {
    const std::uint32_t id = __atomic_load_n(&cached.id, __ATOMIC_ACQUIRE);
    const Entry& e = chunks[id >> kChunkBits][id & (kChunkSize - 1)];
    if (std::strncmp(text, e.data, e.size) == 0 && text[e.size] == '\0') return id;
  }
  const std::uint32_t id = intern(text, std::strlen(text));
  __atomic_store_n(&cached.id, id, __ATOMIC_RELEASE);
  __atomic_store_n(&cached.address, text, __ATOMIC_RELEASE);
  return id;
}

}  // namespace text_detail

}  // namespace brelk::syntax
