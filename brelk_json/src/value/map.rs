//! An object's entries in insertion order, with fast lookup by key.

use std::collections::hash_map::RandomState;
use std::fmt;
use std::hash::{BuildHasher, Hash, Hasher};
use std::ops;
use std::sync::OnceLock;

use crate::value::Value;

type Pair = (String, Value);

/// The entries of a JSON object, kept in the order they were first
/// inserted.
///
/// ```
/// use brelk_json::{Map, Value};
///
/// let mut map = Map::new();
/// map.insert("b".to_string(), Value::from(1));
/// map.insert("a".to_string(), Value::from(2));
/// *map.entry("b").or_insert(Value::Null) = Value::from(3);
/// map.entry("c").or_insert_with(|| Value::from("new"));
/// assert_eq!(map.remove("a"), Some(Value::from(2)));
/// let keys: Vec<&String> = map.keys().collect();
/// assert_eq!(keys, ["b", "c"]);
/// assert_eq!(Value::Object(map).to_string(), r#"{"b":3,"c":"new"}"#);
/// ```
///
/// Small maps look keys up by scanning. From [`INDEX_FROM`] entries on, a
/// hash index sits beside the entries. It hashes with a fast function
/// seeded at random per process; should keys crafted against it make a
/// probe run long, the index is rebuilt with the standard library's keyed
/// SipHash, so crafted keys cannot make a map slow. Inserting an existing
/// key replaces its value in place. Removing leaves a gap that iteration
/// skips, so the other entries keep their order and removal costs amortised
/// constant time; the gaps are closed up once they outnumber the entries.
#[derive(Default)]
pub struct Map {
    // Removed entries are `None` until the next compaction; there are such
    // gaps only in maps with an index, which counts them.
    entries: Vec<Option<Pair>>,
    index: Option<Box<Index>>,
}

/// From this many entries on, lookups go through a hash index.
pub const INDEX_FROM: usize = 12;

// Open addressing over entry positions; `EMPTY` marks a free slot,
// `REMOVED` one whose entry was removed (probing goes past it). The table
// is at least twice as large as the number of positions it holds.
#[derive(Clone)]
struct Index {
    hashing: Hashing,
    slots: Vec<u32>,
    // Positions held, removed ones included: the table is rebuilt when
    // this reaches half its size.
    used: usize,
    // Gaps in the map's entries.
    removed: usize,
}

#[derive(Clone)]
enum Hashing {
    Fast(u64),
    Keyed(RandomState),
}

const EMPTY: u32 = u32::MAX;
const REMOVED: u32 = u32::MAX - 1;

/// A fast-hashed insert that probes further than this switches the index
/// to keyed hashing.
const MAX_PROBE: usize = 24;

fn fast_seed() -> u64 {
    static SEED: OnceLock<u64> = OnceLock::new();
    *SEED.get_or_init(|| {
        let mut hasher = RandomState::new().build_hasher();
        hasher.write_u64(0x5EED);
        hasher.finish() | 1
    })
}

// A multiply-rotate hash of the key's bytes, eight at a time, from a
// random per-process seed.
#[inline]
fn fast_hash(seed: u64, key: &str) -> u64 {
    const K: u64 = 0x9E37_79B9_7F4A_7C15;
    let bytes = key.as_bytes();
    let mut h = seed ^ (bytes.len() as u64).wrapping_mul(K);
    let mut chunks = bytes.chunks_exact(8);
    for chunk in &mut chunks {
        let word = u64::from_le_bytes(chunk.try_into().unwrap());
        h = (h.rotate_left(23) ^ word).wrapping_mul(K);
    }
    let rest = chunks.remainder();
    if !rest.is_empty() {
        let mut word = [0u8; 8];
        word[..rest.len()].copy_from_slice(rest);
        h = (h.rotate_left(23) ^ u64::from_le_bytes(word)).wrapping_mul(K);
    }
    h ^ (h >> 32)
}

impl Index {
    fn empty(capacity: usize, hashing: Hashing) -> Index {
        let size = (capacity * 2).next_power_of_two().max(32);
        Index {
            hashing,
            slots: vec![EMPTY; size],
            used: 0,
            removed: 0,
        }
    }

