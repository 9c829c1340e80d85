//! The deserialization half of the data model.
//!
//! A data structure implements [`Deserialize`] by telling the
//! [`Deserializer`] which shape it expects (`deserialize_u32`,
//! `deserialize_struct`, ...) and handing over a [`Visitor`]. The
//! deserializer calls back the visitor method that matches what the input
//! really holds; the visitor builds the value or rejects the input with an
//! [`Error`]. Compound inputs arrive through [`SeqAccess`], [`MapAccess`]
//! and [`EnumAccess`].
//!
//! # Implementing `Deserialize`
//!
//! ```
//! use brelk::de::{self, Deserialize, Deserializer, Visitor};
//! use std::fmt;
//!
//! struct Percent(u8);
//!
//! struct PercentVisitor;
//!
//! impl<'de> Visitor<'de> for PercentVisitor {
//!     type Value = Percent;
//!
//!     fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
//!         formatter.write_str("an integer between 0 and 100")
//!     }
//!
//!     fn visit_u64<E: de::Error>(self, v: u64) -> Result<Percent, E> {
//!         if v <= 100 {
//!             Ok(Percent(v as u8))
//!         } else {
//!             Err(E::invalid_value(de::Unexpected::Unsigned(v), &self))
//!         }
//!     }
//! }
//!
//! impl<'de> Deserialize<'de> for Percent {
//!     fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
//!         deserializer.deserialize_u8(PercentVisitor)
//!     }
//! }
//!
//! use brelk::de::IntoDeserializer;
//! use brelk::de::value::Error;
//!
//! let p = Percent::deserialize(IntoDeserializer::<Error>::into_deserializer(42u8)).unwrap();
//! assert_eq!(p.0, 42);
//!
//! let err = Percent::deserialize(IntoDeserializer::<Error>::into_deserializer(420u32))
//!     .err()
//!     .unwrap();
//! assert_eq!(
//!     err.to_string(),
//!     "invalid value: integer `420`, expected an integer between 0 and 100"
//! );
//! ```

use crate::lib::*;

mod format;
mod ignored_any;
mod impls;
#[doc(hidden)]
pub mod size_hint;
pub mod value;

pub use self::ignored_any::IgnoredAny;

#[cfg(feature = "std")]
#[doc(no_inline)]
pub use std::error::Error as StdError;

