//! `RawValue`: a piece of JSON text kept verbatim, read without being
//! parsed into a value and written back exactly as it came.

use std::fmt;

use brelk::de::{self, Deserialize, Deserializer, Visitor};
use brelk::ser::{self, Impossible, Serialize, Serializer};

use crate::error::{Error, Result};

/// The newtype-struct name through which a `RawValue` reaches a serializer
/// or deserializer of this crate: the writer copies the string it carries
/// verbatim, and the reader hands over the text of the next value instead
/// of parsing it.
// The reader's capture lives in `de.rs`, which owns the name.
pub(crate) const TOKEN: &str = crate::de::RAW_VALUE_TOKEN;

/// A JSON value kept as its text: whitespace, escapes and number spelling
/// exactly as in the input.
///
/// Held owned as `Box<RawValue>`, or borrowed from the input as
/// `&RawValue`. Writing a `RawValue` copies its text into the output.
///
/// ```
/// use brelk_json::value::RawValue;
///
/// let raw = RawValue::from_string(r#"{ "kept" : "\u0041s is" }"#.to_string()).unwrap();
/// assert_eq!(raw.get(), r#"{ "kept" : "\u0041s is" }"#);
/// let out = brelk_json::to_string(&vec![&raw]).unwrap();
/// assert_eq!(out, r#"[{ "kept" : "\u0041s is" }]"#);
/// assert!(RawValue::from_string("[1,".to_string()).is_err());
/// ```
#[repr(transparent)]
pub struct RawValue {
    json: str,
}

impl RawValue {
    fn from_borrowed(json: &str) -> &RawValue {
        // SAFETY: `RawValue` is a `repr(transparent)` wrapper of `str`.
        unsafe { &*(json as *const str as *const RawValue) }
    }

    fn from_owned(json: Box<str>) -> Box<RawValue> {
        // SAFETY: as above; the allocation's layout is that of the `str`.
        unsafe { Box::from_raw(Box::into_raw(json) as *mut RawValue) }
    }

    fn into_owned(raw: Box<RawValue>) -> Box<str> {
        // SAFETY: as above, the other way.
        unsafe { Box::from_raw(Box::into_raw(raw) as *mut str) }
    }

    /// The JSON text.
    pub fn get(&self) -> &str {
        &self.json
    }

    /// Takes `json` as a raw value after checking that it is one JSON
    /// value (surrounding whitespace allowed and kept); the text is not
    /// changed.
    pub fn from_string(json: String) -> Result<Box<RawValue>> {
        crate::from_str::<de::IgnoredAny>(&json)?;
        Ok(RawValue::from_owned(json.into_boxed_str()))
    }
}

/// Serializes `value` to compact JSON held as a [`RawValue`].
///
/// ```
/// let raw = brelk_json::value::to_raw_value(&(1, "a")).unwrap();
/// assert_eq!(raw.get(), r#"[1,"a"]"#);
/// ```
pub fn to_raw_value<T: ?Sized + Serialize>(value: &T) -> Result<Box<RawValue>> {
    let text = crate::to_string(value)?;
    Ok(RawValue::from_owned(text.into_boxed_str()))
}

impl Clone for Box<RawValue> {
    fn clone(&self) -> Self {
        (**self).to_owned()
    }
}

impl ToOwned for RawValue {
    type Owned = Box<RawValue>;

    fn to_owned(&self) -> Box<RawValue> {
        RawValue::from_owned(self.json.to_owned().into_boxed_str())
    }
}

impl From<Box<RawValue>> for Box<str> {
    fn from(raw: Box<RawValue>) -> Box<str> {
        RawValue::into_owned(raw)
    }
}

impl fmt::Display for RawValue {
    /// The text as it is.
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(&self.json)
    }
}

impl fmt::Debug for RawValue {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.debug_tuple("RawValue").field(&&self.json).finish()
    }
}

impl PartialEq for RawValue {
    /// Equal texts (not equal values: `1.0` and `1.00` differ).
    fn eq(&self, other: &RawValue) -> bool {
        self.json == other.json
    }
}

impl Eq for RawValue {}

impl Serialize for RawValue {
    fn serialize<S: Serializer>(&self, serializer: S) -> std::result::Result<S::Ok, S::Error> {
        serializer.serialize_newtype_struct(TOKEN, &self.json)
    }
}

struct BorrowedVisitor;

impl<'de> Visitor<'de> for BorrowedVisitor {
    type Value = &'de RawValue;

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("a JSON value borrowed from the input")
    }

    fn visit_borrowed_str<E: de::Error>(self, v: &'de str) -> std::result::Result<Self::Value, E> {
        Ok(RawValue::from_borrowed(v))
    }
}