    // An index of `entries`, which have no gaps and no repeated keys.
    fn build(entries: &[Option<Pair>]) -> Index {
        let mut index = Index::empty(entries.len(), Hashing::Fast(fast_seed()));
        for (i, entry) in entries.iter().enumerate() {
            let key = &entry.as_ref().expect("no gaps").0;
            if !index.add(key, i) {
                return Index::build_keyed(entries);
            }
        }
        index
    }

    fn build_keyed(entries: &[Option<Pair>]) -> Index {
        let mut index = Index::empty(entries.len(), Hashing::Keyed(RandomState::new()));
        for (i, entry) in entries.iter().enumerate() {
            match entry {
                Some((key, _)) => {
                    index.add(key, i);
                }
                None => index.removed += 1,
            }
        }
        index
    }

    #[inline]
    fn start(&self, key: &str) -> usize {
        let hash = match &self.hashing {
            Hashing::Fast(seed) => fast_hash(*seed, key),
            Hashing::Keyed(state) => {
                let mut hasher = state.build_hasher();
                key.hash(&mut hasher);
                hasher.finish()
            }
        };
        (hash as usize) & (self.slots.len() - 1)
    }

    // The slot holding `key`, if any.
    fn find(&self, entries: &[Option<Pair>], key: &str) -> Option<usize> {
        let mask = self.slots.len() - 1;
        let mut slot = self.start(key);
        loop {
            match self.slots[slot] {
                EMPTY => return None,
                REMOVED => {}
                i => {
                    if let Some((k, _)) = &entries[i as usize] {
                        if k == key {
                            return Some(slot);
                        }
                    }
                }
            }
            slot = (slot + 1) & mask;
        }
    }

    // Records position `i` for `key` if no entry has that key, in one probe
    // run; false, with nothing recorded, when one has, or when a
    // fast-hashed probe run is too long.
    fn add_new(&mut self, entries: &[Option<Pair>], key: &str, i: usize) -> bool {
        let mask = self.slots.len() - 1;
        let mut slot = self.start(key);
        let mut probes = 0;
        loop {
            match self.slots[slot] {
                EMPTY => break,
                j => {
                    if j != REMOVED && matches!(&entries[j as usize], Some((k, _)) if k == key) {
                        return false;
                    }
                }
            }
            probes += 1;
            if probes > MAX_PROBE && matches!(self.hashing, Hashing::Fast(_)) {
                return false;
            }
            slot = (slot + 1) & mask;
        }
        self.slots[slot] = i as u32;
        self.used += 1;
        true
    }

    // Records position `i` for `key` (not yet in the index); false, with
    // nothing recorded, when a fast-hashed probe run is too long.
    fn add(&mut self, key: &str, i: usize) -> bool {
        let mask = self.slots.len() - 1;
        let mut slot = self.start(key);
        let mut probes = 0;
        while self.slots[slot] != EMPTY {
            probes += 1;
            if probes > MAX_PROBE && matches!(self.hashing, Hashing::Fast(_)) {
                return false;
            }
            slot = (slot + 1) & mask;
        }
        self.slots[slot] = i as u32;
        self.used += 1;
        true
    }
}

// Merges repeated keys of a short list by comparing each key with the
// kept ones: entry `i` either moves down to the next kept position or hands
// its value to the earlier entry with its key. Without repeats nothing
// moves.
fn dedup_small(entries: &mut Vec<Option<Pair>>) {
    let mut kept = 0;
    for i in 0..entries.len() {
        let (done, rest) = entries.split_at_mut(i);
        let Some(entry) = &mut rest[0] else {
            continue;
        };
        let earlier = done[..kept]
            .iter_mut()
            .flatten()
            .find(|(k, _)| *k == entry.0);
        match earlier {
            Some(earlier) => earlier.1 = std::mem::take(&mut entry.1),
            None => {
                // (Swapping an entry with itself would still copy it
                // three times.)
                if kept != i {
                    entries.swap(kept, i);
                }
                kept += 1;
            }
        }
    }
    entries.truncate(kept);
}

fn check_size(len: usize) {
    if len >= REMOVED as usize {
        panic!("too many entries in a JSON object");
    }
}

impl Map {
    /// An empty map.
    pub fn new() -> Map {
        Map::default()
    }

