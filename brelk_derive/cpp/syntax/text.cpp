// The table of interned texts.
#include "syntax/text.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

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

std::atomic_flag busy = ATOMIC_FLAG_INIT;

std::uint32_t hash_of(std::string_view s) {
  // A plain loop over bytes: cheap even when compiled without optimisation.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  std::uint32_t h = 2166136261u;
  for (; p != end; ++p) h = (h ^ *p) * 16777619u;
  return h;
}

void* allocate(std::size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

const char* store(std::string_view s) {
  if (s.size() > kBlock / 4) {
    char* own = static_cast<char*>(allocate(s.size()));
    std::memcpy(own, s.data(), s.size());
    return own;
  }
  if (block_left < s.size()) {
    block = static_cast<char*>(allocate(kBlock));
    block_left = kBlock;
  }
  char* at = block;
  std::memcpy(at, s.data(), s.size());
  block += s.size();
  block_left -= s.size();
  return at;
}

std::uint64_t slot_value(std::uint32_t hash, std::uint32_t id) {
  return (static_cast<std::uint64_t>(hash) << 32) | (id + 1);
}

void grow_slots() {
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

struct Lock {
  Lock() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Lock() { busy.clear(std::memory_order_release); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

}  // namespace

Entry* chunks[kMaxChunks] = {first_chunk};

std::uint32_t intern(std::string_view s) {
  const std::uint32_t h = hash_of(s);
  Lock lock;
  if (2 * count >= slot_mask) grow_slots();
  std::uint32_t i = h & slot_mask;
  for (; slots[i] != 0; i = (i + 1) & slot_mask) {
    if (static_cast<std::uint32_t>(slots[i] >> 32) != h) continue;
    const std::uint32_t id = static_cast<std::uint32_t>(slots[i]) - 1;
    const Entry& e = chunks[id >> kChunkBits][id & (kChunkSize - 1)];
    if (e.size == s.size() && std::memcmp(e.data, s.data(), s.size()) == 0) return id;
  }
  if (count == kChunkSize * kMaxChunks || s.size() > UINT32_MAX) throw std::bad_alloc();
  const std::uint32_t id = count;
  Entry*& chunk = chunks[id >> kChunkBits];
  if (chunk == nullptr) chunk = static_cast<Entry*>(allocate(kChunkSize * sizeof(Entry)));
  chunk[id & (kChunkSize - 1)] = Entry{store(s), static_cast<std::uint32_t>(s.size()), h};
  slots[i] = slot_value(h, id);
  ++count;
  return id;
}

}  // namespace text_detail

}  // namespace brelk::syntax
