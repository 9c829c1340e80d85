//! `Table`: a TOML table's entries in document order.

use std::fmt;
use std::ops;

use crate::map::OrderedMap;
use crate::value::Value;

/// The entries of a TOML table, kept in the order they were first inserted
/// (for a table read from text: the order of the document).
///
/// Insertion order rather than sorted order, so that a configuration read
/// and written back keeps the order its author chose. Small tables look
/// keys up by scanning; larger ones keep a hash index beside the entries.
/// Inserting an existing key replaces its value in place; removing shifts
/// the later entries down and costs time linear in the size of the table.
///
/// ```
/// use brelk_toml::{Table, Value};
///
/// let mut t = Table::new();
/// t.insert("b".to_owned(), Value::from(1));
/// t.insert("a".to_owned(), Value::from("x"));
/// assert_eq!(t.keys().collect::<Vec<_>>(), ["b", "a"]);
/// assert_eq!(t["a"].as_str(), Some("x"));
/// ```
#[derive(Clone, Default)]
pub struct Table {
    map: OrderedMap<String, Value>,
}

impl Table {
    /// An empty table.
    pub fn new() -> Table {
        Table::default()
    }

    /// An empty table with room for `capacity` entries.
    pub fn with_capacity(capacity: usize) -> Table {
        Table {
            map: OrderedMap::with_capacity(capacity),
        }
    }

    /// A table of entries whose keys are known to be distinct.
    pub(crate) fn from_distinct(entries: Vec<(String, Value)>) -> Table {
        Table {
            map: OrderedMap::from_distinct(entries),
        }
    }

    /// A table of entries read in order; a repeated key keeps its first
    /// place and takes the last value.
    pub(crate) fn from_entries(entries: Vec<(String, Value)>) -> Table {
        Table {
            map: OrderedMap::from_entries(entries),
        }
    }

    pub(crate) fn into_entries(self) -> Vec<(String, Value)> {
        self.map.into_entries()
    }

    /// The number of entries.
    pub fn len(&self) -> usize {
        self.map.len()
    }

    /// True when there are no entries.
    pub fn is_empty(&self) -> bool {
        self.map.len() == 0
    }

    /// Removes every entry.
    pub fn clear(&mut self) {
        self.map.clear();
    }

    /// The value of `key`.
    pub fn get(&self, key: &str) -> Option<&Value> {
        self.map.get(key)
    }

    /// The value of `key`, for changing it.
    pub fn get_mut(&mut self, key: &str) -> Option<&mut Value> {
        self.map.get_mut(key)
    }

    /// True when `key` has an entry.
    pub fn contains_key(&self, key: &str) -> bool {
        self.map.position(key).is_some()
    }

    /// Sets the value of `key`. A new key goes to the end; an existing key
    /// keeps its place and its old value is returned.
    pub fn insert(&mut self, key: String, value: Value) -> Option<Value> {
        self.map.insert(key, value)
    }

    /// Removes `key` and returns its value; later entries move up one place.
    pub fn remove(&mut self, key: &str) -> Option<Value> {
        self.map.remove(key)
    }

    /// The entries in order.
    pub fn iter(&self) -> Iter<'_> {
        Iter {
            inner: self.map.entries.iter(),
        }
    }

    /// The entries in order, values changeable.
    pub fn iter_mut(&mut self) -> IterMut<'_> {
        IterMut {
            inner: self.map.entries.iter_mut(),
        }
    }

    /// The keys in order.
    pub fn keys(&self) -> impl Iterator<Item = &String> + '_ {
        self.map.entries.iter().map(|(k, _)| k)
    }

    /// The values in order.
    pub fn values(&self) -> impl Iterator<Item = &Value> + '_ {
        self.map.entries.iter().map(|(_, v)| v)
    }

    /// The values in order, changeable.
    pub fn values_mut(&mut self) -> impl Iterator<Item = &mut Value> + '_ {
        self.map.entries.iter_mut().map(|(_, v)| v)
    }
}

/// Two tables are equal when they have the same keys with equal values, in
/// any order.
impl PartialEq for Table {
    fn eq(&self, other: &Table) -> bool {
        self.len() == other.len() && self.iter().all(|(k, v)| other.get(k) == Some(v))
    }
}

impl fmt::Debug for Table {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.debug_map().entries(self.iter()).finish()
    }
}

impl fmt::Display for Table {
    /// The table as a TOML document.
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(&crate::ser::write_document(self, f.alternate()))
    }
}

impl std::str::FromStr for Table {
    type Err = crate::Error;

    /// Reads a TOML document.
    fn from_str(s: &str) -> crate::Result<Table> {
        crate::de::parse_table(s)
    }
}

impl ops::Index<&str> for Table {
    type Output = Value;

    /// Panics when the key is missing.
    fn index(&self, key: &str) -> &Value {
        self.get(key)
            .unwrap_or_else(|| panic!("key {:?} not in the table", key))
    }
}

impl ops::IndexMut<&str> for Table {
    /// Panics when the key is missing.
    fn index_mut(&mut self, key: &str) -> &mut Value {
        self.get_mut(key)
            .unwrap_or_else(|| panic!("key {:?} not in the table", key))
    }
}

impl FromIterator<(String, Value)> for Table {
    fn from_iter<I: IntoIterator<Item = (String, Value)>>(iter: I) -> Table {
        let mut table = Table::new();
        table.extend(iter);
        table
    }
}

impl Extend<(String, Value)> for Table {
    fn extend<I: IntoIterator<Item = (String, Value)>>(&mut self, iter: I) {
        for (k, v) in iter {
            self.insert(k, v);
        }
    }
}

/// Iterator over `&Table` entries.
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

/// Iterator over `&mut Table` entries.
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

/// Iterator over the entries of a `Table` by value.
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

impl IntoIterator for Table {
    type Item = (String, Value);
    type IntoIter = IntoIter;

    fn into_iter(self) -> IntoIter {
        IntoIter {
            inner: self.map.into_entries().into_iter(),
        }
    }
}

impl<'a> IntoIterator for &'a Table {
    type Item = (&'a String, &'a Value);
    type IntoIter = Iter<'a>;

    fn into_iter(self) -> Iter<'a> {
        self.iter()
    }
}

impl<'a> IntoIterator for &'a mut Table {
    type Item = (&'a String, &'a mut Value);
    type IntoIter = IterMut<'a>;

    fn into_iter(self) -> IterMut<'a> {
        self.iter_mut()
    }
}