    /// An empty map with room for `capacity` entries.
    pub fn with_capacity(capacity: usize) -> Map {
        Map {
            entries: Vec::with_capacity(capacity),
            index: None,
        }
    }

    /// A map of `entries` read in order, as if each were inserted in turn
    /// (a repeated key keeps its first place and takes the last value).
    /// Every entry is `Some`. The index, when one is needed, is built in the
    /// same pass that looks for repeated keys.
    pub(crate) fn from_entries(mut entries: Vec<Option<Pair>>) -> Map {
        if entries.len() < INDEX_FROM {
            dedup_small(&mut entries);
            return Map {
                entries,
                index: None,
            };
        }
        check_size(entries.len());
        let mut index = Index::empty(entries.len(), Hashing::Fast(fast_seed()));
        for i in 0..entries.len() {
            let key = &entries[i].as_ref().expect("read entries are all there").0;
            if !index.add_new(&entries, key, i) {
                // A repeated key (rare), or keys that collide: insert one
                // by one, which handles both.
                let mut map = Map::with_capacity(entries.len());
                map.extend(entries.into_iter().flatten());
                return map;
            }
        }
        Map {
            entries,
            index: Some(Box::new(index)),
        }
    }

    /// The number of entries.
    #[inline]
    pub fn len(&self) -> usize {
        self.entries.len() - self.index.as_ref().map_or(0, |index| index.removed)
    }

    /// True when there are no entries.
    pub fn is_empty(&self) -> bool {
        self.len() == 0
    }

    /// Removes every entry.
    pub fn clear(&mut self) {
        self.entries.clear();
        self.index = None;
    }

    // (position in `entries`, slot in the index if there is one)
    fn find(&self, key: &str) -> Option<(usize, Option<usize>)> {
        match &self.index {
            Some(index) => index
                .find(&self.entries, key)
                .map(|slot| (index.slots[slot] as usize, Some(slot))),
            None => self
                .entries
                .iter()
                .position(|e| matches!(e, Some((k, _)) if k == key))
                .map(|i| (i, None)),
        }
    }

    fn position(&self, key: &str) -> Option<usize> {
        self.find(key).map(|(i, _)| i)
    }

    fn value_at(&self, i: usize) -> &Value {
        &self.entries[i].as_ref().unwrap().1
    }

    fn value_at_mut(&mut self, i: usize) -> &mut Value {
        &mut self.entries[i].as_mut().unwrap().1
    }

    /// The value of `key`.
    pub fn get(&self, key: &str) -> Option<&Value> {
        self.position(key).map(|i| self.value_at(i))
    }

    /// The value of `key`, for changing it.
    pub fn get_mut(&mut self, key: &str) -> Option<&mut Value> {
        self.position(key).map(move |i| self.value_at_mut(i))
    }

    /// The key as stored and the value of `key`.
    pub fn get_key_value(&self, key: &str) -> Option<(&String, &Value)> {
        self.position(key)
            .map(|i| self.entries[i].as_ref().map(|(k, v)| (k, v)).unwrap())
    }

    /// True when `key` has an entry.
    pub fn contains_key(&self, key: &str) -> bool {
        self.position(key).is_some()
    }

    /// Sets the value of `key`. A new key goes to the end; an existing key
    /// keeps its place and its old value is returned.
    pub fn insert(&mut self, key: String, value: Value) -> Option<Value> {
        if let Some(i) = self.position(&key) {
            return Some(std::mem::replace(self.value_at_mut(i), value));
        }
        self.push_new(key, value);
        None
    }

    // Appends an entry whose key is known not to be in the map; returns its
    // position.
    fn push_new(&mut self, key: String, value: Value) -> usize {
        let i = self.entries.len();
        check_size(i + 1);
        self.entries.push(Some((key, value)));
        let key = &self.entries[i].as_ref().unwrap().0;
        match &mut self.index {
            Some(index) if (index.used + 1) * 2 <= index.slots.len() => {
                let added = index.add(key, i);
                if !added {
                    self.index = Some(Box::new(Index::build_keyed(&self.entries)));
                }
            }
            Some(_) => self.rebuild_index(),
            None if self.entries.len() >= INDEX_FROM => self.rebuild_index(),
            None => {}
        }
        i
    }

