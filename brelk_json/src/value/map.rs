//! An object's entries in insertion order, with fast lookup by key.

use std::collections::hash_map::RandomState;
use std::fmt;
use std::hash::{BuildHasher, Hash, Hasher};
use std::ops;

use crate::value::Value;

/// The entries of a JSON object, kept in the order they were first
/// inserted.
///
/// Small maps look keys up by scanning; from [`INDEX_FROM`] entries on, a
/// hash index (with a randomly seeded hasher, so crafted keys cannot make it
/// slow) sits beside the entries. Inserting an existing key replaces its
/// value in place. Removing shifts the later entries down, keeping the order,
/// and costs time linear in the size of the map.
#[derive(Clone, Default)]
pub struct Map {
    entries: Vec<(String, Value)>,
    // Boxed: most objects are small and never build one, and a smaller
    // `Map` keeps `Value` small.
    index: Option<Box<Index>>,
}

/// From this many entries on, lookups go through a hash index.
pub const INDEX_FROM: usize = 12;

// Open addressing over entry positions; `EMPTY` marks a free slot. The
// table is at least twice as large as the number of entries.
#[derive(Clone)]
struct Index {
    hasher: RandomState,
    slots: Vec<u32>,
}

const EMPTY: u32 = u32::MAX;

impl Index {
    fn build(entries: &[(String, Value)], hasher: RandomState) -> Index {
        let size = (entries.len() * 2).next_power_of_two().max(32);
        let mut index = Index {
            hasher,
            slots: vec![EMPTY; size],
        };
        for (i, (key, _)) in entries.iter().enumerate() {
            let slot = index.free_slot(key);
            index.slots[slot] = i as u32;
        }
        index
    }

    fn start(&self, key: &str) -> usize {
        let mut hasher = self.hasher.build_hasher();
        key.hash(&mut hasher);
        (hasher.finish() as usize) & (self.slots.len() - 1)
    }

    // The slot holding `key`, if any.
    fn find(&self, entries: &[(String, Value)], key: &str) -> Option<usize> {
        let mask = self.slots.len() - 1;
        let mut slot = self.start(key);
        loop {
            match self.slots[slot] {
                EMPTY => return None,
                i if entries[i as usize].0 == key => return Some(i as usize),
                _ => slot = (slot + 1) & mask,
            }
        }
    }

    fn free_slot(&self, key: &str) -> usize {
        let mask = self.slots.len() - 1;
        let mut slot = self.start(key);
        while self.slots[slot] != EMPTY {
            slot = (slot + 1) & mask;
        }
        slot
    }
}

impl Map {
    /// An empty map.
    pub fn new() -> Map {
        Map {
            entries: Vec::new(),
            index: None,
        }
    }

    /// An empty map with room for `capacity` entries.
    pub fn with_capacity(capacity: usize) -> Map {
        Map {
            entries: Vec::with_capacity(capacity),
            index: None,
        }
    }

    /// A map of `entries` read in order, as if each were inserted in turn
    /// (a repeated key keeps its first place and takes the last value),
    /// but with the hash index, if one is needed, built once at the end.
    pub(crate) fn from_entries(mut entries: Vec<(String, Value)>) -> Map {
        // Both paths compact `entries` in place: entry `i` either moves down
        // to the next kept position or hands its value to the earlier entry
        // with its key. Without repeated keys nothing moves.
        let mut kept = 0;
        if entries.len() < INDEX_FROM {
            for i in 0..entries.len() {
                let (done, rest) = entries.split_at_mut(i);
                let entry = &mut rest[0];
                match done[..kept].iter_mut().find(|(k, _)| *k == entry.0) {
                    Some(earlier) => earlier.1 = std::mem::take(&mut entry.1),
                    None => {
                        entries.swap(kept, i);
                        kept += 1;
                    }
                }
            }
            entries.truncate(kept);
            return Map {
                entries,
                index: None,
            };
        }
        if entries.len() >= u32::MAX as usize - 1 {
            panic!("too many entries in a JSON object");
        }
        let size = (entries.len() * 2).next_power_of_two().max(32);
        let mut index = Index {
            hasher: RandomState::new(),
            slots: vec![EMPTY; size],
        };
        let mask = size - 1;
        for i in 0..entries.len() {
            let mut slot = index.start(&entries[i].0);
            loop {
                match index.slots[slot] {
                    EMPTY => {
                        index.slots[slot] = kept as u32;
                        entries.swap(kept, i);
                        kept += 1;
                        break;
                    }
                    j if entries[j as usize].0 == entries[i].0 => {
                        entries[j as usize].1 = std::mem::take(&mut entries[i].1);
                        break;
                    }
                    _ => slot = (slot + 1) & mask,
                }
            }
        }
        entries.truncate(kept);
        let index = if kept >= INDEX_FROM {
            Some(Box::new(index))
        } else {
            None
        };
        Map { entries, index }
    }

    /// The number of entries.
    pub fn len(&self) -> usize {
        self.entries.len()
    }

    /// True when there are no entries.
    pub fn is_empty(&self) -> bool {
        self.entries.is_empty()
    }

    /// Removes every entry.
    pub fn clear(&mut self) {
        self.entries.clear();
        self.index = None;
    }