macro_rules! declare_error_trait {
    (Error: Sized $(+ $($supertrait:ident)::+)*) => {
        /// The error type a [`Deserializer`] returns.
        ///
        /// Only [`custom`](Error::custom) is required. The other
        /// constructors build the standard messages from it, so every
        /// format reports the same faults in the same words:
        ///
        /// | constructor | message |
        /// |---|---|
        /// | `invalid_type` | "invalid type: {unexpected}, expected {expected}" |
        /// | `invalid_value` | "invalid value: {unexpected}, expected {expected}" |
        /// | `invalid_length` | "invalid length {len}, expected {expected}" |
        /// | `unknown_variant` | "unknown variant \`{variant}\`, expected {names}" |
        /// | `unknown_field` | "unknown field \`{field}\`, expected {names}" |
        /// | `missing_field` | "missing field \`{field}\`" |
        /// | `duplicate_field` | "duplicate field \`{field}\`" |
        ///
        /// `{names}` reads "\`a\`", "\`a\` or \`b\`", or "one of \`a\`, \`b\`, \`c\`";
        /// with no names the text after the comma is "there are no variants"
        /// (or "there are no fields").
        ///
        /// ```
        /// use brelk::de::{value, Error};
        ///
        /// let e = value::Error::unknown_field("colour", &["color", "size"]);
        /// assert_eq!(e.to_string(), "unknown field `colour`, expected `color` or `size`");
        /// ```
        pub trait Error: Sized $(+ $($supertrait)::+)* {
            /// Builds an error from a message.
            fn custom<T>(msg: T) -> Self
            where
                T: Display;

            /// The input holds a value of the wrong type: a string where a
            /// number was expected, say.
            #[cold]
            fn invalid_type(unexp: Unexpected, exp: &dyn Expected) -> Self {
                Error::custom(format_args!("invalid type: {}, expected {}", unexp, exp))
            }

            /// The input holds a value of the right type that is out of
            /// range or otherwise not accepted.
            #[cold]
            fn invalid_value(unexp: Unexpected, exp: &dyn Expected) -> Self {
                Error::custom(format_args!("invalid value: {}, expected {}", unexp, exp))
            }

            /// A sequence or map has the wrong number of elements. `len` is
            /// how many were read.
            #[cold]
            fn invalid_length(len: usize, exp: &dyn Expected) -> Self {
                Error::custom(format_args!("invalid length {}, expected {}", len, exp))
            }

            /// An enum variant name that is not in `expected`.
            #[cold]
            fn unknown_variant(variant: &str, expected: &'static [&'static str]) -> Self {
                if expected.is_empty() {
                    Error::custom(format_args!(
                        "unknown variant `{}`, there are no variants",
                        variant
                    ))
                } else {
                    Error::custom(format_args!(
                        "unknown variant `{}`, expected {}",
                        variant,
                        OneOf { names: expected }
                    ))
                }
            }

            /// A struct field name that is not in `expected`.
            #[cold]
            fn unknown_field(field: &str, expected: &'static [&'static str]) -> Self {
                if expected.is_empty() {
                    Error::custom(format_args!(
                        "unknown field `{}`, there are no fields",
                        field
                    ))
                } else {
                    Error::custom(format_args!(
                        "unknown field `{}`, expected {}",
                        field,
                        OneOf { names: expected }
                    ))
                }
            }

            /// A required struct field is absent from the input.
            #[cold]
            fn missing_field(field: &'static str) -> Self {
                Error::custom(format_args!("missing field `{}`", field))
            }

            /// A struct field appears twice in the input.
            #[cold]
            fn duplicate_field(field: &'static str) -> Self {
                Error::custom(format_args!("duplicate field `{}`", field))
            }
        }
    };
}

#[cfg(feature = "std")]
declare_error_trait!(Error: Sized + StdError);

#[cfg(not(feature = "std"))]
declare_error_trait!(Error: Sized + Debug + Display);