    // Closes the gaps left by removals and builds the index afresh (none
    // for a small map), with keyed hashing if the old one had it.
    fn rebuild_index(&mut self) {
        let keyed = match self.index.take() {
            Some(index) => {
                if index.removed > 0 {
                    self.entries.retain(Option::is_some);
                }
                matches!(index.hashing, Hashing::Keyed(_))
            }
            None => false,
        };
        if self.entries.len() >= INDEX_FROM {
            self.index = Some(Box::new(if keyed {
                Index::build_keyed(&self.entries)
            } else {
                Index::build(&self.entries)
            }));
        }
    }

    /// Removes `key` and returns its value; the other entries keep their
    /// order.
    pub fn remove(&mut self, key: &str) -> Option<Value> {
        self.remove_entry(key).map(|(_, v)| v)
    }

    /// Removes `key` and returns the key as stored and its value; the other
    /// entries keep their order.
    pub fn remove_entry(&mut self, key: &str) -> Option<(String, Value)> {
        let (i, slot) = self.find(key)?;
        let Some(index) = &mut self.index else {
            // A small map without an index: no gaps, shift the rest.
            return self.entries.remove(i);
        };
        let entry = self.entries[i].take();
        index.slots[slot.expect("found through the index")] = REMOVED;
        if i + 1 == self.entries.len() {
            self.entries.pop();
        } else {
            index.removed += 1;
        }
        let live = self.entries.len() - index.removed;
        if index.removed > live.max(INDEX_FROM) {
            self.rebuild_index();
        }
        entry
    }

    /// Keeps only the entries for which `keep` returns true, in order.
    ///
    /// ```
    /// let mut v = brelk_json::json!({"a": 1, "b": null, "c": 3});
    /// v.as_object_mut().unwrap().retain(|_, v| !v.is_null());
    /// assert_eq!(v.to_string(), r#"{"a":1,"c":3}"#);
    /// ```
    pub fn retain<F: FnMut(&String, &mut Value) -> bool>(&mut self, mut keep: F) {
        self.entries.retain_mut(|e| match e {
            Some((k, v)) => keep(k, v),
            None => false,
        });
        if let Some(index) = &mut self.index {
            index.removed = 0;
        }
        self.rebuild_index();
    }

    /// The entry of `key`, for reading, changing or filling it in place.
    ///
    /// ```
    /// use brelk_json::{Map, Value};
    /// use brelk_json::map::Entry;
    ///
    /// let mut counts = Map::new();
    /// for word in ["a", "b", "a"] {
    ///     let n = counts.entry(word).or_insert(Value::from(0));
    ///     *n = Value::from(n.as_u64().unwrap() + 1);
    /// }
    /// assert_eq!(counts["a"], 2);
    /// match counts.entry("z") {
    ///     Entry::Vacant(v) => assert_eq!(v.key(), "z"),
    ///     Entry::Occupied(_) => unreachable!(),
    /// }
    /// ```
    pub fn entry<S: Into<String>>(&mut self, key: S) -> Entry<'_> {
        let key = key.into();
        match self.position(&key) {
            Some(i) => Entry::Occupied(OccupiedEntry { map: self, i }),
            None => Entry::Vacant(VacantEntry { map: self, key }),
        }
    }

    /// Moves every entry of `other` into this map (as by [`Map::insert`]),
    /// leaving `other` empty.
    pub fn append(&mut self, other: &mut Map) {
        let taken = std::mem::take(other);
        self.extend(taken);
    }

    /// The entries in order.
    #[inline]
    pub fn iter(&self) -> Iter<'_> {
        Iter {
            inner: self.entries.iter(),
            left: self.len(),
        }
    }

    /// The entries in order, values changeable.
    pub fn iter_mut(&mut self) -> IterMut<'_> {
        let left = self.len();
        IterMut {
            inner: self.entries.iter_mut(),
            left,
        }
    }

    /// The keys in order.
    pub fn keys(&self) -> Keys<'_> {
        Keys { inner: self.iter() }
    }

    /// The values in order.
    pub fn values(&self) -> Values<'_> {
        Values { inner: self.iter() }
    }

    /// The values in order, changeable.
    pub fn values_mut(&mut self) -> ValuesMut<'_> {
        ValuesMut {
            inner: self.iter_mut(),
        }
    }

    // Moves every value out, leaving the map empty; used to drop and compare
    // deep values without recursion.
    pub(crate) fn drain_values(&mut self) -> impl Iterator<Item = Value> + '_ {
        self.index = None;
        self.entries.drain(..).flatten().map(|(_, v)| v)
    }
}

