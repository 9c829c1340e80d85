//! # brelk_json
//!
//! JSON (RFC 8259) for the brelk data model.
//!
//! ```
//! // Any `Serialize` type to text and back.
//! let text = brelk_json::to_string(&vec![(1u8, "one"), (2, "two")]).unwrap();
//! assert_eq!(text, r#"[[1,"one"],[2,"two"]]"#);
//! let back: Vec<(u8, String)> = brelk_json::from_str(&text).unwrap();
//! assert_eq!(back[1].1, "two");
//! ```
//!
//! Derived types go through the same functions; errors in the input say
//! where they are:
//!
//! ```
//! use brelk::{Deserialize, Serialize};
//!
//! #[derive(Serialize, Deserialize, Debug, PartialEq)]
//! #[brelk(tag = "type", rename_all = "snake_case")]
//! enum Event {
//!     Started { at: u64 },
//!     UserLoggedIn { user: String },
//! }
//!
//! let events = vec![Event::Started { at: 5 }, Event::UserLoggedIn { user: "ada".into() }];
//! let text = brelk_json::to_string_pretty(&events).unwrap();
//! assert_eq!(
//!     text,
//!     r#"[
//!   {
//!     "type": "started",
//!     "at": 5
//!   },
//!   {
//!     "type": "user_logged_in",
//!     "user": "ada"
//!   }
//! ]"#
//! );
//! let back: Vec<Event> = brelk_json::from_str(&text).unwrap();
//! assert_eq!(back, events);
//!
//!
//! #[derive(Deserialize, Debug)]
//! struct Limits {
//!     max: u8,
//! }
//! let err = brelk_json::from_str::<Limits>("{\n  \"max\": 300\n}").unwrap_err();
//! assert_eq!(err.to_string(), "invalid value: integer `300`, expected u8 at line 2 column 10");
//! ```
//!
//! The `#[brelk(...)]` attributes that shape the JSON of a derived type are
//! listed, each with an example, in the runtime's `brelk::attributes` page.
//!
//! ## Mapping
//!
//! | data model | JSON |
//! |---|---|
//! | bool, integers (up to 128 bits), floats | `true`/`false`, numbers; non-finite floats as `null` |
//! | char, str | string |
//! | bytes | array of numbers (read back from an array or a string) |
//! | unit, `None`, unit struct | `null` |
//! | `Some(x)`, newtype struct | `x` |
//! | unit variant | `"Name"` |
//! | newtype, tuple, struct variant | `{"Name": content}` |
//! | seq, tuple, tuple struct | array |
//! | map, struct | object (a struct is also read from an array of its fields) |
//!
//! Object keys are strings. Map keys that are integers, bools, chars,
//! finite floats or unit variants are written as their text in quotes and
//! read back as their type; any other key type is the error "key must be a
//! string".
//!
//! ## Reading
//!
//! - Every text of the RFC 8259 grammar is accepted, everything else
//!   rejected: no comments, no trailing commas, no single quotes, no
//!   `NaN`, no leading zeros, no bare control characters in strings, no
//!   unpaired surrogates in `\u` escapes. One leading byte order mark is
//!   skipped.
//! - Integers are exact up to 128 bits. Floats are correctly rounded; a
//!   number whose magnitude rounds to infinity (`1e400`) is the error
//!   "number out of range". Integers wider than 128 bits read as floats.
//! - Strings without escapes are handed to the visitor borrowed from the
//!   input, so `&str` fields work for them; strings with escapes are
//!   handed over unescaped, for the duration of the call.
//! - Arrays and objects may nest 128 deep; deeper input is the error
//!   "recursion limit exceeded". Writing has the same limit.
//!   The `unbounded_depth` feature adds
//!   `Deserializer::disable_recursion_limit` for readers that provide
//!   the stack themselves.
//! - [`from_reader`] reads an I/O stream incrementally, and
//!   [`Deserializer::into_iter`] reads a sequence of values (JSON lines,
//!   or values back to back) in memory bounded by the largest value; see
//!   the [`de`] module. A failed read is an I/O error, a stream that ends
//!   inside a value an EOF error ([`Error::classify`]).
//! - What follows the value may only be whitespace, else the error
//!   "trailing characters".
//!
//! Errors tell where they happened: "... at line L column C".

#![deny(missing_docs)]

pub mod de;
mod error;
mod float_fmt;
mod float_tables;
mod macros;
mod number_parse;
#[cfg(feature = "raw_value")]
mod raw;
mod read;
pub mod ser;
pub mod value;

pub use crate::de::{from_reader, from_slice, from_str, Deserializer, StreamDeserializer};
pub use crate::error::{Category, Error, Result};
pub use crate::ser::{
    to_string, to_string_pretty, to_vec, to_vec_pretty, to_writer, to_writer_pretty, Compound,
    Serializer,
};
pub use crate::value::{from_value, to_value, Map, Number, Serializer as ValueSerializer, Value};
#[cfg(feature = "raw_value")]
pub use crate::value::{to_raw_value, RawValue};

/// The ordered object map of [`Value`] and its iterators.
pub mod map {
    pub use crate::value::{
        Entry, IntoIter, Iter, IterMut, Keys, Map, OccupiedEntry, VacantEntry, Values, ValuesMut,
        INDEX_FROM,
    };
}