/// What the input held, for the messages of [`Error::invalid_type`] and
/// [`Error::invalid_value`].
///
/// ```
/// use brelk::de::Unexpected;
///
/// assert_eq!(Unexpected::Bool(true).to_string(), "boolean `true`");
/// assert_eq!(Unexpected::Str("x").to_string(), "string \"x\"");
/// assert_eq!(Unexpected::Float(1.0).to_string(), "floating point `1.0`");
/// ```
#[derive(Copy, Clone, PartialEq, Debug)]
pub enum Unexpected<'a> {
    /// A boolean: "boolean \`true\`".
    Bool(bool),
    /// An unsigned integer: "integer \`5\`".
    Unsigned(u64),
    /// A signed integer: "integer \`-5\`".
    Signed(i64),
    /// A float: "floating point \`1.5\`".
    Float(f64),
    /// A character: "character \`c\`".
    Char(char),
    /// A string, quoted and escaped: "string \"x\"".
    Str(&'a str),
    /// A byte string: "byte array".
    Bytes(&'a [u8]),
    /// The unit value `()`: "unit".
    Unit,
    /// An option (`None` or `Some`): "Option value".
    Option,
    /// A newtype struct: "newtype struct".
    NewtypeStruct,
    /// A sequence: "sequence".
    Seq,
    /// A map: "map".
    Map,
    /// An enum: "enum".
    Enum,
    /// A unit variant: "unit variant".
    UnitVariant,
    /// A newtype variant: "newtype variant".
    NewtypeVariant,
    /// A tuple variant: "tuple variant".
    TupleVariant,
    /// A struct variant: "struct variant".
    StructVariant,
    /// Anything else, described by the given text.
    Other(&'a str),
}

impl<'a> fmt::Display for Unexpected<'a> {
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        use self::Unexpected::*;
        match *self {
            Bool(b) => write!(formatter, "boolean `{}`", b),
            Unsigned(i) => write!(formatter, "integer `{}`", i),
            Signed(i) => write!(formatter, "integer `{}`", i),
            // `{:?}` keeps the decimal point of whole numbers ("1.0", not
            // "1"), so the text reads as a float.
            Float(f) => write!(formatter, "floating point `{:?}`", f),
            Char(c) => write!(formatter, "character `{}`", c),
            Str(s) => write!(formatter, "string {:?}", s),
            Bytes(_) => formatter.write_str("byte array"),
            Unit => formatter.write_str("unit"),
            Option => formatter.write_str("Option value"),
            NewtypeStruct => formatter.write_str("newtype struct"),
            Seq => formatter.write_str("sequence"),
            Map => formatter.write_str("map"),
            Enum => formatter.write_str("enum"),
            UnitVariant => formatter.write_str("unit variant"),
            NewtypeVariant => formatter.write_str("newtype variant"),
            TupleVariant => formatter.write_str("tuple variant"),
            StructVariant => formatter.write_str("struct variant"),
            Other(other) => formatter.write_str(other),
        }
    }
}

/// What the deserializing side expected, for error messages.
///
/// Every [`Visitor`] is an `Expected` through its
/// [`expecting`](Visitor::expecting) method, and so is a plain `&str`:
///
/// ```
/// use brelk::de::{value, Error, Unexpected};
///
/// let e = value::Error::invalid_type(Unexpected::Unit, &"a port number");
/// assert_eq!(e.to_string(), "invalid type: unit, expected a port number");
/// ```
pub trait Expected {
    /// Writes the description, e.g. "an integer between 0 and 100".
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result;
}

impl<'de, T> Expected for T
where
    T: Visitor<'de>,
{
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        self.expecting(formatter)
    }
}

impl Expected for &str {
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str(self)
    }
}

impl Display for dyn Expected + '_ {
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        Expected::fmt(self, formatter)
    }
}

/// A list of accepted names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
struct OneOf {
    names: &'static [&'static str],
}

impl Display for OneOf {
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        match self.names {
            [] => Ok(()),
            [a] => write!(formatter, "`{}`", a),
            [a, b] => write!(formatter, "`{}` or `{}`", a, b),
            [first, rest @ ..] => {
                write!(formatter, "one of `{}`", first)?;
                for name in rest {
                    write!(formatter, ", `{}`", name)?;
                }
                Ok(())
            }
        }
    }
}

/// A data structure that can be deserialized from any format brelk
/// supports.
///
/// The lifetime `'de` is that of the input: a type that keeps `&'de str`
/// slices of it implements `Deserialize<'de>` for that `'de` only, while a
/// type that owns all its data implements it for every `'de` (see
/// [`DeserializeOwned`]).
///
/// See the [module documentation](self) for an example.
pub trait Deserialize<'de>: Sized {
    /// Reads a value of this type from the given deserializer.
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>;
}

/// A data structure that can be deserialized without borrowing from the
/// input, whatever the input's lifetime.
///
/// Use it as a bound where the input does not outlive the call:
///
/// ```
/// use brelk::de::DeserializeOwned;
///
/// fn takes_owned<T: DeserializeOwned>() {}
/// takes_owned::<String>();
/// takes_owned::<Vec<u32>>();
/// ```
pub trait DeserializeOwned: for<'de> Deserialize<'de> {}
impl<T> DeserializeOwned for T where T: for<'de> Deserialize<'de> {}

/// A stateful form of [`Deserialize`]: the seed carries data into the
/// deserialization of one value.
///
/// `PhantomData<T>` is the stateless seed of any `T: Deserialize`.
///
/// ```
/// use brelk::de::{DeserializeSeed, IntoDeserializer, value::Error};
/// use std::marker::PhantomData;
///
/// let n: u16 = PhantomData
///     .deserialize(IntoDeserializer::<Error>::into_deserializer(7u16))
///     .unwrap();
/// assert_eq!(n, 7);
/// ```
pub trait DeserializeSeed<'de>: Sized {
    /// The type this seed produces.
    type Value;

    /// Reads a value using the state held in `self`.
    fn deserialize<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
    where
        D: Deserializer<'de>;
}