// How many `Map` drops are running on this thread, nested in each other.
thread_local! {
    static DROP_DEPTH: std::cell::Cell<u32> = const { std::cell::Cell::new(0) };
}

/// Up to this many maps deep, dropping recurses as usual (fast, no
/// allocation); below that, values are dropped from a list on the heap.
const RECURSIVE_DROP_DEPTH: u32 = 32;

/// Arrays nested directly in arrays are dropped by recursion up to this
/// many levels below a map, then from a list on the heap.
const RECURSIVE_ARRAY_DEPTH: u32 = 16;

/// Dropping a map nested deeper than a few dozen maps, or holding arrays
/// nested directly in arrays more than a few levels deep, drops the values
/// under it one at a time from a list on the heap, so a value nested without
/// bound does not overflow the stack.
impl Drop for Map {
    fn drop(&mut self) {
        if self.entries.is_empty() {
            return;
        }
        let depth = DROP_DEPTH.with(|d| {
            let depth = d.get();
            d.set(depth + 1);
            depth
        });
        if depth < RECURSIVE_DROP_DEPTH {
            // Arrays holding arrays first, bounded; then the rest as usual.
            let mut deep = Vec::new();
            for (_, v) in self.entries.iter_mut().flatten() {
                if holds_arrays(v) {
                    drop_in_map(std::mem::take(v), 0, &mut deep);
                }
            }
            drop(std::mem::take(&mut self.entries));
            if !deep.is_empty() {
                drop_iteratively(deep);
            }
        } else {
            let values = self.drain_values().collect();
            drop_iteratively(values);
        }
        DROP_DEPTH.with(|d| d.set(depth));
    }
}

// Drops a value of a map whose arrays nest directly in each other
// `arrays` deep above it: by recursion, through arrays that hold arrays,
// until the bound, where the value goes to `deep` instead. Other values
// drop as usual (an array of anything but arrays recurses one level; a map
// looks after itself).
fn drop_in_map(v: Value, arrays: u32, deep: &mut Vec<Value>) {
    if !holds_arrays(&v) {
        return drop_flat(v);
    }
    if arrays >= RECURSIVE_ARRAY_DEPTH {
        return deep.push(v);
    }
    if let Value::Array(a) = v {
        for e in a {
            drop_in_map(e, arrays + 1, deep);
        }
    }
}

// Drops a value that holds no array directly; an array of numbers, `null`s
// and booleans (a coordinate pair) only frees its buffer, without a call of
// the drop glue per element.
#[inline]
fn drop_flat(v: Value) {
    if let Value::Array(mut a) = v {
        if a.iter()
            .all(|e| matches!(e, Value::Null | Value::Bool(_) | Value::Number(_)))
        {
            // SAFETY: these elements own nothing, so forgetting them
            // leaks nothing.
            unsafe { a.set_len(0) };
        }
        drop(a);
    } else {
        drop(v);
    }
}

// True for an array holding a non-empty array.
#[inline]
fn holds_arrays(v: &Value) -> bool {
    match v {
        Value::Array(a) => a
            .iter()
            .any(|e| matches!(e, Value::Array(b) if !b.is_empty())),
        _ => false,
    }
}

// Drops `pending` and everything under it without recursion.
fn drop_iteratively(mut pending: Vec<Value>) {
    let shallow = |v: &Value| match v {
        Value::Array(a) => a.is_empty(),
        Value::Object(m) => m.is_empty(),
        _ => true,
    };
    while let Some(mut v) = pending.pop() {
        match &mut v {
            Value::Array(a) => pending.extend(a.drain(..).filter(|v| !shallow(v))),
            Value::Object(m) => {
                for child in m.drain_values() {
                    if !shallow(&child) {
                        pending.push(child);
                    }
                }
            }
            _ => {}
        }
        // `v` is now empty and drops without recursion.
    }
}

