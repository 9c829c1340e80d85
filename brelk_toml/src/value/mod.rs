//! `Value`: any TOML value as a tree, for when the shape is not known ahead
//! of time.

use std::fmt;
use std::ops;

mod de;
mod ser;
mod table;

pub use self::de::from_value;
pub use self::ser::to_value;
pub use self::table::{IntoIter, Iter, IterMut, Table};

use crate::datetime::Datetime;

/// A TOML array: values of any types, in order.
pub type Array = Vec<Value>;

/// Any TOML value.
///
/// ```
/// use brelk_toml::Value;
///
/// let v: Value = brelk_toml::from_str("name = 'brelk'\n[deps]\ntags = [1, 2.5]\n").unwrap();
/// assert_eq!(v["name"].as_str(), Some("brelk"));
/// assert_eq!(v["deps"]["tags"][1].as_float(), Some(2.5));
/// assert!(v.get("missing").is_none());
/// assert_eq!(v.to_string(), "name = \"brelk\"\n[deps]\ntags = [1, 2.5]\n");
/// ```
///
/// Indexing with a missing key or an index out of range panics, as for a
/// map or a slice; [`get`](Value::get) is the non-panicking way.
#[derive(Clone, PartialEq)]
pub enum Value {
    /// A string.
    String(String),
    /// A 64-bit signed integer.
    Integer(i64),
    /// A 64-bit float (`inf` and `nan` included).
    Float(f64),
    /// `true` or `false`.
    Boolean(bool),
    /// A date-time, local date-time, local date or local time.
    Datetime(Datetime),
    /// An array (also an array of tables).
    Array(Array),
    /// A table.
    Table(Table),
}

impl Value {
    /// The name of the kind of value: "string", "integer", "float",
    /// "boolean", "datetime", "array" or "table".
    pub fn type_str(&self) -> &'static str {
        match self {
            Value::String(_) => "string",
            Value::Integer(_) => "integer",
            Value::Float(_) => "float",
            Value::Boolean(_) => "boolean",
            Value::Datetime(_) => "datetime",
            Value::Array(_) => "array",
            Value::Table(_) => "table",
        }
    }

    /// The string, if this is one.
    pub fn as_str(&self) -> Option<&str> {
        match self {
            Value::String(s) => Some(s),
            _ => None,
        }
    }

    /// The integer, if this is one.
    pub fn as_integer(&self) -> Option<i64> {
        match self {
            Value::Integer(i) => Some(*i),
            _ => None,
        }
    }

    /// The float, if this is one.
    pub fn as_float(&self) -> Option<f64> {
        match self {
            Value::Float(f) => Some(*f),
            _ => None,
        }
    }

    /// The integer, if this is one (the name `brelk_json::Value` uses).
    pub fn as_i64(&self) -> Option<i64> {
        self.as_integer()
    }

    /// The number as `f64`: a float, or an integer as the nearest `f64`
    /// (as `brelk_json::Value::as_f64` reads any number).
    pub fn as_f64(&self) -> Option<f64> {
        match self {
            Value::Float(f) => Some(*f),
            Value::Integer(i) => Some(*i as f64),
            _ => None,
        }
    }

    /// The boolean, if this is one.
    pub fn as_bool(&self) -> Option<bool> {
        match self {
            Value::Boolean(b) => Some(*b),
            _ => None,
        }
    }

    /// The datetime, if this is one.
    pub fn as_datetime(&self) -> Option<&Datetime> {
        match self {
            Value::Datetime(d) => Some(d),
            _ => None,
        }
    }

    /// The elements, if this is an array.
    pub fn as_array(&self) -> Option<&Array> {
        match self {
            Value::Array(a) => Some(a),
            _ => None,
        }
    }

    /// The elements, if this is an array, for changing them.
    pub fn as_array_mut(&mut self) -> Option<&mut Array> {
        match self {
            Value::Array(a) => Some(a),
            _ => None,
        }
    }

    /// The entries, if this is a table.
    pub fn as_table(&self) -> Option<&Table> {
        match self {
            Value::Table(t) => Some(t),
            _ => None,
        }
    }

    /// The entries, if this is a table, for changing them.
    pub fn as_table_mut(&mut self) -> Option<&mut Table> {
        match self {
            Value::Table(t) => Some(t),
            _ => None,
        }
    }

    /// True for a string.
    pub fn is_str(&self) -> bool {
        matches!(self, Value::String(_))
    }

    /// True for an integer.
    pub fn is_integer(&self) -> bool {
        matches!(self, Value::Integer(_))
    }

    /// True for a float.
    pub fn is_float(&self) -> bool {
        matches!(self, Value::Float(_))
    }

    /// True for a boolean.
    pub fn is_bool(&self) -> bool {
        matches!(self, Value::Boolean(_))
    }

    /// True for a datetime.
    pub fn is_datetime(&self) -> bool {
        matches!(self, Value::Datetime(_))
    }

    /// True for an array.
    pub fn is_array(&self) -> bool {
        matches!(self, Value::Array(_))
    }

    /// True for a table.
    pub fn is_table(&self) -> bool {
        matches!(self, Value::Table(_))
    }

    /// The entry `key` of a table; `None` for a missing key or when this is
    /// not a table.
    pub fn get(&self, key: &str) -> Option<&Value> {
        self.as_table().and_then(|t| t.get(key))
    }

    /// The entry `key` of a table, for changing it.
    pub fn get_mut(&mut self, key: &str) -> Option<&mut Value> {
        self.as_table_mut().and_then(|t| t.get_mut(key))
    }
}

