//! `Value`: any JSON document as a tree, for when the shape is not known
//! ahead of time.

use std::borrow::Cow;
use std::fmt;
use std::hash::{Hash, Hasher};
use std::ops;

mod de;
mod deep;
mod index;
mod map;
mod number;
mod partial_eq;
mod ser;

pub use self::de::from_value;
pub use self::index::Index;
pub use self::map::{
    Entry, IntoIter, Iter, IterMut, Keys, Map, OccupiedEntry, VacantEntry, Values, ValuesMut,
    INDEX_FROM,
};
pub use self::number::Number;
pub use self::ser::{to_value, Serializer};
#[cfg(feature = "raw_value")]
pub use crate::raw::{to_raw_value, RawValue};

/// Any JSON value.
///
/// ```
/// use brelk_json::Value;
///
/// let v: Value = brelk_json::from_str(r#"{"name": "brelk", "tags": [1, 2.5, null]}"#).unwrap();
/// assert_eq!(v["name"].as_str(), Some("brelk"));
/// assert_eq!(v["tags"][1].as_f64(), Some(2.5));
/// assert!(v["missing"].is_null());
/// assert_eq!(v.to_string(), r#"{"name":"brelk","tags":[1,2.5,null]}"#);
/// ```
///
/// Objects keep their entries in input order. When an object holds a key
/// twice, the later value wins and keeps the place of the first.
///
/// `Value` is `Eq` and `Hash` (its numbers are never NaN; objects compare
/// and hash equal whatever the order of their entries). Copying, comparing,
/// hashing, `Debug`, `Display` and dropping work at any depth without
/// growing the call stack, with one exception: dropping arrays nested
/// directly in arrays from the top of the value, with no object above them,
/// recurses once per array (some tens of thousands fit in a 2 MB stack;
/// parsing, `to_value` and `from_value` never build more than 128).
#[derive(Default)]
pub enum Value {
    /// `null`
    #[default]
    Null,
    /// `true` or `false`
    Bool(bool),
    /// A number: an exact integer (up to 128 bits) or a finite float.
    Number(Number),
    /// A string.
    String(String),
    /// An array.
    Array(Vec<Value>),
    /// An object.
    Object(Map),
}

static NULL: Value = Value::Null;

impl Value {
    /// True for `null`.
    pub fn is_null(&self) -> bool {
        matches!(self, Value::Null)
    }

    /// True for `true` and `false`.
    pub fn is_boolean(&self) -> bool {
        matches!(self, Value::Bool(_))
    }

    /// True for a number.
    pub fn is_number(&self) -> bool {
        matches!(self, Value::Number(_))
    }

    /// True for an integer that fits in `i64`.
    pub fn is_i64(&self) -> bool {
        self.as_number().is_some_and(Number::is_i64)
    }

    /// True for an integer that fits in `u64`.
    pub fn is_u64(&self) -> bool {
        self.as_number().is_some_and(Number::is_u64)
    }

    /// True for a number stored as a float.
    pub fn is_f64(&self) -> bool {
        self.as_number().is_some_and(Number::is_f64)
    }

    /// True for a string.
    pub fn is_string(&self) -> bool {
        matches!(self, Value::String(_))
    }

    /// True for an array.
    pub fn is_array(&self) -> bool {
        matches!(self, Value::Array(_))
    }

    /// True for an object.
    pub fn is_object(&self) -> bool {
        matches!(self, Value::Object(_))
    }

    /// The boolean, if this is one.
    pub fn as_bool(&self) -> Option<bool> {
        match self {
            Value::Bool(b) => Some(*b),
            _ => None,
        }
    }

    /// `()`, if this is `null`.
    pub fn as_null(&self) -> Option<()> {
        match self {
            Value::Null => Some(()),
            _ => None,
        }
    }

    /// The number, if this is one.
    pub fn as_number(&self) -> Option<&Number> {
        match self {
            Value::Number(n) => Some(n),
            _ => None,
        }
    }