/// A copy of the map; the values are copied without recursion (see
/// [`Value`]'s `Clone`). The copy builds its own index when it needs one.
impl Clone for Map {
    fn clone(&self) -> Map {
        crate::value::deep::clone_map(self)
    }
}

impl Map {
    // Appends an entry; used by the copy without recursion, whose source
    // map has no repeated keys.
    pub(crate) fn push_unique(&mut self, key: String, value: Value) {
        self.entries.push(Some((key, value)));
    }

    // Builds the index of a map filled by `push_unique`, if it needs one.
    pub(crate) fn finish_unique(&mut self) {
        if self.entries.len() >= INDEX_FROM {
            self.index = Some(Box::new(Index::build(&self.entries)));
        }
    }
}

/// Two maps are equal when they have the same keys with equal values, in
/// any order.
impl PartialEq for Map {
    fn eq(&self, other: &Map) -> bool {
        crate::value::deep::maps_equal(self, other)
    }
}

impl Eq for Map {}

impl fmt::Debug for Map {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        crate::value::deep::debug_map(self, f)
    }
}

impl ops::Index<&str> for Map {
    type Output = Value;

    /// Panics when the key is missing.
    fn index(&self, key: &str) -> &Value {
        self.get(key)
            .unwrap_or_else(|| panic!("key {:?} not in the map", key))
    }
}

impl ops::IndexMut<&str> for Map {
    /// Panics when the key is missing.
    fn index_mut(&mut self, key: &str) -> &mut Value {
        self.get_mut(key)
            .unwrap_or_else(|| panic!("key {:?} not in the map", key))
    }
}

impl FromIterator<(String, Value)> for Map {
    fn from_iter<I: IntoIterator<Item = (String, Value)>>(iter: I) -> Map {
        let mut map = Map::new();
        map.extend(iter);
        map
    }
}

impl Extend<(String, Value)> for Map {
    fn extend<I: IntoIterator<Item = (String, Value)>>(&mut self, iter: I) {
        for (k, v) in iter {
            self.insert(k, v);
        }
    }
}

/// One entry of a [`Map`], from [`Map::entry`].
pub enum Entry<'a> {
    /// The key is not in the map.
    Vacant(VacantEntry<'a>),
    /// The key is in the map.
    Occupied(OccupiedEntry<'a>),
}

/// A key not in the map.
pub struct VacantEntry<'a> {
    map: &'a mut Map,
    key: String,
}

/// A key in the map.
pub struct OccupiedEntry<'a> {
    map: &'a mut Map,
    i: usize,
}

impl<'a> Entry<'a> {
    /// The key.
    pub fn key(&self) -> &String {
        match self {
            Entry::Vacant(v) => &v.key,
            Entry::Occupied(o) => o.key(),
        }
    }

    /// The value, inserting `default` first when the key is missing.
    pub fn or_insert(self, default: Value) -> &'a mut Value {
        match self {
            Entry::Vacant(v) => v.insert(default),
            Entry::Occupied(o) => o.into_mut(),
        }
    }

    /// The value, inserting what `default` returns when the key is missing.
    pub fn or_insert_with<F: FnOnce() -> Value>(self, default: F) -> &'a mut Value {
        match self {
            Entry::Vacant(v) => v.insert(default()),
            Entry::Occupied(o) => o.into_mut(),
        }
    }

    /// The value, inserting `null` when the key is missing.
    pub fn or_default(self) -> &'a mut Value {
        self.or_insert(Value::Null)
    }

    /// Calls `f` on the value if the key is there; returns the entry.
    pub fn and_modify<F: FnOnce(&mut Value)>(self, f: F) -> Self {
        match self {
            Entry::Occupied(mut o) => {
                f(o.get_mut());
                Entry::Occupied(o)
            }
            vacant => vacant,
        }
    }
}

impl<'a> VacantEntry<'a> {
    /// The key.
    pub fn key(&self) -> &String {
        &self.key
    }

    /// Inserts the value (at the end) and returns it for changing.
    pub fn insert(self, value: Value) -> &'a mut Value {
        let i = self.map.push_new(self.key, value);
        self.map.value_at_mut(i)
    }
}

