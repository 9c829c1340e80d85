//! `Value` as a `Deserialize` type, and as a `Deserializer` that feeds any
//! `Deserialize` type (`from_value`).

use std::fmt;

use brelk::de::{self, DeserializeSeed, Expected, IntoDeserializer, Unexpected, Visitor};
use brelk::{Deserialize, Deserializer};

use crate::de::{parse_key_number, Hint};
use crate::error::{Error, ErrorCode, Result};
use crate::number_parse::Parsed;
use crate::value::{Map, Number, Value};

// Arrays and objects being read, their elements gathered on stacks shared
// by every level: when a container ends, its elements move off the top of
// the stack into a vector allocated once at its final size (growing a
// vector per container would allocate and copy several times). The stacks
// are kept per thread between reads, so that reading many small values
// allocates nothing but the values themselves.
#[derive(Default)]
struct Scratch {
    values: Vec<Value>,
    entries: Vec<Option<(String, Value)>>,
}

thread_local! {
    static SCRATCH: std::cell::Cell<Scratch> = const {
        std::cell::Cell::new(Scratch {
            values: Vec::new(),
            entries: Vec::new(),
        })
    };
}

/// Stacks larger than this many bytes (after reading a wide value) are
/// freed rather than kept for the next read.
const SCRATCH_KEPT: usize = 1 << 20;

impl Scratch {
    fn take() -> Scratch {
        SCRATCH.with(|s| s.take())
    }

    fn put_back(mut self) {
        // A read that failed may leave elements behind.
        self.values.clear();
        self.entries.clear();
        let bytes = self.values.capacity() * std::mem::size_of::<Value>()
            + self.entries.capacity() * std::mem::size_of::<Option<(String, Value)>>();
        if bytes <= SCRATCH_KEPT {
            SCRATCH.with(|s| s.set(self));
        }
    }
}

// Moves the elements above `mark` off `stack` into a vector of exactly
// their number.
fn split_exact<T>(stack: &mut Vec<T>, mark: usize) -> Vec<T> {
    let n = stack.len() - mark;
    let mut out = Vec::with_capacity(n);
    // SAFETY: the `n` elements from `mark` on are moved (copied, then
    // forgotten by the stack through `set_len`) into `out`'s spare room,
    // which holds at least `n`.
    unsafe {
        std::ptr::copy_nonoverlapping(stack.as_ptr().add(mark), out.as_mut_ptr(), n);
        stack.set_len(mark);
        out.set_len(n);
    }
    out
}

struct ValueVisitor;

impl ValueVisitor {
    fn with_scratch<T>(f: impl FnOnce(&mut Scratch) -> T) -> T {
        let mut scratch = Scratch::take();
        let result = f(&mut scratch);
        scratch.put_back();
        result
    }
}

impl<'de> Visitor<'de> for ValueVisitor {
    type Value = Value;

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("any valid JSON value")
    }

    fn visit_bool<E>(self, v: bool) -> std::result::Result<Value, E> {
        Ok(Value::Bool(v))
    }

    fn visit_i64<E>(self, v: i64) -> std::result::Result<Value, E> {
        Ok(v.into())
    }

    fn visit_u64<E>(self, v: u64) -> std::result::Result<Value, E> {
        Ok(v.into())
    }

    fn visit_i128<E>(self, v: i128) -> std::result::Result<Value, E> {
        Ok(v.into())
    }

    fn visit_u128<E>(self, v: u128) -> std::result::Result<Value, E> {
        Ok(v.into())
    }

    fn visit_f64<E>(self, v: f64) -> std::result::Result<Value, E> {
        Ok(v.into())
    }

    fn visit_str<E>(self, v: &str) -> std::result::Result<Value, E> {
        Ok(Value::String(v.to_owned()))
    }

    fn visit_string<E>(self, v: String) -> std::result::Result<Value, E> {
        Ok(Value::String(v))
    }

    fn visit_none<E>(self) -> std::result::Result<Value, E> {
        Ok(Value::Null)
    }

    fn visit_some<D: Deserializer<'de>>(self, d: D) -> std::result::Result<Value, D::Error> {
        Value::deserialize(d)
    }

    fn visit_unit<E>(self) -> std::result::Result<Value, E> {
        Ok(Value::Null)
    }

    fn visit_seq<A: de::SeqAccess<'de>>(self, seq: A) -> std::result::Result<Value, A::Error> {
        Self::with_scratch(|scratch| read_array(scratch, seq))
    }

    fn visit_map<A: de::MapAccess<'de>>(self, map: A) -> std::result::Result<Value, A::Error> {
        Self::with_scratch(|scratch| read_object(scratch, map))
    }
}

