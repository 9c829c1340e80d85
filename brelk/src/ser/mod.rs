//! The serialization half of the data model.
//!
//! A data structure implements [`Serialize`] by calling exactly one method
//! of the [`Serializer`] it is given. Compound values (sequences, tuples,
//! maps, structs and their variant forms) open a state with one call,
//! feed it element by element through the matching `Serialize*` trait, and
//! close it with `end`.
//!
//! # Implementing `Serialize`
//!
//! ```
//! use brelk::ser::{Serialize, SerializeStruct, Serializer};
//!
//! struct Rgb {
//!     r: u8,
//!     g: u8,
//!     b: u8,
//! }
//!
//! impl Serialize for Rgb {
//!     fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
//!         let mut state = serializer.serialize_struct("Rgb", 3)?;
//!         state.serialize_field("r", &self.r)?;
//!         state.serialize_field("g", &self.g)?;
//!         state.serialize_field("b", &self.b)?;
//!         state.end()
//!     }
//! }
//! ```

use crate::lib::*;

mod impls;
mod impossible;

pub use self::impossible::Impossible;

#[cfg(feature = "std")]
#[doc(no_inline)]
pub use std::error::Error as StdError;

macro_rules! declare_error_trait {
    (Error: Sized $(+ $($supertrait:ident)::+)*) => {
        /// The error type a [`Serializer`] returns.
        ///
        /// Formats define their own error type; data structures only need
        /// [`custom`](Error::custom) to report a value they refuse to write.
        ///
        /// ```
        /// use brelk::ser::{self, Serialize, Serializer};
        ///
        /// struct Even(u32);
        ///
        /// impl Serialize for Even {
        ///     fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        ///         if self.0 % 2 != 0 {
        ///             return Err(ser::Error::custom(format_args!("{} is odd", self.0)));
        ///         }
        ///         serializer.serialize_u32(self.0)
        ///     }
        /// }
        /// ```
        pub trait Error: Sized $(+ $($supertrait)::+)* {
            /// Builds an error from a message.
            fn custom<T>(msg: T) -> Self
            where
                T: Display;
        }
    };
}

#[cfg(feature = "std")]
declare_error_trait!(Error: Sized + StdError);

#[cfg(not(feature = "std"))]
declare_error_trait!(Error: Sized + Debug + Display);

/// A data structure that can be serialized into any format brelk supports.
///
/// Implementations for the primitive and standard-library types come with
/// the crate; user types usually `#[derive(Serialize)]`.
///
/// ```
/// use brelk::{Serialize, Serializer};
///
/// struct Celsius(f64);
///
/// impl Serialize for Celsius {
///     fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
///         serializer.serialize_newtype_struct("Celsius", &self.0)
///     }
/// }
/// ```
pub trait Serialize {
    /// Writes this value into the given serializer.
    ///
    /// Implementations call exactly one method of `serializer` (and, for a
    /// compound value, the methods of the state it returns).
    fn serialize<S>(&self, serializer: S) -> Result<S::Ok, S::Error>
    where
        S: Serializer;
}