impl<'a> OccupiedEntry<'a> {
    /// The key.
    pub fn key(&self) -> &String {
        &self.map.entries[self.i].as_ref().unwrap().0
    }

    /// The value.
    pub fn get(&self) -> &Value {
        self.map.value_at(self.i)
    }

    /// The value, for changing it.
    pub fn get_mut(&mut self) -> &mut Value {
        self.map.value_at_mut(self.i)
    }

    /// The value, for changing it, for as long as the map is borrowed.
    pub fn into_mut(self) -> &'a mut Value {
        self.map.value_at_mut(self.i)
    }

    /// Replaces the value and returns the old one.
    pub fn insert(&mut self, value: Value) -> Value {
        std::mem::replace(self.get_mut(), value)
    }

    /// Removes the entry (the others keep their order) and returns its
    /// value.
    pub fn remove(self) -> Value {
        let key = self.key().clone();
        self.map.remove(&key).unwrap()
    }
}

/// Iterator over `&Map` entries.
pub struct Iter<'a> {
    inner: std::slice::Iter<'a, Option<Pair>>,
    left: usize,
}

impl<'a> Iterator for Iter<'a> {
    type Item = (&'a String, &'a Value);

    #[inline]
    fn next(&mut self) -> Option<Self::Item> {
        loop {
            if let Some((k, v)) = self.inner.next()? {
                self.left -= 1;
                return Some((k, v));
            }
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.left, Some(self.left))
    }
}

impl ExactSizeIterator for Iter<'_> {}

impl DoubleEndedIterator for Iter<'_> {
    fn next_back(&mut self) -> Option<Self::Item> {
        loop {
            if let Some((k, v)) = self.inner.next_back()? {
                self.left -= 1;
                return Some((k, v));
            }
        }
    }
}

/// Iterator over `&mut Map` entries.
pub struct IterMut<'a> {
    inner: std::slice::IterMut<'a, Option<Pair>>,
    left: usize,
}

impl<'a> Iterator for IterMut<'a> {
    type Item = (&'a String, &'a mut Value);

    fn next(&mut self) -> Option<Self::Item> {
        loop {
            if let Some((k, v)) = self.inner.next()? {
                self.left -= 1;
                return Some((&*k, v));
            }
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.left, Some(self.left))
    }
}

impl ExactSizeIterator for IterMut<'_> {}

impl DoubleEndedIterator for IterMut<'_> {
    fn next_back(&mut self) -> Option<Self::Item> {
        loop {
            if let Some((k, v)) = self.inner.next_back()? {
                self.left -= 1;
                return Some((&*k, v));
            }
        }
    }
}

/// Iterator over the entries of a `Map` by value.
pub struct IntoIter {
    inner: std::vec::IntoIter<Option<Pair>>,
    left: usize,
}

impl Iterator for IntoIter {
    type Item = (String, Value);

    fn next(&mut self) -> Option<Self::Item> {
        loop {
            if let Some(entry) = self.inner.next()? {
                self.left -= 1;
                return Some(entry);
            }
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.left, Some(self.left))
    }
}

impl ExactSizeIterator for IntoIter {}

impl DoubleEndedIterator for IntoIter {
    fn next_back(&mut self) -> Option<Self::Item> {
        loop {
            if let Some(entry) = self.inner.next_back()? {
                self.left -= 1;
                return Some(entry);
            }
        }
    }
}

macro_rules! projection {
    ($(#[$doc:meta] $name:ident<$a:lifetime> from $inner:ident => $item:ty, |$k:ident, $v:ident| $out:expr;)*) => {$(
        #[$doc]
        pub struct $name<$a> {
            inner: $inner<$a>,
        }

        impl<$a> Iterator for $name<$a> {
            type Item = $item;

            fn next(&mut self) -> Option<$item> {
                self.inner.next().map(|($k, $v)| $out)
            }

            fn size_hint(&self) -> (usize, Option<usize>) {
                self.inner.size_hint()
            }
        }

        impl<$a> ExactSizeIterator for $name<$a> {}

        impl<$a> DoubleEndedIterator for $name<$a> {
            fn next_back(&mut self) -> Option<$item> {
                self.inner.next_back().map(|($k, $v)| $out)
            }
        }
    )*};
}