    /// The number as `i64`, if it is an integer in range.
    pub fn as_i64(&self) -> Option<i64> {
        self.as_number().and_then(Number::as_i64)
    }

    /// The number as `u64`, if it is a non-negative integer in range.
    pub fn as_u64(&self) -> Option<u64> {
        self.as_number().and_then(Number::as_u64)
    }

    /// The number as the nearest `f64`.
    pub fn as_f64(&self) -> Option<f64> {
        self.as_number().and_then(Number::as_f64)
    }

    /// The string, if this is one.
    pub fn as_str(&self) -> Option<&str> {
        match self {
            Value::String(s) => Some(s),
            _ => None,
        }
    }

    /// The elements, if this is an array.
    pub fn as_array(&self) -> Option<&Vec<Value>> {
        match self {
            Value::Array(a) => Some(a),
            _ => None,
        }
    }

    /// The elements, if this is an array, for changing them.
    pub fn as_array_mut(&mut self) -> Option<&mut Vec<Value>> {
        match self {
            Value::Array(a) => Some(a),
            _ => None,
        }
    }

    /// The entries, if this is an object.
    pub fn as_object(&self) -> Option<&Map> {
        match self {
            Value::Object(m) => Some(m),
            _ => None,
        }
    }

    /// The entries, if this is an object, for changing them.
    pub fn as_object_mut(&mut self) -> Option<&mut Map> {
        match self {
            Value::Object(m) => Some(m),
            _ => None,
        }
    }

    /// The entry of an object (index by `&str`) or the element of an array
    /// (index by `usize`); `None` when missing or when this is neither.
    ///
    /// ```
    /// let v: brelk_json::Value = brelk_json::from_str(r#"{"a": [10, 20]}"#).unwrap();
    /// assert_eq!(v.get("a").and_then(|a| a.get(1)), Some(&20.into()));
    /// assert_eq!(v.get("b"), None);
    /// assert_eq!(v.get(0), None);
    /// ```
    pub fn get<I: Index>(&self, index: I) -> Option<&Value> {
        index.index_into(self)
    }

    /// Like [`Value::get`], for changing the value found.
    pub fn get_mut<I: Index>(&mut self, index: I) -> Option<&mut Value> {
        index.index_into_mut(self)
    }

    /// The value a JSON Pointer (RFC 6901) names: `""` is the whole value,
    /// `"/a/0"` the first element of the entry `a`; `~1` in a name stands
    /// for `/` and `~0` for `~`. Array indices are decimal without leading
    /// zeros; anything else (`-`, `01`, `+1`, past the end) finds nothing,
    /// as does a pointer not starting with `/`.
    ///
    /// ```
    /// let v: brelk_json::Value =
    ///     brelk_json::from_str(r#"{"a/b": [0, {"~c": true}]}"#).unwrap();
    /// assert_eq!(v.pointer("/a~1b/1/~0c"), Some(&true.into()));
    /// assert_eq!(v.pointer("/a~1b/01"), None);
    /// assert_eq!(v.pointer(""), Some(&v));
    /// ```
    pub fn pointer(&self, pointer: &str) -> Option<&Value> {
        let mut target = self;
        for token in pointer_tokens(pointer)? {
            target = match target {
                Value::Object(m) => m.get(&token)?,
                Value::Array(a) => a.get(array_index(&token)?)?,
                _ => return None,
            };
        }
        Some(target)
    }

    /// Like [`Value::pointer`], for changing the value found.
    ///
    /// ```
    /// let mut v: brelk_json::Value = brelk_json::from_str(r#"{"a": [1, 2]}"#).unwrap();
    /// *v.pointer_mut("/a/1").unwrap() = 5.into();
    /// assert_eq!(v.to_string(), r#"{"a":[1,5]}"#);
    /// ```
    pub fn pointer_mut(&mut self, pointer: &str) -> Option<&mut Value> {
        let mut target = self;
        for token in pointer_tokens(pointer)? {
            target = match target {
                Value::Object(m) => m.get_mut(&token)?,
                Value::Array(a) => a.get_mut(array_index(&token)?)?,
                _ => return None,
            };
        }
        Some(target)
    }