// Where a value read inside an array or object goes: onto the stack of
// elements, or with its key onto the stack of entries. Values are put in
// place by the visitor, not handed back through each level's result.
trait Slot {
    fn scratch(&mut self) -> &mut Scratch;
    fn put(self, value: Value);
}

struct Element<'s>(&'s mut Scratch);

impl Slot for Element<'_> {
    #[inline]
    fn scratch(&mut self) -> &mut Scratch {
        self.0
    }

    #[inline]
    fn put(self, value: Value) {
        self.0.values.push(value);
    }
}

struct Member<'s>(&'s mut Scratch, String);

impl Slot for Member<'_> {
    #[inline]
    fn scratch(&mut self) -> &mut Scratch {
        self.0
    }

    #[inline]
    fn put(self, value: Value) {
        self.0.entries.push(Some((self.1, value)));
    }
}

// Reads a value inside an array or object and puts it in its slot; every
// `Ok` has put exactly one value there.
struct Build<S>(S);

impl<'de, S: Slot> DeserializeSeed<'de> for Build<S> {
    type Value = ();

    #[inline]
    fn deserialize<D: Deserializer<'de>>(self, d: D) -> std::result::Result<(), D::Error> {
        d.deserialize_any(self)
    }
}

impl<'de, S: Slot> Visitor<'de> for Build<S> {
    type Value = ();

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("any valid JSON value")
    }

    #[inline]
    fn visit_bool<E>(self, v: bool) -> std::result::Result<(), E> {
        self.0.put(Value::Bool(v));
        Ok(())
    }

    #[inline]
    fn visit_i64<E>(self, v: i64) -> std::result::Result<(), E> {
        self.0.put(v.into());
        Ok(())
    }

    #[inline]
    fn visit_u64<E>(self, v: u64) -> std::result::Result<(), E> {
        self.0.put(v.into());
        Ok(())
    }

    fn visit_i128<E>(self, v: i128) -> std::result::Result<(), E> {
        self.0.put(v.into());
        Ok(())
    }

    fn visit_u128<E>(self, v: u128) -> std::result::Result<(), E> {
        self.0.put(v.into());
        Ok(())
    }

    #[inline]
    fn visit_f64<E>(self, v: f64) -> std::result::Result<(), E> {
        self.0.put(v.into());
        Ok(())
    }

    #[inline]
    fn visit_str<E>(self, v: &str) -> std::result::Result<(), E> {
        self.0.put(Value::String(v.to_owned()));
        Ok(())
    }

    fn visit_string<E>(self, v: String) -> std::result::Result<(), E> {
        self.0.put(Value::String(v));
        Ok(())
    }

    fn visit_none<E>(self) -> std::result::Result<(), E> {
        self.0.put(Value::Null);
        Ok(())
    }

    fn visit_some<D: Deserializer<'de>>(self, d: D) -> std::result::Result<(), D::Error> {
        d.deserialize_any(self)
    }

    #[inline]
    fn visit_unit<E>(self) -> std::result::Result<(), E> {
        self.0.put(Value::Null);
        Ok(())
    }

    fn visit_seq<A: de::SeqAccess<'de>>(self, seq: A) -> std::result::Result<(), A::Error> {
        let mut slot = self.0;
        let array = read_array(slot.scratch(), seq)?;
        slot.put(array);
        Ok(())
    }

    fn visit_map<A: de::MapAccess<'de>>(self, map: A) -> std::result::Result<(), A::Error> {
        let mut slot = self.0;
        let object = read_object(slot.scratch(), map)?;
        slot.put(object);
        Ok(())
    }
}