projection! {
    /// Iterator over the keys of a `Map`.
    Keys<'a> from Iter => &'a String, |k, _v| k;
    /// Iterator over the values of a `Map`.
    Values<'a> from Iter => &'a Value, |_k, v| v;
    /// Iterator over the values of a `Map`, changeable.
    ValuesMut<'a> from IterMut => &'a mut Value, |_k, v| v;
}

impl IntoIterator for Map {
    type Item = (String, Value);
    type IntoIter = IntoIter;

    fn into_iter(mut self) -> IntoIter {
        let left = self.len();
        self.index = None;
        IntoIter {
            inner: std::mem::take(&mut self.entries).into_iter(),
            left,
        }
    }
}

impl<'a> IntoIterator for &'a Map {
    type Item = (&'a String, &'a Value);
    type IntoIter = Iter<'a>;

    #[inline]
    fn into_iter(self) -> Iter<'a> {
        self.iter()
    }
}

impl<'a> IntoIterator for &'a mut Map {
    type Item = (&'a String, &'a mut Value);
    type IntoIter = IterMut<'a>;

    fn into_iter(self) -> IterMut<'a> {
        self.iter_mut()
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    // Every way of making a large map leaves it with an index (else its
    // lookups would scan), and a small one without.
    #[test]
    fn large_maps_always_have_an_index() {
        let pairs = |n: usize| (0..n).map(|i| (format!("k{}", i), Value::from(i)));
        let text = format!(
            "{{{}}}",
            (0..40)
                .map(|i| format!("\"k{}\": {}", i, i))
                .collect::<Vec<_>>()
                .join(",")
        );
        let parsed = match crate::from_str::<Value>(&text).unwrap() {
            Value::Object(m) => m,
            _ => unreachable!(),
        };
        let mut collected: Map = pairs(40).collect();
        let cloned = collected.clone();
        let mut nested = Value::Array(vec![Value::Object(collected.clone())]).clone();
        let nested = nested[0].as_object_mut().unwrap().clone();
        let mut retained = collected.clone();
        retained.retain(|k, _| k != "k1");
        for i in 0..25 {
            collected.remove(&format!("k{}", i));
        }
        for map in [&parsed, &cloned, &nested, &retained, &collected] {
            assert!(map.index.is_some(), "{} entries", map.len());
            assert_eq!(map.get("k39"), Some(&Value::from(39)));
        }
        let mut small: Map = pairs(INDEX_FROM - 1).collect();
        assert!(small.index.is_none() && small.clone().index.is_none());
        small.insert("one more".into(), Value::Null);
        assert!(small.index.is_some());
    }

    #[test]
    fn a_long_fast_probe_run_gives_up_and_keyed_hashing_takes_over() {
        let mut index = Index::empty(16, Hashing::Fast(fast_seed()));
        // Every slot taken but one: any start is a long run.
        let last = index.slots.len() - 1;
        for (i, slot) in index.slots.iter_mut().enumerate() {
            if i != last {
                *slot = 0;
            }
        }
        let start = index.start("k");
        let needed = (last + index.slots.len() - start) % index.slots.len();
        let mut keyed = index.clone();
        assert_eq!(index.add("k", 1), needed <= MAX_PROBE);
        // Keyed hashing has no bound.
        keyed.hashing = Hashing::Keyed(RandomState::new());
        assert!(keyed.add("k", 1));
        assert_eq!(keyed.slots[last], 1);

        // A map whose index switched to keyed hashing keeps working,
        // removal gaps included.
        let mut map: Map = (0..40)
            .map(|i| (format!("k{}", i), Value::from(i)))
            .collect();
        map.remove("k3");
        map.index = Some(Box::new(Index::build_keyed(&map.entries)));
        assert_eq!(map.len(), 39);
        for i in (0..40).filter(|&i| i != 3) {
            assert_eq!(map.get(&format!("k{}", i)), Some(&Value::from(i)));
        }
        assert_eq!(map.get("k3"), None);
        map.insert("new".into(), Value::Null);
        for i in 0..40 {
            map.remove(&format!("k{}", i));
        }
        assert_eq!(map.keys().collect::<Vec<_>>(), ["new"]);
    }
}