impl<'de, T> DeserializeSeed<'de> for PhantomData<T>
where
    T: Deserialize<'de>,
{
    type Value = T;

    #[inline]
    fn deserialize<D>(self, deserializer: D) -> Result<T, D::Error>
    where
        D: Deserializer<'de>,
    {
        T::deserialize(deserializer)
    }
}

/// A data format that can deserialize any data structure brelk supports.
///
/// Each `deserialize_*` method is a hint: the caller expects that type. A
/// self-describing format (JSON) may ignore the hint and call whatever
/// visitor method matches the input, usually by forwarding everything to
/// [`deserialize_any`](Deserializer::deserialize_any) (see
/// [`forward_to_deserialize_any!`](crate::forward_to_deserialize_any)). A
/// format that is not self-describing relies on the hint and may not
/// support `deserialize_any` at all.
///
/// The `i128`/`u128` methods have defaults that fail with
/// "i128 is not supported" / "u128 is not supported".
pub trait Deserializer<'de>: Sized {
    /// The error type of this format.
    type Error: Error;

    /// Reads whatever the input holds next, calling the matching visitor
    /// method. Only self-describing formats can do this.
    fn deserialize_any<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a `bool`.
    fn deserialize_bool<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an `i8`.
    fn deserialize_i8<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an `i16`.
    fn deserialize_i16<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an `i32`.
    fn deserialize_i32<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an `i64`.
    fn deserialize_i64<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an `i128`. The default fails with "i128 is not supported".
    fn deserialize_i128<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>,
    {
        let _ = visitor;
        Err(Error::custom("i128 is not supported"))
    }

    /// Hint: a `u8`.
    fn deserialize_u8<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a `u16`.
    fn deserialize_u16<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a `u32`.
    fn deserialize_u32<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a `u64`.
    fn deserialize_u64<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a `u128`. The default fails with "u128 is not supported".
    fn deserialize_u128<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>,
    {
        let _ = visitor;
        Err(Error::custom("u128 is not supported"))
    }

    /// Hint: an `f32`.
    fn deserialize_f32<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an `f64`.
    fn deserialize_f64<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a `char`.
    fn deserialize_char<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a string slice. The deserializer may hand out a borrowed
    /// string (`visit_borrowed_str`), a transient one (`visit_str`) or an
    /// owned one (`visit_string`).
    fn deserialize_str<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an owned string. Formats that own their strings should call
    /// `visit_string` to save a copy.
    fn deserialize_string<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a byte slice.
    fn deserialize_bytes<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an owned byte buffer.
    fn deserialize_byte_buf<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an optional value; the deserializer calls `visit_none` or
    /// `visit_some`.
    fn deserialize_option<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a unit value.
    fn deserialize_unit<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a unit struct with the given name.
    fn deserialize_unit_struct<V>(
        self,
        name: &'static str,
        visitor: V,
    ) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a newtype struct with the given name.
    fn deserialize_newtype_struct<V>(
        self,
        name: &'static str,
        visitor: V,
    ) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a sequence of values.
    fn deserialize_seq<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a sequence of exactly `len` values.
    fn deserialize_tuple<V>(self, len: usize, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a tuple struct with the given name and number of fields.
    fn deserialize_tuple_struct<V>(
        self,
        name: &'static str,
        len: usize,
        visitor: V,
    ) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a map of key-value pairs.
    fn deserialize_map<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: a struct with the given name and field names.
    fn deserialize_struct<V>(
        self,
        name: &'static str,
        fields: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: an enum with the given name and variant names; the
    /// deserializer calls `visit_enum`.
    fn deserialize_enum<V>(
        self,
        name: &'static str,
        variants: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: the name (or index) of a struct field or enum variant.
    fn deserialize_identifier<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Hint: the caller will throw the value away; the deserializer may
    /// skip it as cheaply as it can.
    fn deserialize_ignored_any<V>(self, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// Whether this format is meant for people to read; the counterpart of
    /// [`Serializer::is_human_readable`](crate::Serializer::is_human_readable).
    /// The default is `true`.
    #[inline]
    fn is_human_readable(&self) -> bool {
        true
    }

    // Support for untagged and internally tagged enums and flattened
    // fields: reads the next value as buffered content. The runtime's own
    // content deserializers, whose input is content already, hand it over
    // without rebuilding it value by value, so a nested buffered read costs
    // nothing extra. Every other format records through `visitor`.
    #[doc(hidden)]
    #[cfg(any(feature = "std", feature = "alloc"))]
    fn __deserialize_content<V>(
        self,
        visitor: V,
    ) -> Result<crate::__private229::de::Content<'de>, Self::Error>
    where
        V: Visitor<'de, Value = crate::__private229::de::Content<'de>>,
    {
        self.deserialize_any(visitor)
    }
}

/// The callbacks a [`Deserializer`] drives to build a value.
///
/// Only [`expecting`](Visitor::expecting) is required. Every `visit_*`
/// method defaults to failing with [`Error::invalid_type`], except for the
/// forwards that keep the common cases short:
///
/// - `visit_i8`, `visit_i16`, `visit_i32` forward to `visit_i64`;
///   `visit_u8`, `visit_u16`, `visit_u32` to `visit_u64`; `visit_f32` to
///   `visit_f64`;
/// - `visit_i128`/`visit_u128` forward to `visit_i64`/`visit_u64` when the
///   value fits;
/// - `visit_char` forwards to `visit_str`; `visit_borrowed_str` and
///   `visit_string` forward to `visit_str`; `visit_borrowed_bytes` and
///   `visit_byte_buf` forward to `visit_bytes`.
///
/// See the [module documentation](self) for an example.
pub trait Visitor<'de>: Sized {
    /// The type this visitor produces.
    type Value;

    /// Describes what this visitor accepts, completing the sentence
    /// "This visitor expects to receive ...": "a string", "struct Point".
    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result;

    /// The input holds a boolean.
    fn visit_bool<E>(self, v: bool) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Bool(v), &self))
    }

    /// The input holds an `i8`. Forwards to `visit_i64`.
    fn visit_i8<E>(self, v: i8) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_i64(v as i64)
    }

    /// The input holds an `i16`. Forwards to `visit_i64`.
    fn visit_i16<E>(self, v: i16) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_i64(v as i64)
    }

    /// The input holds an `i32`. Forwards to `visit_i64`.
    fn visit_i32<E>(self, v: i32) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_i64(v as i64)
    }

    /// The input holds an `i64`.
    fn visit_i64<E>(self, v: i64) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Signed(v), &self))
    }

    /// The input holds an `i128`. Forwards to `visit_i64` when it fits,
    /// else fails with an "integer `{v}` as i128" type error.
    fn visit_i128<E>(self, v: i128) -> Result<Self::Value, E>
    where
        E: Error,
    {
        match i64::try_from(v) {
            Ok(small) => self.visit_i64(small),
            Err(_) => {
                let mut buf = format::Buf::<64>::new();
                let _ = write!(buf, "integer `{}` as i128", v);
                Err(Error::invalid_type(Unexpected::Other(buf.as_str()), &self))
            }
        }
    }

    /// The input holds a `u8`. Forwards to `visit_u64`.
    fn visit_u8<E>(self, v: u8) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_u64(v as u64)
    }

    /// The input holds a `u16`. Forwards to `visit_u64`.
    fn visit_u16<E>(self, v: u16) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_u64(v as u64)
    }

    /// The input holds a `u32`. Forwards to `visit_u64`.
    fn visit_u32<E>(self, v: u32) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_u64(v as u64)
    }

    /// The input holds a `u64`.
    fn visit_u64<E>(self, v: u64) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Unsigned(v), &self))
    }

    /// The input holds a `u128`. Forwards to `visit_u64` when it fits,
    /// else fails with an "integer `{v}` as u128" type error.
    fn visit_u128<E>(self, v: u128) -> Result<Self::Value, E>
    where
        E: Error,
    {
        match u64::try_from(v) {
            Ok(small) => self.visit_u64(small),
            Err(_) => {
                let mut buf = format::Buf::<64>::new();
                let _ = write!(buf, "integer `{}` as u128", v);
                Err(Error::invalid_type(Unexpected::Other(buf.as_str()), &self))
            }
        }
    }

    /// The input holds an `f32`. Forwards to `visit_f64`.
    fn visit_f32<E>(self, v: f32) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_f64(v as f64)
    }

    /// The input holds an `f64`.
    fn visit_f64<E>(self, v: f64) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Float(v), &self))
    }

    /// The input holds a `char`. Forwards to `visit_str` with its UTF-8
    /// text.
    fn visit_char<E>(self, v: char) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_str(v.encode_utf8(&mut [0u8; 4]))
    }

    /// The input holds a string that lives only for this call.
    fn visit_str<E>(self, v: &str) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Str(v), &self))
    }

    /// The input holds a string borrowed from the input itself, which the
    /// value may keep. Forwards to `visit_str`.
    fn visit_borrowed_str<E>(self, v: &'de str) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_str(v)
    }

    /// The input holds an owned string, which the value may take. Forwards
    /// to `visit_str`.
    #[cfg(feature = "alloc")]
    fn visit_string<E>(self, v: String) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_str(&v)
    }

    /// The input holds a byte string that lives only for this call.
    fn visit_bytes<E>(self, v: &[u8]) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Bytes(v), &self))
    }

    /// The input holds a byte string borrowed from the input. Forwards to
    /// `visit_bytes`.
    fn visit_borrowed_bytes<E>(self, v: &'de [u8]) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_bytes(v)
    }

    /// The input holds an owned byte buffer. Forwards to `visit_bytes`.
    #[cfg(feature = "alloc")]
    fn visit_byte_buf<E>(self, v: Vec<u8>) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_bytes(&v)
    }

    /// The input holds `None`.
    fn visit_none<E>(self) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Option, &self))
    }

    /// The input holds `Some`; its content is read from `deserializer`.
    fn visit_some<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
    where
        D: Deserializer<'de>,
    {
        let _ = deserializer;
        Err(Error::invalid_type(Unexpected::Option, &self))
    }

    /// The input holds a unit value.
    fn visit_unit<E>(self) -> Result<Self::Value, E>
    where
        E: Error,
    {
        Err(Error::invalid_type(Unexpected::Unit, &self))
    }

    /// The input holds a newtype struct; its content is read from
    /// `deserializer`.
    fn visit_newtype_struct<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
    where
        D: Deserializer<'de>,
    {
        let _ = deserializer;
        Err(Error::invalid_type(Unexpected::NewtypeStruct, &self))
    }

    /// The input holds a sequence, read element by element from `seq`.
    fn visit_seq<A>(self, seq: A) -> Result<Self::Value, A::Error>
    where
        A: SeqAccess<'de>,
    {
        let _ = seq;
        Err(Error::invalid_type(Unexpected::Seq, &self))
    }

    /// The input holds a map, read entry by entry from `map`.
    fn visit_map<A>(self, map: A) -> Result<Self::Value, A::Error>
    where
        A: MapAccess<'de>,
    {
        let _ = map;
        Err(Error::invalid_type(Unexpected::Map, &self))
    }

    /// The input holds an enum variant, read through `data`.
    fn visit_enum<A>(self, data: A) -> Result<Self::Value, A::Error>
    where
        A: EnumAccess<'de>,
    {
        let _ = data;
        Err(Error::invalid_type(Unexpected::Enum, &self))
    }

    // Support for flattened `Option` fields: a visitor that can fall back
    // to `None` reads its inner value from `deserializer` and turns a
    // failure into its empty value. `Err(())` means this visitor has no
    // such fallback. Only the `Option<T>` visitor overrides it.
    #[doc(hidden)]
    fn __private_visit_untagged_option<D>(self, deserializer: D) -> Result<Self::Value, ()>
    where
        D: Deserializer<'de>,
    {
        let _ = deserializer;
        Err(())
    }
}

