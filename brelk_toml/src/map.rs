//! Entries in insertion order with fast lookup by key: the storage of both
//! the reader's tables and [`Table`](crate::Table).

use std::borrow::Borrow;
use std::collections::hash_map::RandomState;
use std::hash::{BuildHasher, Hash, Hasher};

/// From this many entries on, lookups go through a hash index; below it a
/// scan over the keys is faster.
pub(crate) const INDEX_FROM: usize = 12;

/// Entries in the order they were first inserted. Small maps look keys up
/// by scanning; large ones keep a hash index (randomly seeded, so crafted
/// keys cannot make it slow) of entry positions beside the entries.
#[derive(Clone)]
pub(crate) struct OrderedMap<K, V> {
    pub(crate) entries: Vec<(K, V)>,
    // Boxed: most tables are small and never build one.
    index: Option<Box<Index>>,
}

// Open addressing over entry positions; `EMPTY` marks a free slot. The
// table stays at least twice as large as the number of entries.
#[derive(Clone)]
struct Index {
    hasher: RandomState,
    slots: Vec<u32>,
}

const EMPTY: u32 = u32::MAX;

impl Index {
    fn slot_start(&self, key: &str) -> usize {
        let mut hasher = self.hasher.build_hasher();
        key.hash(&mut hasher);
        (hasher.finish() as usize) & (self.slots.len() - 1)
    }

    fn find<K: Borrow<str>, V>(&self, entries: &[(K, V)], key: &str) -> Option<usize> {
        let mask = self.slots.len() - 1;
        let mut slot = self.slot_start(key);
        loop {
            match self.slots[slot] {
                EMPTY => return None,
                i if entries[i as usize].0.borrow() == key => return Some(i as usize),
                _ => slot = (slot + 1) & mask,
            }
        }
    }

    fn add(&mut self, key: &str, position: usize) {
        let mask = self.slots.len() - 1;
        let mut slot = self.slot_start(key);
        while self.slots[slot] != EMPTY {
            slot = (slot + 1) & mask;
        }
        self.slots[slot] = position as u32;
    }

    /// The index of `entries`, or `None` when a key occurs twice.
    fn build_distinct<K: Borrow<str>, V>(entries: &[(K, V)]) -> Option<Index> {
        let size = (entries.len() * 2).next_power_of_two().max(32);
        let mut index = Index {
            hasher: RandomState::new(),
            slots: vec![EMPTY; size],
        };
        let mask = size - 1;
        for (i, (key, _)) in entries.iter().enumerate() {
            let key = key.borrow();
            let mut slot = index.slot_start(key);
            loop {
                match index.slots[slot] {
                    EMPTY => break,
                    j if entries[j as usize].0.borrow() == key => return None,
                    _ => slot = (slot + 1) & mask,
                }
            }
            index.slots[slot] = i as u32;
        }
        Some(index)
    }

    fn build<K: Borrow<str>, V>(entries: &[(K, V)], hasher: RandomState) -> Index {
        let size = (entries.len() * 2).next_power_of_two().max(32);
        let mut index = Index {
            hasher,
            slots: vec![EMPTY; size],
        };
        for (i, (key, _)) in entries.iter().enumerate() {
            index.add(key.borrow(), i);
        }
        index
    }
}

impl<K, V> Default for OrderedMap<K, V> {
    fn default() -> Self {
        OrderedMap {
            entries: Vec::new(),
            index: None,
        }
    }
}

impl<K: Borrow<str>, V> OrderedMap<K, V> {
    pub(crate) fn with_capacity(capacity: usize) -> Self {
        OrderedMap {
            entries: Vec::with_capacity(capacity),
            index: None,
        }
    }

    pub(crate) fn len(&self) -> usize {
        self.entries.len()
    }

    pub(crate) fn position(&self, key: &str) -> Option<usize> {
        match &self.index {
            Some(index) => index.find(&self.entries, key),
            None => self.entries.iter().position(|(k, _)| k.borrow() == key),
        }
    }