impl ops::Index<&str> for Value {
    type Output = Value;

    /// The entry of a table. Panics for a missing key or a non-table.
    fn index(&self, key: &str) -> &Value {
        self.get(key)
            .unwrap_or_else(|| panic!("no key {:?} in this TOML {}", key, self.type_str()))
    }
}

impl ops::IndexMut<&str> for Value {
    /// The entry of a table. Panics for a missing key or a non-table.
    fn index_mut(&mut self, key: &str) -> &mut Value {
        let kind = self.type_str();
        self.get_mut(key)
            .unwrap_or_else(|| panic!("no key {:?} in this TOML {}", key, kind))
    }
}

impl ops::Index<usize> for Value {
    type Output = Value;

    /// The element of an array. Panics out of range or for a non-array.
    fn index(&self, i: usize) -> &Value {
        self.as_array()
            .and_then(|a| a.get(i))
            .unwrap_or_else(|| panic!("no element {} in this TOML {}", i, self.type_str()))
    }
}

impl ops::IndexMut<usize> for Value {
    /// The element of an array. Panics out of range or for a non-array.
    fn index_mut(&mut self, i: usize) -> &mut Value {
        let kind = self.type_str();
        self.as_array_mut()
            .and_then(|a| a.get_mut(i))
            .unwrap_or_else(|| panic!("no element {} in this TOML {}", i, kind))
    }
}

impl fmt::Display for Value {
    /// A table as a TOML document (`{:#}`: as `to_string_pretty` writes
    /// it); any other value as its TOML literal (`"text"`, `1`, `[1, 2]`).
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        match self {
            Value::Table(t) => fmt::Display::fmt(t, f),
            other => f.write_str(&crate::ser::write_inline(other)),
        }
    }
}

impl std::str::FromStr for Value {
    type Err = crate::Error;

    /// Reads a TOML document into a `Value::Table`.
    fn from_str(s: &str) -> crate::Result<Value> {
        crate::de::parse_table(s).map(Value::Table)
    }
}

impl fmt::Debug for Value {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        match self {
            Value::String(s) => write!(f, "String({:?})", s),
            Value::Integer(i) => write!(f, "Integer({})", i),
            Value::Float(v) => write!(f, "Float({:?})", v),
            Value::Boolean(b) => write!(f, "Boolean({})", b),
            Value::Datetime(d) => write!(f, "Datetime({})", d),
            Value::Array(a) => {
                f.write_str("Array ")?;
                f.debug_list().entries(a).finish()
            }
            Value::Table(t) => {
                f.write_str("Table ")?;
                fmt::Debug::fmt(t, f)
            }
        }
    }
}

macro_rules! from_integer {
    ($($ty:ty)*) => {$(
        impl From<$ty> for Value {
            fn from(v: $ty) -> Value {
                Value::Integer(v.into())
            }
        }
    )*};
}

from_integer!(i8 i16 i32 i64 u8 u16 u32);

impl From<f64> for Value {
    fn from(v: f64) -> Value {
        Value::Float(v)
    }
}

impl From<f32> for Value {
    fn from(v: f32) -> Value {
        Value::Float(v.into())
    }
}

impl From<bool> for Value {
    fn from(v: bool) -> Value {
        Value::Boolean(v)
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

impl From<Datetime> for Value {
    fn from(v: Datetime) -> Value {
        Value::Datetime(v)
    }
}

impl From<Table> for Value {
    fn from(v: Table) -> Value {
        Value::Table(v)
    }
}

impl<T: Into<Value>> From<Vec<T>> for Value {
    fn from(v: Vec<T>) -> Value {
        Value::Array(v.into_iter().map(Into::into).collect())
    }
}