/// Access to the elements of a sequence, handed to [`Visitor::visit_seq`].
pub trait SeqAccess<'de> {
    /// The error type of the format.
    type Error: Error;

    /// Reads the next element with a seed; `Ok(None)` when the sequence
    /// has ended.
    fn next_element_seed<T>(&mut self, seed: T) -> Result<Option<T::Value>, Self::Error>
    where
        T: DeserializeSeed<'de>;

    /// Reads the next element; `Ok(None)` when the sequence has ended.
    #[inline]
    fn next_element<T>(&mut self) -> Result<Option<T>, Self::Error>
    where
        T: Deserialize<'de>,
    {
        self.next_element_seed(PhantomData)
    }

    /// How many elements remain, if known. The number comes from the
    /// input and must not be trusted for allocation (see `size_hint`).
    #[inline]
    fn size_hint(&self) -> Option<usize> {
        None
    }
}

impl<'de, A> SeqAccess<'de> for &mut A
where
    A: ?Sized + SeqAccess<'de>,
{
    type Error = A::Error;

    #[inline]
    fn next_element_seed<T>(&mut self, seed: T) -> Result<Option<T::Value>, Self::Error>
    where
        T: DeserializeSeed<'de>,
    {
        (**self).next_element_seed(seed)
    }

    #[inline]
    fn next_element<T>(&mut self) -> Result<Option<T>, Self::Error>
    where
        T: Deserialize<'de>,
    {
        (**self).next_element()
    }

    #[inline]
    fn size_hint(&self) -> Option<usize> {
        (**self).size_hint()
    }
}