// The elements of an array, read onto the stack and moved off it into
// their vector. The number of elements comes from the stack, never from
// the input's size hint (which is not to be trusted).
fn read_array<'de, A: de::SeqAccess<'de>>(
    scratch: &mut Scratch,
    mut seq: A,
) -> std::result::Result<Value, A::Error> {
    let mark = scratch.values.len();
    loop {
        let before = scratch.values.len();
        match seq.next_element_seed(Build(Element(&mut *scratch))) {
            Ok(Some(())) => {}
            Ok(None) => {
                // (Nothing was read, unless the source read an element
                // and then said there was none.)
                scratch.values.truncate(before);
                break;
            }
            Err(err) => {
                scratch.values.truncate(mark);
                return Err(err);
            }
        }
    }
    Ok(Value::Array(split_exact(&mut scratch.values, mark)))
}

// The entries of an object, gathered first and their repeated keys merged
// in one go.
fn read_object<'de, A: de::MapAccess<'de>>(
    scratch: &mut Scratch,
    mut map: A,
) -> std::result::Result<Value, A::Error> {
    let mark = scratch.entries.len();
    let result = loop {
        let key = match map.next_key::<String>() {
            Ok(Some(key)) => key,
            Ok(None) => break Ok(()),
            Err(err) => break Err(err),
        };
        if let Err(err) = map.next_value_seed(Build(Member(&mut *scratch, key))) {
            break Err(err);
        }
    };
    if let Err(err) = result {
        scratch.entries.truncate(mark);
        return Err(err);
    }
    let entries = split_exact(&mut scratch.entries, mark);
    Ok(Value::Object(Map::from_entries(entries)))
}

impl<'de> Deserialize<'de> for Value {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> std::result::Result<Value, D::Error> {
        deserializer.deserialize_any(ValueVisitor)
    }
}

impl<'de> Deserialize<'de> for Map {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> std::result::Result<Map, D::Error> {
        struct MapVisitor;
        impl<'de> Visitor<'de> for MapVisitor {
            type Value = Map;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("a JSON object")
            }
            fn visit_map<A: de::MapAccess<'de>>(
                self,
                map: A,
            ) -> std::result::Result<Map, A::Error> {
                match ValueVisitor.visit_map(map)? {
                    Value::Object(m) => Ok(m),
                    _ => unreachable!(),
                }
            }
        }
        deserializer.deserialize_map(MapVisitor)
    }
}

/// Reads a `T` out of a [`Value`], with the same rules as reading JSON
/// text. Errors have no position (there is no text).
///
/// ```
/// use brelk_json::{from_value, Value};
///
/// let v: Value = brelk_json::from_str("[1, 2, 3]").unwrap();
/// let numbers: Vec<u32> = from_value(v).unwrap();
/// assert_eq!(numbers, [1, 2, 3]);
/// ```
pub fn from_value<T: de::DeserializeOwned>(value: Value) -> Result<T> {
    T::deserialize(value)
}

impl Value {
    fn invalid_type(&self, exp: &dyn Expected) -> Error {
        let mut buf = String::new();
        let unexp = match self {
            Value::Null => Unexpected::Unit,
            Value::Bool(b) => Unexpected::Bool(*b),
            Value::Number(n) => n.unexpected(&mut buf),
            Value::String(s) => Unexpected::Str(s),
            Value::Array(_) => Unexpected::Seq,
            Value::Object(_) => Unexpected::Map,
        };
        de::Error::invalid_type(unexp, exp)
    }
}

/// How many arrays and objects may still open inside a value being read
/// (the limit of reading text, 128, at the top).
const RECURSION_LIMIT: usize = crate::ser::RECURSION_LIMIT;

fn too_deep() -> Error {
    Error::code(ErrorCode::RecursionLimitExceeded)
}

fn visit_array<'de, V: Visitor<'de>>(
    array: Vec<Value>,
    remaining: usize,
    visitor: V,
) -> Result<V::Value> {
    if remaining == 0 {
        return Err(too_deep());
    }
    let len = array.len();
    let mut seq = SeqDeserializer {
        iter: array.into_iter(),
        remaining: remaining - 1,
    };
    let value = visitor.visit_seq(&mut seq)?;
    if seq.iter.len() == 0 {
        Ok(value)
    } else {
        Err(de::Error::invalid_length(len, &"fewer elements in array"))
    }
}

fn visit_object<'de, V: Visitor<'de>>(
    object: Map,
    remaining: usize,
    visitor: V,
) -> Result<V::Value> {
    if remaining == 0 {
        return Err(too_deep());
    }
    let len = object.len();
    let mut map = MapDeserializer {
        iter: object.into_iter(),
        value: None,
        remaining: remaining - 1,
    };
    let value = visitor.visit_map(&mut map)?;
    if map.iter.len() == 0 {
        Ok(value)
    } else {
        Err(de::Error::invalid_length(len, &"fewer entries in object"))
    }
}