/// A data format that can serialize any data structure brelk supports.
///
/// Each method maps one type of the data model onto the format. Methods
/// for compound types return a state (one of the `Serialize*` traits) which
/// receives the elements and is finished with `end`.
///
/// The `i128`/`u128` methods have defaults that fail with
/// "i128 is not supported" / "u128 is not supported"; `collect_seq`,
/// `collect_map`, `collect_str` and `is_human_readable` have defaults that
/// a format may override for speed.
///
/// # Example
///
/// A serializer that counts the scalars it receives:
///
/// ```
/// use brelk::ser::{self, Impossible, Serialize, SerializeSeq, Serializer};
/// use std::fmt;
///
/// #[derive(Debug)]
/// struct Error(String);
/// impl fmt::Display for Error {
///     fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { f.write_str(&self.0) }
/// }
/// impl std::error::Error for Error {}
/// impl ser::Error for Error {
///     fn custom<T: fmt::Display>(msg: T) -> Self { Error(msg.to_string()) }
/// }
///
/// struct Counter;
/// struct SeqCounter(usize);
///
/// impl SerializeSeq for SeqCounter {
///     type Ok = usize;
///     type Error = Error;
///     fn serialize_element<T: ?Sized + Serialize>(&mut self, v: &T) -> Result<(), Error> {
///         self.0 += v.serialize(Counter)?;
///         Ok(())
///     }
///     fn end(self) -> Result<usize, Error> { Ok(self.0) }
/// }
///
/// impl Serializer for Counter {
///     type Ok = usize;
///     type Error = Error;
///     type SerializeSeq = SeqCounter;
///     type SerializeTuple = Impossible<usize, Error>;
///     type SerializeTupleStruct = Impossible<usize, Error>;
///     type SerializeTupleVariant = Impossible<usize, Error>;
///     type SerializeMap = Impossible<usize, Error>;
///     type SerializeStruct = Impossible<usize, Error>;
///     type SerializeStructVariant = Impossible<usize, Error>;
///
///     fn serialize_bool(self, _: bool) -> Result<usize, Error> { Ok(1) }
///     fn serialize_i8(self, _: i8) -> Result<usize, Error> { Ok(1) }
///     fn serialize_i16(self, _: i16) -> Result<usize, Error> { Ok(1) }
///     fn serialize_i32(self, _: i32) -> Result<usize, Error> { Ok(1) }
///     fn serialize_i64(self, _: i64) -> Result<usize, Error> { Ok(1) }
///     fn serialize_u8(self, _: u8) -> Result<usize, Error> { Ok(1) }
///     fn serialize_u16(self, _: u16) -> Result<usize, Error> { Ok(1) }
///     fn serialize_u32(self, _: u32) -> Result<usize, Error> { Ok(1) }
///     fn serialize_u64(self, _: u64) -> Result<usize, Error> { Ok(1) }
///     fn serialize_f32(self, _: f32) -> Result<usize, Error> { Ok(1) }
///     fn serialize_f64(self, _: f64) -> Result<usize, Error> { Ok(1) }
///     fn serialize_char(self, _: char) -> Result<usize, Error> { Ok(1) }
///     fn serialize_str(self, _: &str) -> Result<usize, Error> { Ok(1) }
///     fn serialize_bytes(self, _: &[u8]) -> Result<usize, Error> { Ok(1) }
///     fn serialize_none(self) -> Result<usize, Error> { Ok(0) }
///     fn serialize_some<T: ?Sized + Serialize>(self, v: &T) -> Result<usize, Error> { v.serialize(self) }
///     fn serialize_unit(self) -> Result<usize, Error> { Ok(0) }
///     fn serialize_unit_struct(self, _: &'static str) -> Result<usize, Error> { Ok(0) }
///     fn serialize_unit_variant(self, _: &'static str, _: u32, _: &'static str) -> Result<usize, Error> { Ok(0) }
///     fn serialize_newtype_struct<T: ?Sized + Serialize>(self, _: &'static str, v: &T) -> Result<usize, Error> { v.serialize(self) }
///     fn serialize_newtype_variant<T: ?Sized + Serialize>(self, _: &'static str, _: u32, _: &'static str, v: &T) -> Result<usize, Error> { v.serialize(self) }
///     fn serialize_seq(self, _: Option<usize>) -> Result<SeqCounter, Error> { Ok(SeqCounter(0)) }
///     fn serialize_tuple(self, _: usize) -> Result<Self::SerializeTuple, Error> { Err(ser::Error::custom("no tuples")) }
///     fn serialize_tuple_struct(self, _: &'static str, _: usize) -> Result<Self::SerializeTupleStruct, Error> { Err(ser::Error::custom("no tuples")) }
///     fn serialize_tuple_variant(self, _: &'static str, _: u32, _: &'static str, _: usize) -> Result<Self::SerializeTupleVariant, Error> { Err(ser::Error::custom("no tuples")) }
///     fn serialize_map(self, _: Option<usize>) -> Result<Self::SerializeMap, Error> { Err(ser::Error::custom("no maps")) }
///     fn serialize_struct(self, _: &'static str, _: usize) -> Result<Self::SerializeStruct, Error> { Err(ser::Error::custom("no structs")) }
///     fn serialize_struct_variant(self, _: &'static str, _: u32, _: &'static str, _: usize) -> Result<Self::SerializeStructVariant, Error> { Err(ser::Error::custom("no structs")) }
/// }
///
/// assert_eq!(vec![Some(1), None, Some(3)].serialize(Counter).unwrap(), 2);
/// ```
pub trait Serializer: Sized {
    /// What a successful serialization returns (often `()`, or a built
    /// value for in-memory formats).
    type Ok;

    /// The error type of this format.
    type Error: Error;

    /// State for a sequence, returned by [`serialize_seq`](Serializer::serialize_seq).
    type SerializeSeq: SerializeSeq<Ok = Self::Ok, Error = Self::Error>;

    /// State for a tuple, returned by [`serialize_tuple`](Serializer::serialize_tuple).
    type SerializeTuple: SerializeTuple<Ok = Self::Ok, Error = Self::Error>;