/// Access to the entries of a map, handed to [`Visitor::visit_map`].
///
/// Keys and values alternate: `next_key*` then `next_value*`. Calling
/// `next_value*` without a key first breaks the contract; a format may
/// panic or fail.
pub trait MapAccess<'de> {
    /// The error type of the format.
    type Error: Error;

    /// Reads the next key with a seed; `Ok(None)` when the map has ended.
    fn next_key_seed<K>(&mut self, seed: K) -> Result<Option<K::Value>, Self::Error>
    where
        K: DeserializeSeed<'de>;

    /// Reads the value of the key read last, with a seed.
    fn next_value_seed<V>(&mut self, seed: V) -> Result<V::Value, Self::Error>
    where
        V: DeserializeSeed<'de>;

    /// Reads a whole entry with two seeds; `Ok(None)` when the map has
    /// ended.
    #[inline]
    #[allow(clippy::type_complexity)]
    fn next_entry_seed<K, V>(
        &mut self,
        kseed: K,
        vseed: V,
    ) -> Result<Option<(K::Value, V::Value)>, Self::Error>
    where
        K: DeserializeSeed<'de>,
        V: DeserializeSeed<'de>,
    {
        match self.next_key_seed(kseed)? {
            Some(key) => {
                let value = self.next_value_seed(vseed)?;
                Ok(Some((key, value)))
            }
            None => Ok(None),
        }
    }

    /// Reads the next key; `Ok(None)` when the map has ended.
    #[inline]
    fn next_key<K>(&mut self) -> Result<Option<K>, Self::Error>
    where
        K: Deserialize<'de>,
    {
        self.next_key_seed(PhantomData)
    }

    /// Reads the value of the key read last.
    #[inline]
    fn next_value<V>(&mut self) -> Result<V, Self::Error>
    where
        V: Deserialize<'de>,
    {
        self.next_value_seed(PhantomData)
    }

    /// Reads a whole entry; `Ok(None)` when the map has ended.
    #[inline]
    fn next_entry<K, V>(&mut self) -> Result<Option<(K, V)>, Self::Error>
    where
        K: Deserialize<'de>,
        V: Deserialize<'de>,
    {
        self.next_entry_seed(PhantomData, PhantomData)
    }

    /// How many entries remain, if known. The number comes from the input
    /// and must not be trusted for allocation.
    #[inline]
    fn size_hint(&self) -> Option<usize> {
        None
    }
}