    fn position(&self, key: &str) -> Option<usize> {
        match &self.index {
            Some(index) => index.find(&self.entries, key),
            None => self.entries.iter().position(|(k, _)| k == key),
        }
    }

    /// The value of `key`.
    pub fn get(&self, key: &str) -> Option<&Value> {
        self.position(key).map(|i| &self.entries[i].1)
    }

    /// The value of `key`, for changing it.
    pub fn get_mut(&mut self, key: &str) -> Option<&mut Value> {
        self.position(key).map(move |i| &mut self.entries[i].1)
    }

    /// True when `key` has an entry.
    pub fn contains_key(&self, key: &str) -> bool {
        self.position(key).is_some()
    }

    /// Sets the value of `key`. A new key goes to the end; an existing key
    /// keeps its place and its old value is returned.
    pub fn insert(&mut self, key: String, value: Value) -> Option<Value> {
        if let Some(i) = self.position(&key) {
            return Some(std::mem::replace(&mut self.entries[i].1, value));
        }
        let i = self.entries.len();
        if i >= u32::MAX as usize - 1 {
            panic!("too many entries in a JSON object");
        }
        self.entries.push((key, value));
        match &mut self.index {
            Some(index) if index.slots.len() >= self.entries.len() * 2 => {
                let slot = index.free_slot(&self.entries[i].0);
                index.slots[slot] = i as u32;
            }
            Some(index) => {
                let hasher = index.hasher.clone();
                self.index = Some(Box::new(Index::build(&self.entries, hasher)));
            }
            None if self.entries.len() >= INDEX_FROM => {
                self.index = Some(Box::new(Index::build(&self.entries, RandomState::new())));
            }
            None => {}
        }
        None
    }

    /// Removes `key` and returns its value; later entries move up one place.
    pub fn remove(&mut self, key: &str) -> Option<Value> {
        let i = self.position(key)?;
        let (_, value) = self.entries.remove(i);
        self.index = match self.index.take() {
            Some(index) if self.entries.len() >= INDEX_FROM => {
                Some(Box::new(Index::build(&self.entries, index.hasher)))
            }
            _ => None,
        };
        Some(value)
    }

    /// The entries in order.
    pub fn iter(&self) -> Iter<'_> {
        Iter {
            inner: self.entries.iter(),
        }
    }

    /// The entries in order, values changeable.
    pub fn iter_mut(&mut self) -> IterMut<'_> {
        IterMut {
            inner: self.entries.iter_mut(),
        }
    }

    /// The keys in order.
    pub fn keys(&self) -> impl Iterator<Item = &String> + '_ {
        self.entries.iter().map(|(k, _)| k)
    }

    /// The values in order.
    pub fn values(&self) -> impl Iterator<Item = &Value> + '_ {
        self.entries.iter().map(|(_, v)| v)
    }

    /// The values in order, changeable.
    pub fn values_mut(&mut self) -> impl Iterator<Item = &mut Value> + '_ {
        self.entries.iter_mut().map(|(_, v)| v)
    }
}

/// Two maps are equal when they have the same keys with equal values, in
/// any order.
impl PartialEq for Map {
    fn eq(&self, other: &Map) -> bool {
        self.len() == other.len() && self.iter().all(|(k, v)| other.get(k) == Some(v))
    }
}

impl fmt::Debug for Map {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.debug_map().entries(self.iter()).finish()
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

/// Iterator over `&Map` entries.
pub struct Iter<'a> {
    inner: std::slice::Iter<'a, (String, Value)>,
}

impl<'a> Iterator for Iter<'a> {
    type Item = (&'a String, &'a Value);

    fn next(&mut self) -> Option<Self::Item> {
        self.inner.next().map(|(k, v)| (k, v))
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        self.inner.size_hint()
    }
}

impl ExactSizeIterator for Iter<'_> {}

impl DoubleEndedIterator for Iter<'_> {
    fn next_back(&mut self) -> Option<Self::Item> {
        self.inner.next_back().map(|(k, v)| (k, v))
    }
}

/// Iterator over `&mut Map` entries.
pub struct IterMut<'a> {
    inner: std::slice::IterMut<'a, (String, Value)>,
}

impl<'a> Iterator for IterMut<'a> {
    type Item = (&'a String, &'a mut Value);

    fn next(&mut self) -> Option<Self::Item> {
        self.inner.next().map(|(k, v)| (&*k, v))
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        self.inner.size_hint()
    }
}

/// Iterator over the entries of a `Map` by value.
pub struct IntoIter {
    inner: std::vec::IntoIter<(String, Value)>,
}

impl Iterator for IntoIter {
    type Item = (String, Value);

    fn next(&mut self) -> Option<Self::Item> {
        self.inner.next()
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        self.inner.size_hint()
    }
}

impl ExactSizeIterator for IntoIter {}

impl DoubleEndedIterator for IntoIter {
    fn next_back(&mut self) -> Option<Self::Item> {
        self.inner.next_back()
    }
}

impl IntoIterator for Map {
    type Item = (String, Value);
    type IntoIter = IntoIter;

    fn into_iter(self) -> IntoIter {
        IntoIter {
            inner: self.entries.into_iter(),
        }
    }
}

impl<'a> IntoIterator for &'a Map {
    type Item = (&'a String, &'a Value);
    type IntoIter = Iter<'a>;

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
