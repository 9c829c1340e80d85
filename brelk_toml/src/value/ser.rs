//! `Value` as a `Serialize` type, and the serializer that builds a `Value`
//! from any `Serialize` type.

use brelk::ser::{self, Impossible, Serialize};

use crate::datetime::{self, Datetime};
use crate::error::{Error, Result};
use crate::value::{Table, Value};

impl Serialize for Value {
    fn serialize<S: ser::Serializer>(&self, serializer: S) -> std::result::Result<S::Ok, S::Error> {
        match self {
            Value::String(s) => serializer.serialize_str(s),
            Value::Integer(i) => serializer.serialize_i64(*i),
            Value::Float(f) => serializer.serialize_f64(*f),
            Value::Boolean(b) => serializer.serialize_bool(*b),
            Value::Datetime(d) => d.serialize(serializer),
            Value::Array(a) => {
                use ser::SerializeSeq;
                let mut seq = serializer.serialize_seq(Some(a.len()))?;
                for element in a {
                    seq.serialize_element(element)?;
                }
                seq.end()
            }
            Value::Table(t) => t.serialize(serializer),
        }
    }
}

impl Serialize for Table {
    fn serialize<S: ser::Serializer>(&self, serializer: S) -> std::result::Result<S::Ok, S::Error> {
        use ser::SerializeMap;
        let mut map = serializer.serialize_map(Some(self.len()))?;
        for (k, v) in self {
            map.serialize_entry(k, v)?;
        }
        map.end()
    }
}

/// Builds a [`Value`] from any `Serialize` type, with the mapping of the
/// TOML text: `None` leaves a key out, unit is an empty table, non-unit
/// variants are one-key tables, map keys must be strings, integers must fit
/// `i64`.
///
/// ```
/// let v = brelk_toml::to_value(&vec![(1u8, "a")]).unwrap();
/// assert_eq!(v.to_string(), "[[1, \"a\"]]");
/// ```
pub fn to_value<T: ?Sized + Serialize>(value: &T) -> Result<Value> {
    value
        .serialize(ValueSerializer)?
        .ok_or_else(|| Error::new("a `None` has no TOML form on its own"))
}

/// Builds a value, or `None` for a `None`, which TOML leaves out: a struct
/// or map then omits the key, an array fails.
pub(crate) struct ValueSerializer;

type Out = Option<Value>;

fn out_of_range(v: impl std::fmt::Display) -> Error {
    Error::new(format!(
        "integer {} is out of range for TOML (a 64-bit signed integer)",
        v
    ))
}

fn variant_table(variant: &'static str, content: Value) -> Out {
    let mut table = Table::new();
    table.insert(variant.to_owned(), content);
    Some(Value::Table(table))
}

// The f64 whose shortest text is the f32's shortest text, so that 0.1f32
// is written 0.1 and not 0.10000000149011612; kept only when it reads back
// as the same f32.
fn widen_f32(v: f32) -> f64 {
    if !v.is_finite() {
        return v as f64;
    }
    match format!("{:?}", v).parse::<f64>() {
        Ok(w) if w as f32 == v && w.is_sign_negative() == v.is_sign_negative() => w,
        _ => v as f64,
    }
}

fn element(value: Out) -> Result<Value> {
    value.ok_or_else(|| Error::new("TOML cannot hold a `None` inside an array"))
}

impl ser::Serializer for ValueSerializer {
    type Ok = Out;
    type Error = Error;
    type SerializeSeq = SerializeArray;
    type SerializeTuple = SerializeArray;
    type SerializeTupleStruct = SerializeArray;
    type SerializeTupleVariant = SerializeArray;
    type SerializeMap = SerializeTable;
    type SerializeStruct = SerializeTable;
    type SerializeStructVariant = SerializeTable;