impl<'de, A> MapAccess<'de> for &mut A
where
    A: ?Sized + MapAccess<'de>,
{
    type Error = A::Error;

    #[inline]
    fn next_key_seed<K>(&mut self, seed: K) -> Result<Option<K::Value>, Self::Error>
    where
        K: DeserializeSeed<'de>,
    {
        (**self).next_key_seed(seed)
    }

    #[inline]
    fn next_value_seed<V>(&mut self, seed: V) -> Result<V::Value, Self::Error>
    where
        V: DeserializeSeed<'de>,
    {
        (**self).next_value_seed(seed)
    }

    #[inline]
    fn next_entry_seed<K, V>(
        &mut self,
        kseed: K,
        vseed: V,
    ) -> Result<Option<(K::Value, V::Value)>, Self::Error>
    where
        K: DeserializeSeed<'de>,
        V: DeserializeSeed<'de>,
    {
        (**self).next_entry_seed(kseed, vseed)
    }

    #[inline]
    fn size_hint(&self) -> Option<usize> {
        (**self).size_hint()
    }
}

/// Access to an enum value, handed to [`Visitor::visit_enum`]: first the
/// variant's identifier, then its content through [`VariantAccess`].
pub trait EnumAccess<'de>: Sized {
    /// The error type of the format.
    type Error: Error;

    /// Reads the content of the variant once its identifier is known.
    type Variant: VariantAccess<'de, Error = Self::Error>;

    /// Reads the variant's identifier with a seed.
    fn variant_seed<V>(self, seed: V) -> Result<(V::Value, Self::Variant), Self::Error>
    where
        V: DeserializeSeed<'de>;

    /// Reads the variant's identifier.
    #[inline]
    fn variant<V>(self) -> Result<(V, Self::Variant), Self::Error>
    where
        V: Deserialize<'de>,
    {
        self.variant_seed(PhantomData)
    }
}