/// A value being read, with how many more arrays and objects may open
/// inside it.
pub(crate) struct ValueDeserializer {
    value: Value,
    remaining: usize,
}

impl<'de> Deserializer<'de> for ValueDeserializer {
    type Error = Error;

    fn deserialize_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let remaining = self.remaining;
        match self.value {
            Value::Null => visitor.visit_unit(),
            Value::Bool(b) => visitor.visit_bool(b),
            Value::Number(n) => n.visit(visitor),
            Value::String(s) => visitor.visit_string(s),
            Value::Array(a) => visit_array(a, remaining, visitor),
            Value::Object(m) => visit_object(m, remaining, visitor),
        }
    }

    fn deserialize_option<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let remaining = self.remaining;
        match self.value {
            Value::Null => visitor.visit_none(),
            other => visitor.visit_some(ValueDeserializer {
                value: other,
                remaining,
            }),
        }
    }

    fn deserialize_unit<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.value {
            Value::Null => visitor.visit_unit(),
            other => Err(other.invalid_type(&visitor)),
        }
    }

    fn deserialize_unit_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        self.deserialize_unit(visitor)
    }

    fn deserialize_newtype_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        #[cfg(feature = "raw_value")]
        if _name == crate::raw::TOKEN {
            // A raw value taken from a `Value` is its compact text.
            return visitor.visit_string(self.value.to_string());
        }
        visitor.visit_newtype_struct(self)
    }

    fn deserialize_bytes<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let remaining = self.remaining;
        match self.value {
            Value::String(s) => visitor.visit_byte_buf(s.into_bytes()),
            Value::Array(a) => visit_array(a, remaining, visitor),
            other => Err(other.invalid_type(&visitor)),
        }
    }

    fn deserialize_byte_buf<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_bytes(visitor)
    }

    fn deserialize_seq<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let remaining = self.remaining;
        match self.value {
            Value::Array(a) => visit_array(a, remaining, visitor),
            other => Err(other.invalid_type(&visitor)),
        }
    }

    fn deserialize_tuple<V: Visitor<'de>>(self, _len: usize, visitor: V) -> Result<V::Value> {
        self.deserialize_seq(visitor)
    }

    fn deserialize_tuple_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _len: usize,
        visitor: V,
    ) -> Result<V::Value> {
        self.deserialize_seq(visitor)
    }

    fn deserialize_map<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let remaining = self.remaining;
        match self.value {
            Value::Object(m) => visit_object(m, remaining, visitor),
            other => Err(other.invalid_type(&visitor)),
        }
    }

    fn deserialize_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _fields: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        let remaining = self.remaining;
        match self.value {
            Value::Object(m) => visit_object(m, remaining, visitor),
            Value::Array(a) => visit_array(a, remaining, visitor),
            other => Err(other.invalid_type(&visitor)),
        }
    }

    fn deserialize_enum<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _variants: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        let remaining = self.remaining;
        match self.value {
            Value::String(variant) => visitor.visit_enum(EnumDeserializer {
                variant,
                value: None,
                remaining,
            }),
            Value::Object(m) if m.len() == 1 => {
                let (variant, value) = m.into_iter().next().unwrap();
                if remaining == 0 {
                    return Err(too_deep());
                }
                visitor.visit_enum(EnumDeserializer {
                    variant,
                    value: Some(value),
                    remaining: remaining - 1,
                })
            }
            Value::Object(_) => Err(de::Error::invalid_value(
                Unexpected::Map,
                &"map with a single key",
            )),
            other => Err(other.invalid_type(&visitor)),
        }
    }

    fn deserialize_ignored_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        drop(self.value);
        visitor.visit_unit()
    }

    // Only a string is a string here, as in JSON text: an identifier
    // visitor would otherwise take a number as a variant or field index,
    // so a value and the text it was read from would disagree.
    fn deserialize_str<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.value {
            Value::String(s) => visitor.visit_string(s),
            other => Err(other.invalid_type(&visitor)),
        }
    }

    fn deserialize_string<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_str(visitor)
    }

    fn deserialize_identifier<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_str(visitor)
    }

    brelk::forward_to_deserialize_any! {
        bool i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 f32 f64 char
    }
}

