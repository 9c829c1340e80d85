// The table of interned texts.
#include "syntax/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "syntax/alloc.h"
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
std::uint64_t* slots = nullptr;
std::uint32_t slot_mask = 0;
std::uint32_t count = 1;  // ids handed out, the empty text included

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

void* allocate(std::size_t n) noexcept { return checked_malloc(n); }

const char* store(const char* data, std::size_t size) noexcept {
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

void grow_slots() noexcept {
  std::uint32_t size = slot_mask == 0 ? 1024 : (slot_mask + 1) * 2;
  auto* fresh = static_cast<std::uint64_t*>(allocate(size * sizeof(std::uint64_t)));
  std::memset(fresh, 0, size * sizeof(std::uint64_t));
  for (std::uint32_t id = 1; id < count; ++id) {
    const std::uint32_t h = chunks[id >> kChunkBits][id & (kChunkSize - 1)].hash;
    std::uint32_t i = h & (size - 1);
    while (fresh[i] != 0) i = (i + 1) & (size - 1);
    fresh[i] = slot_value(h, id);
  }
  std::free(slots);
  slots = fresh;
  slot_mask = size - 1;
}

}  // namespace

Entry* chunks[kMaxChunks] = {first_chunk};

std::uint32_t intern(const char* data, std::size_t size) noexcept {
  if (size == 0) return 0;
  const std::uint32_t h = hash_of(data, size);
  SpinLock lock(busy);
  if (2 * count >= slot_mask) grow_slots();
  std::uint32_t i = h & slot_mask;
  for (; slots[i] != 0; i = (i + 1) & slot_mask) {
    if (static_cast<std::uint32_t>(slots[i] >> 32) != h) continue;
    const std::uint32_t id = static_cast<std::uint32_t>(slots[i]) - 1;
    const Entry& e = chunks[id >> kChunkBits][id & (kChunkSize - 1)];
    if (e.size == size && std::memcmp(e.data, data, size) == 0) return id;
  }
  // A text of 4 GiB or more, or one text too many: the table cannot hold it.
  if (size > UINT32_MAX) alloc_failed(size);
  if (count == kChunkSize * kMaxChunks) alloc_failed(kChunkSize * sizeof(Entry));
  const std::uint32_t id = count;
  Entry*& chunk = chunks[id >> kChunkBits];
  if (chunk == nullptr) chunk = static_cast<Entry*>(allocate(kChunkSize * sizeof(Entry)));
  chunk[id & (kChunkSize - 1)] = Entry{store(data, size), static_cast<std::uint32_t>(size), h};
  slots[i] = slot_value(h, id);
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

std::uint32_t intern(const char* text) noexcept {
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

namespace brelk {

// Here, in the lowest layer of the core, so that every part that allocates
// (and each fuzz target) links it.
void alloc_failed(std::size_t bytes) noexcept {
  std::fprintf(stderr, "memory allocation of %zu bytes failed\n", bytes);
  std::abort();
}

}  // namespace brelk