    fn serialize_bool(self, v: bool) -> Result<Out> {
        Ok(Some(Value::Boolean(v)))
    }
    fn serialize_i8(self, v: i8) -> Result<Out> {
        Ok(Some(Value::Integer(v.into())))
    }
    fn serialize_i16(self, v: i16) -> Result<Out> {
        Ok(Some(Value::Integer(v.into())))
    }
    fn serialize_i32(self, v: i32) -> Result<Out> {
        Ok(Some(Value::Integer(v.into())))
    }
    fn serialize_i64(self, v: i64) -> Result<Out> {
        Ok(Some(Value::Integer(v)))
    }
    fn serialize_i128(self, v: i128) -> Result<Out> {
        i64::try_from(v)
            .map(|v| Some(Value::Integer(v)))
            .map_err(|_| out_of_range(v))
    }
    fn serialize_u8(self, v: u8) -> Result<Out> {
        Ok(Some(Value::Integer(v.into())))
    }
    fn serialize_u16(self, v: u16) -> Result<Out> {
        Ok(Some(Value::Integer(v.into())))
    }
    fn serialize_u32(self, v: u32) -> Result<Out> {
        Ok(Some(Value::Integer(v.into())))
    }
    fn serialize_u64(self, v: u64) -> Result<Out> {
        i64::try_from(v)
            .map(|v| Some(Value::Integer(v)))
            .map_err(|_| out_of_range(v))
    }
    fn serialize_u128(self, v: u128) -> Result<Out> {
        i64::try_from(v)
            .map(|v| Some(Value::Integer(v)))
            .map_err(|_| out_of_range(v))
    }
    fn serialize_f32(self, v: f32) -> Result<Out> {
        Ok(Some(Value::Float(widen_f32(v))))
    }
    fn serialize_f64(self, v: f64) -> Result<Out> {
        Ok(Some(Value::Float(v)))
    }
    fn serialize_char(self, v: char) -> Result<Out> {
        Ok(Some(Value::String(v.to_string())))
    }
    fn serialize_str(self, v: &str) -> Result<Out> {
        Ok(Some(Value::String(v.to_owned())))
    }
    fn serialize_bytes(self, v: &[u8]) -> Result<Out> {
        Ok(Some(Value::Array(
            v.iter().map(|&b| Value::Integer(b.into())).collect(),
        )))
    }
    fn serialize_none(self) -> Result<Out> {
        Ok(None)
    }
    fn serialize_some<T: ?Sized + Serialize>(self, value: &T) -> Result<Out> {
        value.serialize(self)
    }
    // TOML has no null: unit is the empty table, which reads back as unit.
    fn serialize_unit(self) -> Result<Out> {
        Ok(Some(Value::Table(Table::new())))
    }
    fn serialize_unit_struct(self, _name: &'static str) -> Result<Out> {
        self.serialize_unit()
    }
    fn serialize_unit_variant(
        self,
        _name: &'static str,
        _index: u32,
        variant: &'static str,
    ) -> Result<Out> {
        Ok(Some(Value::String(variant.to_owned())))
    }
    fn serialize_newtype_struct<T: ?Sized + Serialize>(
        self,
        name: &'static str,
        value: &T,
    ) -> Result<Out> {
        if name == datetime::NAME {
            if let Some(Value::String(text)) = value.serialize(self)? {
                let dt: Datetime = text
                    .parse()
                    .map_err(|e: crate::datetime::DatetimeParseError| Error::new(e.to_string()))?;
                return Ok(Some(Value::Datetime(dt)));
            }
            return Err(Error::new("a TOML datetime must serialize as its text"));
        }
        value.serialize(self)
    }
    fn serialize_newtype_variant<T: ?Sized + Serialize>(
        self,
        _name: &'static str,
        _index: u32,
        variant: &'static str,
        value: &T,
    ) -> Result<Out> {
        let content = value.serialize(ValueSerializer)?.ok_or_else(|| {
            Error::new(format!(
                "the content of variant `{}` has no TOML form (`None`)",
                variant
            ))
        })?;
        Ok(variant_table(variant, content))
    }
    fn serialize_seq(self, len: Option<usize>) -> Result<SerializeArray> {
        Ok(SerializeArray {
            items: Vec::with_capacity(len.unwrap_or(0).min(4096)),
            variant: None,
        })
    }
    fn serialize_tuple(self, len: usize) -> Result<SerializeArray> {
        self.serialize_seq(Some(len))
    }
    fn serialize_tuple_struct(self, _name: &'static str, len: usize) -> Result<SerializeArray> {
        self.serialize_seq(Some(len))
    }
    fn serialize_tuple_variant(
        self,
        _name: &'static str,
        _index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<SerializeArray> {
        Ok(SerializeArray {
            items: Vec::with_capacity(len.min(4096)),
            variant: Some(variant),
        })
    }
    fn serialize_map(self, len: Option<usize>) -> Result<SerializeTable> {
        Ok(SerializeTable {
            table: Table::with_capacity(len.unwrap_or(0).min(4096)),
            key: None,
            variant: None,
        })
    }
    fn serialize_struct(self, _name: &'static str, len: usize) -> Result<SerializeTable> {
        self.serialize_map(Some(len))
    }
    fn serialize_struct_variant(
        self,
        _name: &'static str,
        _index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<SerializeTable> {
        Ok(SerializeTable {
            table: Table::with_capacity(len.min(4096)),
            key: None,
            variant: Some(variant),
        })
    }
}

/// An array being built (for a tuple variant, with the variant's name).
pub(crate) struct SerializeArray {
    items: Vec<Value>,
    variant: Option<&'static str>,
}

impl SerializeArray {
    fn push<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.items.push(element(value.serialize(ValueSerializer)?)?);
        Ok(())
    }

    fn finish(self) -> Result<Out> {
        let array = Value::Array(self.items);
        Ok(match self.variant {
            Some(variant) => variant_table(variant, array),
            None => Some(array),
        })
    }
}

impl ser::SerializeSeq for SerializeArray {
    type Ok = Out;
    type Error = Error;
    fn serialize_element<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.push(value)
    }
    fn end(self) -> Result<Out> {
        self.finish()
    }
}