macro_rules! forward_to_value_deserializer {
    ($($method:ident($($arg:ident: $ty:ty),*);)*) => {$(
        #[inline]
        fn $method<V: Visitor<'de>>(self, $($arg: $ty,)* visitor: V) -> Result<V::Value> {
            ValueDeserializer {
                value: self,
                remaining: RECURSION_LIMIT,
            }
            .$method($($arg,)* visitor)
        }
    )*};
}

/// A `Value` feeds any `Deserialize` type, as [`from_value`] does. Arrays
/// and objects nested deeper than 128 are the error "recursion limit
/// exceeded", as in text.
impl<'de> Deserializer<'de> for Value {
    type Error = Error;

    forward_to_value_deserializer! {
        deserialize_any();
        deserialize_bool();
        deserialize_i8();
        deserialize_i16();
        deserialize_i32();
        deserialize_i64();
        deserialize_i128();
        deserialize_u8();
        deserialize_u16();
        deserialize_u32();
        deserialize_u64();
        deserialize_u128();
        deserialize_f32();
        deserialize_f64();
        deserialize_char();
        deserialize_str();
        deserialize_string();
        deserialize_bytes();
        deserialize_byte_buf();
        deserialize_option();
        deserialize_unit();
        deserialize_unit_struct(name: &'static str);
        deserialize_newtype_struct(name: &'static str);
        deserialize_seq();
        deserialize_tuple(len: usize);
        deserialize_tuple_struct(name: &'static str, len: usize);
        deserialize_map();
        deserialize_struct(name: &'static str, fields: &'static [&'static str]);
        deserialize_enum(name: &'static str, variants: &'static [&'static str]);
        deserialize_identifier();
        deserialize_ignored_any();
    }
}

impl<'de> IntoDeserializer<'de, Error> for Value {
    type Deserializer = Value;

    fn into_deserializer(self) -> Value {
        self
    }
}

struct SeqDeserializer {
    iter: std::vec::IntoIter<Value>,
    remaining: usize,
}

impl<'de> de::SeqAccess<'de> for SeqDeserializer {
    type Error = Error;

    fn next_element_seed<T: DeserializeSeed<'de>>(&mut self, seed: T) -> Result<Option<T::Value>> {
        match self.iter.next() {
            Some(value) => seed
                .deserialize(ValueDeserializer {
                    value,
                    remaining: self.remaining,
                })
                .map(Some),
            None => Ok(None),
        }
    }

    fn size_hint(&self) -> Option<usize> {
        Some(self.iter.len())
    }
}

struct MapDeserializer {
    iter: crate::value::IntoIter,
    value: Option<Value>,
    remaining: usize,
}

impl<'de> de::MapAccess<'de> for MapDeserializer {
    type Error = Error;

    fn next_key_seed<K: DeserializeSeed<'de>>(&mut self, seed: K) -> Result<Option<K::Value>> {
        match self.iter.next() {
            Some((key, value)) => {
                self.value = Some(value);
                seed.deserialize(MapKeyDeserializer { key }).map(Some)
            }
            None => Ok(None),
        }
    }

    fn next_value_seed<V: DeserializeSeed<'de>>(&mut self, seed: V) -> Result<V::Value> {
        match self.value.take() {
            Some(value) => seed.deserialize(ValueDeserializer {
                value,
                remaining: self.remaining,
            }),
            None => Err(de::Error::custom(
                "next_value_seed called before next_key_seed",
            )),
        }
    }

    fn size_hint(&self) -> Option<usize> {
        Some(self.iter.len())
    }
}

struct EnumDeserializer {
    variant: String,
    value: Option<Value>,
    remaining: usize,
}

impl<'de> de::EnumAccess<'de> for EnumDeserializer {
    type Error = Error;
    type Variant = VariantDeserializer;

    fn variant_seed<V: DeserializeSeed<'de>>(self, seed: V) -> Result<(V::Value, Self::Variant)> {
        let variant = seed.deserialize(MapKeyDeserializer { key: self.variant })?;
        Ok((
            variant,
            VariantDeserializer {
                value: self.value,
                remaining: self.remaining,
            },
        ))
    }
}

struct VariantDeserializer {
    value: Option<Value>,
    remaining: usize,
}

impl<'de> de::VariantAccess<'de> for VariantDeserializer {
    type Error = Error;

    fn unit_variant(self) -> Result<()> {
        match self.value {
            None | Some(Value::Null) => Ok(()),
            Some(other) => Err(other.invalid_type(&"unit variant")),
        }
    }

    fn newtype_variant_seed<T: DeserializeSeed<'de>>(self, seed: T) -> Result<T::Value> {
        match self.value {
            Some(value) => seed.deserialize(ValueDeserializer {
                value,
                remaining: self.remaining,
            }),
            None => Err(de::Error::invalid_type(
                Unexpected::UnitVariant,
                &"newtype variant",
            )),
        }
    }

    fn tuple_variant<V: Visitor<'de>>(self, _len: usize, visitor: V) -> Result<V::Value> {
        match self.value {
            Some(Value::Array(a)) => visit_array(a, self.remaining, visitor),
            Some(other) => Err(other.invalid_type(&"tuple variant")),
            None => Err(de::Error::invalid_type(
                Unexpected::UnitVariant,
                &"tuple variant",
            )),
        }
    }

    fn struct_variant<V: Visitor<'de>>(
        self,
        _fields: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        match self.value {
            Some(Value::Object(m)) => visit_object(m, self.remaining, visitor),
            Some(Value::Array(a)) => visit_array(a, self.remaining, visitor),
            Some(other) => Err(other.invalid_type(&"struct variant")),
            None => Err(de::Error::invalid_type(
                Unexpected::UnitVariant,
                &"struct variant",
            )),
        }
    }
}

