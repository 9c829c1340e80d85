//! `Value` as a `Deserialize` type, and as the source of any `Deserialize`
//! type (`from_value`).

use std::borrow::Cow;
use std::fmt;

use brelk::de::{self, DeserializeOwned, MapAccess, SeqAccess, Visitor};
use brelk::{Deserialize, Deserializer};

use crate::datetime::{DatetimeVisitor, FIELD};
use crate::de::NodeDeserializer;
use crate::error::Result;
use crate::map::OrderedMap;
use crate::parse::{Item, Kind, Node};
use crate::value::{Table, Value};

struct ValueVisitor;

impl<'de> Visitor<'de> for ValueVisitor {
    type Value = Value;

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("any TOML value")
    }

    fn visit_bool<E>(self, v: bool) -> std::result::Result<Value, E> {
        Ok(Value::Boolean(v))
    }

    fn visit_i64<E>(self, v: i64) -> std::result::Result<Value, E> {
        Ok(Value::Integer(v))
    }

    fn visit_u64<E: de::Error>(self, v: u64) -> std::result::Result<Value, E> {
        i64::try_from(v)
            .map(Value::Integer)
            .map_err(|_| E::custom(format!("integer {} is out of range for TOML", v)))
    }

    fn visit_i128<E: de::Error>(self, v: i128) -> std::result::Result<Value, E> {
        i64::try_from(v)
            .map(Value::Integer)
            .map_err(|_| E::custom(format!("integer {} is out of range for TOML", v)))
    }

    fn visit_u128<E: de::Error>(self, v: u128) -> std::result::Result<Value, E> {
        i64::try_from(v)
            .map(Value::Integer)
            .map_err(|_| E::custom(format!("integer {} is out of range for TOML", v)))
    }

    fn visit_f64<E>(self, v: f64) -> std::result::Result<Value, E> {
        Ok(Value::Float(v))
    }

    fn visit_str<E>(self, v: &str) -> std::result::Result<Value, E> {
        Ok(Value::String(v.to_owned()))
    }

    fn visit_string<E>(self, v: String) -> std::result::Result<Value, E> {
        Ok(Value::String(v))
    }

    fn visit_some<D: Deserializer<'de>>(self, d: D) -> std::result::Result<Value, D::Error> {
        Value::deserialize(d)
    }

    fn visit_newtype_struct<D: Deserializer<'de>>(
        self,
        d: D,
    ) -> std::result::Result<Value, D::Error> {
        Value::deserialize(d)
    }

    fn visit_seq<A: SeqAccess<'de>>(self, mut seq: A) -> std::result::Result<Value, A::Error> {
        // A size hint is not to be trusted beyond reason: capped.
        let mut vec = Vec::with_capacity(seq.size_hint().unwrap_or(0).min(4096));
        while let Some(element) = seq.next_element()? {
            vec.push(element);
        }
        Ok(Value::Array(vec))
    }

    fn visit_map<A: MapAccess<'de>>(self, mut map: A) -> std::result::Result<Value, A::Error> {
        let Some(first) = map.next_key::<Cow<'de, str>>()? else {
            return Ok(Value::Table(Table::new()));
        };
        if first == FIELD {
            return map.next_value_seed(DatetimeVisitor).map(Value::Datetime);
        }
        // Entries are gathered first so that a large table builds its hash
        // index once instead of growing it insert by insert.
        let mut entries = Vec::with_capacity(map.size_hint().map_or(0, |n| n + 1).min(4096));
        entries.push((first.into_owned(), map.next_value()?));
        while let Some(key) = map.next_key::<String>()? {
            let value = map.next_value()?;
            entries.push((key, value));
        }
        Ok(Value::Table(Table::from_entries(entries)))
    }
}

impl<'de> Deserialize<'de> for Value {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> std::result::Result<Value, D::Error> {
        deserializer.deserialize_any(ValueVisitor)
    }
}

impl<'de> Deserialize<'de> for Table {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> std::result::Result<Table, D::Error> {
        struct TableVisitor;
        impl<'de> Visitor<'de> for TableVisitor {
            type Value = Table;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("a TOML table")
            }
            fn visit_map<A: MapAccess<'de>>(self, map: A) -> std::result::Result<Table, A::Error> {
                match ValueVisitor.visit_map(map)? {
                    Value::Table(t) => Ok(t),
                    _ => Err(de::Error::custom("expected a TOML table, found a datetime")),
                }
            }
        }
        deserializer.deserialize_map(TableVisitor)
    }
}

/// Reads a `T` out of a [`Value`], with the same rules as reading TOML
/// text. Errors have no position (there is no text).
///
/// ```
/// use brelk_toml::{from_value, Value};
///
/// let v: Value = "ports = [80, 443]".parse().unwrap();
/// let ports: Vec<u16> = from_value(v["ports"].clone()).unwrap();
/// assert_eq!(ports, [80, 443]);
/// ```
pub fn from_value<T: DeserializeOwned>(value: Value) -> Result<T> {
    T::deserialize(NodeDeserializer::new(into_node(value), ""))
}

/// The reader's tree for a value, so that `from_value` reads it with the
/// very rules of reading text.
fn into_node(value: Value) -> Node<'static> {
    let item = match value {
        Value::String(s) => Item::String(Cow::Owned(s)),
        Value::Integer(i) => Item::Integer(i),
        Value::Float(f) => Item::Float(f),
        Value::Boolean(b) => Item::Boolean(b),
        Value::Datetime(d) => Item::Datetime(d),
        Value::Array(a) => Item::Array(a.into_iter().map(into_node).collect()),
        Value::Table(t) => {
            // Only iterated by the deserializer: no lookup index needed.
            let entries = t
                .into_entries()
                .into_iter()
                .map(|(k, v)| (Cow::Owned(k), into_node(v)))
                .collect();
            Item::Table(OrderedMap::unindexed(entries), Kind::Inline)
        }
    };
    Node {
        item,
        pos: 0,
        key_pos: 0,
    }
}