impl ser::SerializeTuple for SerializeArray {
    type Ok = Out;
    type Error = Error;
    fn serialize_element<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.push(value)
    }
    fn end(self) -> Result<Out> {
        self.finish()
    }
}

impl ser::SerializeTupleStruct for SerializeArray {
    type Ok = Out;
    type Error = Error;
    fn serialize_field<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.push(value)
    }
    fn end(self) -> Result<Out> {
        self.finish()
    }
}

impl ser::SerializeTupleVariant for SerializeArray {
    type Ok = Out;
    type Error = Error;
    fn serialize_field<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.push(value)
    }
    fn end(self) -> Result<Out> {
        self.finish()
    }
}

/// A table being built (for a struct variant, with the variant's name).
pub(crate) struct SerializeTable {
    table: Table,
    key: Option<String>,
    variant: Option<&'static str>,
}

impl SerializeTable {
    fn field<T: ?Sized + Serialize>(&mut self, key: String, value: &T) -> Result<()> {
        if let Some(value) = value.serialize(ValueSerializer)? {
            self.table.insert(key, value);
        }
        Ok(())
    }

    fn finish(self) -> Result<Out> {
        let table = Value::Table(self.table);
        Ok(match self.variant {
            Some(variant) => variant_table(variant, table),
            None => Some(table),
        })
    }
}

impl ser::SerializeMap for SerializeTable {
    type Ok = Out;
    type Error = Error;
    fn serialize_key<T: ?Sized + Serialize>(&mut self, key: &T) -> Result<()> {
        self.key = Some(key.serialize(KeySerializer)?);
        Ok(())
    }
    fn serialize_value<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        let key = self
            .key
            .take()
            .ok_or_else(|| Error::new("serialize_value called before serialize_key"))?;
        self.field(key, value)
    }
    fn end(self) -> Result<Out> {
        self.finish()
    }
}