    /// State for a tuple struct, returned by
    /// [`serialize_tuple_struct`](Serializer::serialize_tuple_struct).
    type SerializeTupleStruct: SerializeTupleStruct<Ok = Self::Ok, Error = Self::Error>;

    /// State for a tuple variant, returned by
    /// [`serialize_tuple_variant`](Serializer::serialize_tuple_variant).
    type SerializeTupleVariant: SerializeTupleVariant<Ok = Self::Ok, Error = Self::Error>;

    /// State for a map, returned by [`serialize_map`](Serializer::serialize_map).
    type SerializeMap: SerializeMap<Ok = Self::Ok, Error = Self::Error>;

    /// State for a struct, returned by [`serialize_struct`](Serializer::serialize_struct).
    type SerializeStruct: SerializeStruct<Ok = Self::Ok, Error = Self::Error>;

    /// State for a struct variant, returned by
    /// [`serialize_struct_variant`](Serializer::serialize_struct_variant).
    type SerializeStructVariant: SerializeStructVariant<Ok = Self::Ok, Error = Self::Error>;

    /// Serializes a `bool`.
    fn serialize_bool(self, v: bool) -> Result<Self::Ok, Self::Error>;

    /// Serializes an `i8`. Formats without small integers may widen it.
    fn serialize_i8(self, v: i8) -> Result<Self::Ok, Self::Error>;

    /// Serializes an `i16`.
    fn serialize_i16(self, v: i16) -> Result<Self::Ok, Self::Error>;

    /// Serializes an `i32`.
    fn serialize_i32(self, v: i32) -> Result<Self::Ok, Self::Error>;

    /// Serializes an `i64`.
    fn serialize_i64(self, v: i64) -> Result<Self::Ok, Self::Error>;

    /// Serializes an `i128`. The default fails with "i128 is not supported".
    fn serialize_i128(self, v: i128) -> Result<Self::Ok, Self::Error> {
        let _ = v;
        Err(Error::custom("i128 is not supported"))
    }

    /// Serializes a `u8`.
    fn serialize_u8(self, v: u8) -> Result<Self::Ok, Self::Error>;

    /// Serializes a `u16`.
    fn serialize_u16(self, v: u16) -> Result<Self::Ok, Self::Error>;

    /// Serializes a `u32`.
    fn serialize_u32(self, v: u32) -> Result<Self::Ok, Self::Error>;

    /// Serializes a `u64`.
    fn serialize_u64(self, v: u64) -> Result<Self::Ok, Self::Error>;

    /// Serializes a `u128`. The default fails with "u128 is not supported".
    fn serialize_u128(self, v: u128) -> Result<Self::Ok, Self::Error> {
        let _ = v;
        Err(Error::custom("u128 is not supported"))
    }

    /// Serializes an `f32`.
    fn serialize_f32(self, v: f32) -> Result<Self::Ok, Self::Error>;

    /// Serializes an `f64`.
    fn serialize_f64(self, v: f64) -> Result<Self::Ok, Self::Error>;

    /// Serializes a `char`.
    fn serialize_char(self, v: char) -> Result<Self::Ok, Self::Error>;

    /// Serializes a string slice.
    fn serialize_str(self, v: &str) -> Result<Self::Ok, Self::Error>;

    /// Serializes a byte string. Formats without byte strings may write a
    /// sequence of `u8`.
    fn serialize_bytes(self, v: &[u8]) -> Result<Self::Ok, Self::Error>;

    /// Serializes `None`.
    fn serialize_none(self) -> Result<Self::Ok, Self::Error>;

    /// Serializes `Some(value)`.
    fn serialize_some<T>(self, value: &T) -> Result<Self::Ok, Self::Error>
    where
        T: ?Sized + Serialize;

    /// Serializes `()`: a value that carries no data.
    fn serialize_unit(self) -> Result<Self::Ok, Self::Error>;