/// An object key of a `Value`: a string that integer, bool, float and char
/// key types read as their own text, like keys in JSON text.
struct MapKeyDeserializer {
    key: String,
}

impl MapKeyDeserializer {
    fn number<'de, V: Visitor<'de>>(self, hint: Hint, visitor: V) -> Result<V::Value> {
        match parse_key_number(&self.key, hint) {
            Ok(Parsed::F64(v)) if hint == Hint::F32 => visitor.visit_f32(v as f32),
            Ok(Parsed::U64(n)) => visitor.visit_u64(n),
            Ok(Parsed::I64(n)) => visitor.visit_i64(n),
            Ok(Parsed::U128(n)) => visitor.visit_u128(n),
            Ok(Parsed::I128(n)) => visitor.visit_i128(n),
            Ok(Parsed::F64(n)) => visitor.visit_f64(n),
            Err(_) => Err(de::Error::invalid_type(
                Unexpected::Str(&self.key),
                &visitor,
            )),
        }
    }
}

macro_rules! key_number {
    ($($method:ident => $hint:ident,)*) => {
        $(
            fn $method<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
                self.number(Hint::$hint, visitor)
            }
        )*
    };
}

impl<'de> Deserializer<'de> for MapKeyDeserializer {
    type Error = Error;

    fn deserialize_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        visitor.visit_string(self.key)
    }

    key_number! {
        deserialize_i8 => Natural,
        deserialize_i16 => Natural,
        deserialize_i32 => Natural,
        deserialize_i64 => Natural,
        deserialize_i128 => Int128,
        deserialize_u8 => Natural,
        deserialize_u16 => Natural,
        deserialize_u32 => Natural,
        deserialize_u64 => Natural,
        deserialize_u128 => Int128,
        deserialize_f32 => F32,
        deserialize_f64 => F64,
    }

    fn deserialize_bool<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.key.as_str() {
            "true" => visitor.visit_bool(true),
            "false" => visitor.visit_bool(false),
            other => Err(de::Error::invalid_type(Unexpected::Str(other), &visitor)),
        }
    }

    fn deserialize_option<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        visitor.visit_some(self)
    }

    fn deserialize_newtype_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        visitor.visit_newtype_struct(self)
    }

    fn deserialize_enum<V: Visitor<'de>>(
        self,
        name: &'static str,
        variants: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        Value::String(self.key).deserialize_enum(name, variants, visitor)
    }

    brelk::forward_to_deserialize_any! {
        char str string bytes byte_buf unit unit_struct seq tuple tuple_struct
        map struct identifier ignored_any
    }
}

impl From<Number> for Value {
    fn from(n: Number) -> Value {
        Value::Number(n)
    }
}