impl ser::SerializeStruct for SerializeTable {
    type Ok = Out;
    type Error = Error;
    fn serialize_field<T: ?Sized + Serialize>(
        &mut self,
        key: &'static str,
        value: &T,
    ) -> Result<()> {
        self.field(key.to_owned(), value)
    }
    fn end(self) -> Result<Out> {
        self.finish()
    }
}

impl ser::SerializeStructVariant for SerializeTable {
    type Ok = Out;
    type Error = Error;
    fn serialize_field<T: ?Sized + Serialize>(
        &mut self,
        key: &'static str,
        value: &T,
    ) -> Result<()> {
        self.field(key.to_owned(), value)
    }
    fn end(self) -> Result<Out> {
        self.finish()
    }
}

/// Map keys: strings, chars and unit variants (TOML keys are strings).
struct KeySerializer;

fn key_must_be_a_string() -> Error {
    Error::new("map key must be a string")
}

impl ser::Serializer for KeySerializer {
    type Ok = String;
    type Error = Error;
    type SerializeSeq = Impossible<String, Error>;
    type SerializeTuple = Impossible<String, Error>;
    type SerializeTupleStruct = Impossible<String, Error>;
    type SerializeTupleVariant = Impossible<String, Error>;
    type SerializeMap = Impossible<String, Error>;
    type SerializeStruct = Impossible<String, Error>;
    type SerializeStructVariant = Impossible<String, Error>;

    fn serialize_str(self, v: &str) -> Result<String> {
        Ok(v.to_owned())
    }
    fn serialize_char(self, v: char) -> Result<String> {
        Ok(v.to_string())
    }
    fn serialize_unit_variant(
        self,
        _name: &'static str,
        _index: u32,
        variant: &'static str,
    ) -> Result<String> {
        Ok(variant.to_owned())
    }
    fn serialize_newtype_struct<T: ?Sized + Serialize>(
        self,
        _name: &'static str,
        value: &T,
    ) -> Result<String> {
        value.serialize(self)
    }
    fn serialize_bool(self, _v: bool) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_i8(self, _v: i8) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_i16(self, _v: i16) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_i32(self, _v: i32) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_i64(self, _v: i64) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_u8(self, _v: u8) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_u16(self, _v: u16) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_u32(self, _v: u32) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_u64(self, _v: u64) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_f32(self, _v: f32) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_f64(self, _v: f64) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_bytes(self, _v: &[u8]) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_none(self) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_some<T: ?Sized + Serialize>(self, _value: &T) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_unit(self) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_unit_struct(self, _name: &'static str) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_newtype_variant<T: ?Sized + Serialize>(
        self,
        _name: &'static str,
        _index: u32,
        _variant: &'static str,
        _value: &T,
    ) -> Result<String> {
        Err(key_must_be_a_string())
    }
    fn serialize_seq(self, _len: Option<usize>) -> Result<Self::SerializeSeq> {
        Err(key_must_be_a_string())
    }
    fn serialize_tuple(self, _len: usize) -> Result<Self::SerializeTuple> {
        Err(key_must_be_a_string())
    }
    fn serialize_tuple_struct(
        self,
        _name: &'static str,
        _len: usize,
    ) -> Result<Self::SerializeTupleStruct> {
        Err(key_must_be_a_string())
    }
    fn serialize_tuple_variant(
        self,
        _name: &'static str,
        _index: u32,
        _variant: &'static str,
        _len: usize,
    ) -> Result<Self::SerializeTupleVariant> {
        Err(key_must_be_a_string())
    }
    fn serialize_map(self, _len: Option<usize>) -> Result<Self::SerializeMap> {
        Err(key_must_be_a_string())
    }
    fn serialize_struct(self, _name: &'static str, _len: usize) -> Result<Self::SerializeStruct> {
        Err(key_must_be_a_string())
    }
    fn serialize_struct_variant(
        self,
        _name: &'static str,
        _index: u32,
        _variant: &'static str,
        _len: usize,
    ) -> Result<Self::SerializeStructVariant> {
        Err(key_must_be_a_string())
    }
}