    pub(crate) fn get(&self, key: &str) -> Option<&V> {
        self.position(key).map(|i| &self.entries[i].1)
    }

    pub(crate) fn get_mut(&mut self, key: &str) -> Option<&mut V> {
        self.position(key).map(move |i| &mut self.entries[i].1)
    }

    /// Appends an entry whose key the caller knows to be new; returns its
    /// position.
    pub(crate) fn push_new(&mut self, key: K, value: V) -> usize {
        let position = self.entries.len();
        if position >= EMPTY as usize - 1 {
            panic!("too many entries in a TOML table");
        }
        match &mut self.index {
            Some(index) => {
                if (position + 1) * 2 > index.slots.len() {
                    let hasher = index.hasher.clone();
                    self.entries.push((key, value));
                    self.index = Some(Box::new(Index::build(&self.entries, hasher)));
                    return position;
                }
                index.add(key.borrow(), position);
            }
            None if position + 1 >= INDEX_FROM => {
                self.entries.push((key, value));
                self.index = Some(Box::new(Index::build(&self.entries, RandomState::new())));
                return position;
            }
            None => {}
        }
        self.entries.push((key, value));
        position
    }

    /// Sets the value of `key`: a new key goes to the end, an existing key
    /// keeps its place and its old value is returned.
    pub(crate) fn insert(&mut self, key: K, value: V) -> Option<V> {
        match self.position(key.borrow()) {
            Some(i) => Some(std::mem::replace(&mut self.entries[i].1, value)),
            None => {
                self.push_new(key, value);
                None
            }
        }
    }

    /// Removes `key`, shifting the later entries down to keep the order.
    pub(crate) fn remove(&mut self, key: &str) -> Option<V> {
        let i = self.position(key)?;
        let (_, value) = self.entries.remove(i);
        if self.index.is_some() {
            self.index = if self.entries.len() >= INDEX_FROM {
                let hasher = self.index.take().unwrap().hasher;
                Some(Box::new(Index::build(&self.entries, hasher)))
            } else {
                None
            };
        }
        Some(value)
    }

    pub(crate) fn clear(&mut self) {
        self.entries.clear();
        self.index = None;
    }

    /// The map of `entries` whose keys the caller knows to be distinct.
    pub(crate) fn from_distinct(entries: Vec<(K, V)>) -> Self {
        let index = if entries.len() >= INDEX_FROM {
            Some(Box::new(Index::build(&entries, RandomState::new())))
        } else {
            None
        };
        OrderedMap { entries, index }
    }

    pub(crate) fn into_entries(self) -> Vec<(K, V)> {
        self.entries
    }
}

impl<K: Borrow<str>, V> OrderedMap<K, V> {
    /// The map of `entries` read in order, as if each were inserted in turn
    /// (a repeated key keeps its first place and takes the last value), but
    /// with the hash index, if one is needed, built once at the end.
    pub(crate) fn from_entries(entries: Vec<(K, V)>) -> Self {
        if entries.len() < INDEX_FROM {
            let distinct = (1..entries.len()).all(|i| {
                let key = entries[i].0.borrow();
                entries[..i].iter().all(|(k, _)| k.borrow() != key)
            });
            if distinct {
                return OrderedMap::unindexed(entries);
            }
        } else if let Some(index) = Index::build_distinct(&entries) {
            return OrderedMap {
                entries,
                index: Some(Box::new(index)),
            };
        }
        // Rare: a key given twice (possible from formats that allow it).
        let mut map = OrderedMap::with_capacity(entries.len());
        for (k, v) in entries {
            map.insert(k, v);
        }
        map
    }
}

impl<K, V> OrderedMap<K, V> {
    /// A map that is only going to be iterated, never searched.
    pub(crate) fn unindexed(entries: Vec<(K, V)>) -> Self {
        OrderedMap {
            entries,
            index: None,
        }
    }
}