    /// Serializes a unit struct such as `struct Marker;`.
    fn serialize_unit_struct(self, name: &'static str) -> Result<Self::Ok, Self::Error>;

    /// Serializes a unit variant such as `E::A` in `enum E { A, B }`.
    ///
    /// `variant_index` is the position of the variant in the enum and
    /// `variant` its serialized name.
    fn serialize_unit_variant(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
    ) -> Result<Self::Ok, Self::Error>;

    /// Serializes a newtype struct such as `struct Meters(u32);`.
    ///
    /// Formats are encouraged to write it as its inner value alone.
    fn serialize_newtype_struct<T>(
        self,
        name: &'static str,
        value: &T,
    ) -> Result<Self::Ok, Self::Error>
    where
        T: ?Sized + Serialize;

    /// Serializes a newtype variant such as `E::N(u8)`.
    fn serialize_newtype_variant<T>(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        value: &T,
    ) -> Result<Self::Ok, Self::Error>
    where
        T: ?Sized + Serialize;

    /// Begins a sequence of variable length. `len` may be unknown.
    fn serialize_seq(self, len: Option<usize>) -> Result<Self::SerializeSeq, Self::Error>;

    /// Begins a tuple: a sequence whose length is known to both sides.
    fn serialize_tuple(self, len: usize) -> Result<Self::SerializeTuple, Self::Error>;

    /// Begins a tuple struct such as `struct Rgb(u8, u8, u8);`.
    fn serialize_tuple_struct(
        self,
        name: &'static str,
        len: usize,
    ) -> Result<Self::SerializeTupleStruct, Self::Error>;

    /// Begins a tuple variant such as `E::T(u8, u8)`.
    fn serialize_tuple_variant(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<Self::SerializeTupleVariant, Self::Error>;

    /// Begins a map. `len` may be unknown.
    fn serialize_map(self, len: Option<usize>) -> Result<Self::SerializeMap, Self::Error>;

    /// Begins a struct with named fields. `len` counts the fields that
    /// will be passed to `serialize_field` (skipped fields excluded).
    fn serialize_struct(
        self,
        name: &'static str,
        len: usize,
    ) -> Result<Self::SerializeStruct, Self::Error>;

    /// Begins a struct variant such as `E::S { r: u8 }`.
    fn serialize_struct_variant(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<Self::SerializeStructVariant, Self::Error>;

    /// Serializes every item of an iterator as a sequence.
    ///
    /// The length is passed along when the iterator's size hint is exact.
    fn collect_seq<I>(self, iter: I) -> Result<Self::Ok, Self::Error>
    where
        I: IntoIterator,
        <I as IntoIterator>::Item: Serialize,
    {
        let iter = iter.into_iter();
        let mut seq = self.serialize_seq(iterator_len_hint(&iter))?;
        for item in iter {
            seq.serialize_element(&item)?;
        }
        seq.end()
    }

    /// Serializes every pair of an iterator as a map entry.
    fn collect_map<K, V, I>(self, iter: I) -> Result<Self::Ok, Self::Error>
    where
        K: Serialize,
        V: Serialize,
        I: IntoIterator<Item = (K, V)>,
    {
        let iter = iter.into_iter();
        let mut map = self.serialize_map(iterator_len_hint(&iter))?;
        for (key, value) in iter {
            map.serialize_entry(&key, &value)?;
        }
        map.end()
    }

    /// Serializes the `Display` text of a value as a string.
    ///
    /// The default formats into a `String` and calls `serialize_str`.
    /// Without the `alloc` feature it formats into a 512-byte stack buffer
    /// and fails with a custom error when the text does not fit.
    fn collect_str<T>(self, value: &T) -> Result<Self::Ok, Self::Error>
    where
        T: ?Sized + Display,
    {
        #[cfg(feature = "alloc")]
        {
            self.serialize_str(&value.to_string())
        }
        #[cfg(not(feature = "alloc"))]
        {
            let mut buf = StackBuf {
                bytes: [0u8; 512],
                len: 0,
            };
            if FmtWrite::write_fmt(&mut buf, format_args!("{}", value)).is_err() {
                return Err(Error::custom(
                    "collect_str: text does not fit in the 512-byte buffer",
                ));
            }
            // Only whole `str` pieces are ever copied in, so this holds.
            match str::from_utf8(&buf.bytes[..buf.len]) {
                Ok(s) => self.serialize_str(s),
                Err(_) => Err(Error::custom("collect_str: invalid UTF-8")),
            }
        }
    }

    /// Whether this format is meant for people to read.
    ///
    /// Types with both a readable and a compact form (an IP address as
    /// `"127.0.0.1"` or as four bytes) ask this to pick one. The default is
    /// `true`.
    #[inline]
    fn is_human_readable(&self) -> bool {
        true
    }
}

#[cfg(not(feature = "alloc"))]
struct StackBuf {
    bytes: [u8; 512],
    len: usize,
}

#[cfg(not(feature = "alloc"))]
impl FmtWrite for StackBuf {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let end = self.len.checked_add(s.len()).ok_or(fmt::Error)?;
        if end > self.bytes.len() {
            return Err(fmt::Error);
        }
        self.bytes[self.len..end].copy_from_slice(s.as_bytes());
        self.len = end;
        Ok(())
    }
}

fn iterator_len_hint<I: Iterator>(iter: &I) -> Option<usize> {
    match iter.size_hint() {
        (lo, Some(hi)) if lo == hi => Some(lo),
        _ => None,
    }
}

/// State of a sequence being serialized, from [`Serializer::serialize_seq`].
pub trait SerializeSeq {
    /// Must match the serializer's `Ok`.
    type Ok;
    /// Must match the serializer's `Error`.
    type Error: Error;

    /// Serializes one element.
    fn serialize_element<T>(&mut self, value: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Finishes the sequence.
    fn end(self) -> Result<Self::Ok, Self::Error>;
}

/// State of a tuple being serialized, from [`Serializer::serialize_tuple`].
pub trait SerializeTuple {
    /// Must match the serializer's `Ok`.
    type Ok;
    /// Must match the serializer's `Error`.
    type Error: Error;

    /// Serializes one element.
    fn serialize_element<T>(&mut self, value: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Finishes the tuple.
    fn end(self) -> Result<Self::Ok, Self::Error>;
}

/// State of a tuple struct being serialized, from
/// [`Serializer::serialize_tuple_struct`].
pub trait SerializeTupleStruct {
    /// Must match the serializer's `Ok`.
    type Ok;
    /// Must match the serializer's `Error`.
    type Error: Error;

    /// Serializes one field.
    fn serialize_field<T>(&mut self, value: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Finishes the tuple struct.
    fn end(self) -> Result<Self::Ok, Self::Error>;
}

/// State of a tuple variant being serialized, from
/// [`Serializer::serialize_tuple_variant`].
pub trait SerializeTupleVariant {
    /// Must match the serializer's `Ok`.
    type Ok;
    /// Must match the serializer's `Error`.
    type Error: Error;

    /// Serializes one field.
    fn serialize_field<T>(&mut self, value: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Finishes the tuple variant.
    fn end(self) -> Result<Self::Ok, Self::Error>;
}

/// State of a map being serialized, from [`Serializer::serialize_map`].
///
/// Entries are written either as `serialize_key` followed by
/// `serialize_value`, or in one `serialize_entry` call. Calling
/// `serialize_value` before a key, or `end` between a key and its value,
/// breaks the contract and a format may panic or fail.
pub trait SerializeMap {
    /// Must match the serializer's `Ok`.
    type Ok;
    /// Must match the serializer's `Error`.
    type Error: Error;

    /// Serializes the key of the next entry.
    fn serialize_key<T>(&mut self, key: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Serializes the value of the entry whose key came last.
    fn serialize_value<T>(&mut self, value: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Serializes a whole entry. The default calls `serialize_key` and
    /// then `serialize_value`.
    fn serialize_entry<K, V>(&mut self, key: &K, value: &V) -> Result<(), Self::Error>
    where
        K: ?Sized + Serialize,
        V: ?Sized + Serialize,
    {
        self.serialize_key(key)?;
        self.serialize_value(value)
    }

    /// Finishes the map.
    fn end(self) -> Result<Self::Ok, Self::Error>;
}

/// State of a struct being serialized, from [`Serializer::serialize_struct`].
pub trait SerializeStruct {
    /// Must match the serializer's `Ok`.
    type Ok;
    /// Must match the serializer's `Error`.
    type Error: Error;

    /// Serializes the field named `key`.
    fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Tells the format that the field named `key` is left out (its
    /// `skip_serializing_if` condition held). Formats that need every field
    /// in place can react; the default does nothing.
    #[inline]
    fn skip_field(&mut self, key: &'static str) -> Result<(), Self::Error> {
        let _ = key;
        Ok(())
    }

    /// Finishes the struct.
    fn end(self) -> Result<Self::Ok, Self::Error>;
}

/// State of a struct variant being serialized, from
/// [`Serializer::serialize_struct_variant`].
pub trait SerializeStructVariant {
    /// Must match the serializer's `Ok`.
    type Ok;
    /// Must match the serializer's `Error`.
    type Error: Error;

    /// Serializes the field named `key`.
    fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), Self::Error>
    where
        T: ?Sized + Serialize;

    /// Tells the format that the field named `key` is left out. The
    /// default does nothing.
    #[inline]
    fn skip_field(&mut self, key: &'static str) -> Result<(), Self::Error> {
        let _ = key;
        Ok(())
    }

    /// Finishes the struct variant.
    fn end(self) -> Result<Self::Ok, Self::Error>;
}