/// Access to the content of an enum variant, from
/// [`EnumAccess::variant_seed`]. The caller picks the method by the
/// variant's shape.
pub trait VariantAccess<'de>: Sized {
    /// The error type of the format.
    type Error: Error;

    /// The variant is a unit variant: there is no content.
    fn unit_variant(self) -> Result<(), Self::Error>;

    /// The variant is a newtype variant: reads its one value with a seed.
    fn newtype_variant_seed<T>(self, seed: T) -> Result<T::Value, Self::Error>
    where
        T: DeserializeSeed<'de>;

    /// The variant is a newtype variant: reads its one value.
    #[inline]
    fn newtype_variant<T>(self) -> Result<T, Self::Error>
    where
        T: Deserialize<'de>,
    {
        self.newtype_variant_seed(PhantomData)
    }

    /// The variant is a tuple variant of `len` fields, handed to the
    /// visitor as a sequence.
    fn tuple_variant<V>(self, len: usize, visitor: V) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;

    /// The variant is a struct variant with the given field names, handed
    /// to the visitor as a map or a sequence.
    fn struct_variant<V>(
        self,
        fields: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value, Self::Error>
    where
        V: Visitor<'de>;
}

/// Turns a value into a [`Deserializer`] that yields it, for feeding plain
/// Rust values to `Deserialize` impls (defaults, map keys, tests).
///
/// ```
/// use brelk::de::{Deserialize, IntoDeserializer, value::Error};
///
/// let d = IntoDeserializer::<Error>::into_deserializer("hello");
/// assert_eq!(String::deserialize(d).unwrap(), "hello");
/// ```
pub trait IntoDeserializer<'de, E: Error = value::Error> {
    /// The deserializer this value turns into.
    type Deserializer: Deserializer<'de, Error = E>;

    /// Converts this value into a deserializer.
    fn into_deserializer(self) -> Self::Deserializer;
}