impl<'de: 'a, 'a> Deserialize<'de> for &'a RawValue {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> std::result::Result<Self, D::Error> {
        deserializer.deserialize_newtype_struct(TOKEN, BorrowedVisitor)
    }
}

struct OwnedVisitor;

impl<'de> Visitor<'de> for OwnedVisitor {
    type Value = Box<RawValue>;

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("any valid JSON value")
    }

    fn visit_str<E: de::Error>(self, v: &str) -> std::result::Result<Self::Value, E> {
        Ok(RawValue::from_owned(v.into()))
    }

    fn visit_string<E: de::Error>(self, v: String) -> std::result::Result<Self::Value, E> {
        Ok(RawValue::from_owned(v.into_boxed_str()))
    }
}

impl<'de> Deserialize<'de> for Box<RawValue> {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> std::result::Result<Self, D::Error> {
        deserializer.deserialize_newtype_struct(TOKEN, OwnedVisitor)
    }
}

/// What receives a raw value's text on the way out.
pub(crate) trait TakeRaw {
    type Ok;
    fn take(self, json: &str) -> Result<Self::Ok>;
}

/// A serializer that accepts only the string a `RawValue` hands over.
pub(crate) struct RawFragment<T>(pub T);

impl<W: std::io::Write, F: crate::ser::Formatter> TakeRaw for &mut crate::ser::Serializer<W, F> {
    type Ok = ();

    fn take(self, json: &str) -> Result<()> {
        self.write_raw(json)
    }
}

fn not_raw() -> Error {
    ser::Error::custom("expected the text of a raw value")
}

macro_rules! not_raw {
    ($($method:ident($($arg:ty),*);)*) => {$(
        fn $method(self, $(_: $arg),*) -> Result<Self::Ok> {
            Err(not_raw())
        }
    )*};
}

impl<T: TakeRaw> Serializer for RawFragment<T> {
    type Ok = T::Ok;
    type Error = Error;
    type SerializeSeq = Impossible<T::Ok, Error>;
    type SerializeTuple = Impossible<T::Ok, Error>;
    type SerializeTupleStruct = Impossible<T::Ok, Error>;
    type SerializeTupleVariant = Impossible<T::Ok, Error>;
    type SerializeMap = Impossible<T::Ok, Error>;
    type SerializeStruct = Impossible<T::Ok, Error>;
    type SerializeStructVariant = Impossible<T::Ok, Error>;

    fn serialize_str(self, v: &str) -> Result<T::Ok> {
        self.0.take(v)
    }

    not_raw! {
        serialize_bool(bool);
        serialize_i8(i8);
        serialize_i16(i16);
        serialize_i32(i32);
        serialize_i64(i64);
        serialize_u8(u8);
        serialize_u16(u16);
        serialize_u32(u32);
        serialize_u64(u64);
        serialize_f32(f32);
        serialize_f64(f64);
        serialize_char(char);
        serialize_bytes(&[u8]);
        serialize_none();
        serialize_unit();
        serialize_unit_struct(&'static str);
        serialize_unit_variant(&'static str, u32, &'static str);
    }

    fn serialize_some<U: ?Sized + Serialize>(self, _: &U) -> Result<T::Ok> {
        Err(not_raw())
    }

    fn serialize_newtype_struct<U: ?Sized + Serialize>(
        self,
        _: &'static str,
        _: &U,
    ) -> Result<T::Ok> {
        Err(not_raw())
    }

    fn serialize_newtype_variant<U: ?Sized + Serialize>(
        self,
        _: &'static str,
        _: u32,
        _: &'static str,
        _: &U,
    ) -> Result<T::Ok> {
        Err(not_raw())
    }

    fn serialize_seq(self, _: Option<usize>) -> Result<Self::SerializeSeq> {
        Err(not_raw())
    }

    fn serialize_tuple(self, _: usize) -> Result<Self::SerializeTuple> {
        Err(not_raw())
    }

    fn serialize_tuple_struct(
        self,
        _: &'static str,
        _: usize,
    ) -> Result<Self::SerializeTupleStruct> {
        Err(not_raw())
    }

    fn serialize_tuple_variant(
        self,
        _: &'static str,
        _: u32,
        _: &'static str,
        _: usize,
    ) -> Result<Self::SerializeTupleVariant> {
        Err(not_raw())
    }

    fn serialize_map(self, _: Option<usize>) -> Result<Self::SerializeMap> {
        Err(not_raw())
    }

    fn serialize_struct(self, _: &'static str, _: usize) -> Result<Self::SerializeStruct> {
        Err(not_raw())
    }

    fn serialize_struct_variant(
        self,
        _: &'static str,
        _: u32,
        _: &'static str,
        _: usize,
    ) -> Result<Self::SerializeStructVariant> {
        Err(not_raw())
    }
}