    /// Takes the value out, leaving `null`.
    ///
    /// ```
    /// let mut v = brelk_json::Value::from(vec![1, 2]);
    /// let taken = v[0].take();
    /// assert_eq!(taken, 1);
    /// assert_eq!(v.to_string(), "[null,2]");
    /// ```
    pub fn take(&mut self) -> Value {
        std::mem::replace(self, Value::Null)
    }
}

// The reference tokens of a JSON Pointer, unescaped; `None` when the
// pointer is neither empty nor starts with `/`.
fn pointer_tokens(pointer: &str) -> Option<impl Iterator<Item = String> + '_> {
    let rest = match pointer {
        "" => None,
        p => Some(p.strip_prefix('/')?),
    };
    Some(
        rest.into_iter()
            .flat_map(|r| r.split('/'))
            .map(|t| t.replace("~1", "/").replace("~0", "~")),
    )
}

fn array_index(token: &str) -> Option<usize> {
    let plain = !token.is_empty()
        && token.bytes().all(|b| b.is_ascii_digit())
        && (token == "0" || !token.starts_with('0'));
    if plain {
        token.parse().ok()
    } else {
        None
    }
}

/// Indexing by `&str`, `String` or `usize`.
///
/// Reading a missing key or index, or indexing a value of another kind,
/// gives `null`:
///
/// ```
/// use brelk_json::Value;
///
/// let v: Value = brelk_json::from_str(r#"{"a": [1]}"#).unwrap();
/// assert_eq!(v["a"][0], 1);
/// assert!(v["b"].is_null() && v["a"][5].is_null() && v[0].is_null());
///
/// // Writing through a string index inserts the key, and turns `null`
/// // into an object first.
/// let mut w = Value::Null;
/// w["x"]["y"] = Value::from(true);
/// assert_eq!(w.to_string(), r#"{"x":{"y":true}}"#);
/// ```
///
/// Writing panics for an array index past the end, for a string index into
/// a value that is neither an object nor `null`, and for an array index into
/// a non-array: as with `Vec`, a write the value cannot take is a bug at the
/// call site.
impl<I: Index> ops::Index<I> for Value {
    type Output = Value;

    fn index(&self, index: I) -> &Value {
        index.index_into(self).unwrap_or(&NULL)
    }
}

impl<I: Index> ops::IndexMut<I> for Value {
    fn index_mut(&mut self, index: I) -> &mut Value {
        index.index_or_insert(self)
    }
}

impl Clone for Value {
    /// A deep copy, made without recursion.
    fn clone(&self) -> Value {
        deep::clone_value(self)
    }
}

impl PartialEq for Value {
    /// Deep equality; objects are equal when they hold the same entries in
    /// any order. Integers and floats are different numbers: `1 != 1.0`.
    fn eq(&self, other: &Value) -> bool {
        deep::values_equal(self, other)
    }
}

impl Eq for Value {}

impl Hash for Value {
    /// Consistent with `==`: an object's entries are hashed in key order.
    fn hash<H: Hasher>(&self, state: &mut H) {
        deep::hash_value(self, state)
    }
}

impl Hash for Map {
    fn hash<H: Hasher>(&self, state: &mut H) {
        deep::hash_map(self, state)
    }
}

impl fmt::Display for Value {
    /// Compact JSON; with `{:#}` indented JSON (as `to_string_pretty`).
    /// There is no depth limit here: any value prints.
    ///
    /// ```
    /// let v = brelk_json::json!({"a": [1, null]});
    /// assert_eq!(format!("{}", v), r#"{"a":[1,null]}"#);
    /// assert_eq!(format!("{:#}", v), "{\n  \"a\": [\n    1,\n    null\n  ]\n}");
    /// ```
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        let pretty = f.alternate();
        deep::walk_value(self, &mut deep::JsonEmit { f, pretty })
    }
}

impl fmt::Debug for Value {
    /// `Object {"a": Array [Number(1), Null]}`; `{:#?}` puts each element
    /// and entry on its own line.
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        let pretty = f.alternate();
        deep::walk_value(
            self,
            &mut deep::DebugEmit {
                f,
                pretty,
                bare: false,
            },
        )
    }
}

impl std::str::FromStr for Value {
    type Err = crate::Error;

    /// Parses JSON text, as [`crate::from_str`].
    fn from_str(s: &str) -> crate::Result<Value> {
        crate::from_str(s)
    }
}

macro_rules! from_number {
    ($($ty:ty)*) => {$(
        impl From<$ty> for Value {
            fn from(v: $ty) -> Value {
                Value::Number(Number::from(v))
            }
        }
    )*};
}

from_number!(u8 u16 u32 u64 u128 usize i8 i16 i32 i64 i128 isize);

impl From<f64> for Value {
    /// Non-finite floats become `null`, as when serializing.
    fn from(v: f64) -> Value {
        Number::from_f64(v).map_or(Value::Null, Value::Number)
    }
}

impl From<f32> for Value {
    /// The `f64` with the same shortest digits (`0.1f32` becomes `0.1`), as
    /// `to_value` gives; non-finite floats become `null`.
    fn from(v: f32) -> Value {
        Value::from(ser::widen_f32(v))
    }
}

impl From<bool> for Value {
    fn from(v: bool) -> Value {
        Value::Bool(v)
    }
}

impl From<String> for Value {
    fn from(v: String) -> Value {
        Value::String(v)
    }
}

impl From<&str> for Value {
    fn from(v: &str) -> Value {
        Value::String(v.to_owned())
    }
}

impl From<Map> for Value {
    fn from(v: Map) -> Value {
        Value::Object(v)
    }
}

impl<T: Into<Value>> From<Vec<T>> for Value {
    fn from(v: Vec<T>) -> Value {
        Value::Array(v.into_iter().map(Into::into).collect())
    }
}

impl<T: Into<Value>> From<Option<T>> for Value {
    fn from(v: Option<T>) -> Value {
        v.map_or(Value::Null, Into::into)
    }
}

impl From<()> for Value {
    fn from(_: ()) -> Value {
        Value::Null
    }
}

impl From<&String> for Value {
    fn from(v: &String) -> Value {
        Value::String(v.clone())
    }
}

impl From<Cow<'_, str>> for Value {
    fn from(v: Cow<'_, str>) -> Value {
        Value::String(v.into_owned())
    }
}

impl From<char> for Value {
    fn from(v: char) -> Value {
        Value::String(v.to_string())
    }
}

impl<T: Clone + Into<Value>> From<&[T]> for Value {
    fn from(v: &[T]) -> Value {
        Value::Array(v.iter().cloned().map(Into::into).collect())
    }
}

impl<T: Into<Value>, const N: usize> From<[T; N]> for Value {
    fn from(v: [T; N]) -> Value {
        Value::Array(v.into_iter().map(Into::into).collect())
    }
}

impl<T: Into<Value>> FromIterator<T> for Value {
    /// An array of the items.
    ///
    /// ```
    /// let v: brelk_json::Value = (1..4).collect();
    /// assert_eq!(v.to_string(), "[1,2,3]");
    /// ```
    fn from_iter<I: IntoIterator<Item = T>>(iter: I) -> Value {
        Value::Array(iter.into_iter().map(Into::into).collect())
    }
}

impl<K: Into<String>, V: Into<Value>> FromIterator<(K, V)> for Value {
    /// An object of the pairs (a repeated key keeps its first place and its
    /// last value).
    ///
    /// ```
    /// let v: brelk_json::Value = [("a", 1), ("b", 2)].into_iter().collect();
    /// assert_eq!(v.to_string(), r#"{"a":1,"b":2}"#);
    /// ```
    fn from_iter<I: IntoIterator<Item = (K, V)>>(iter: I) -> Value {
        Value::Object(
            iter.into_iter()
                .map(|(k, v)| (k.into(), v.into()))
                .collect(),
        )
    }
}
