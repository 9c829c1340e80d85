//! # brelk_toml
//!
//! TOML 1.0.0 for the brelk data model: configuration files to derived
//! types and back.
//!
//! ```
//! use brelk::{Deserialize, Serialize};
//!
//! #[derive(Serialize, Deserialize, PartialEq, Debug)]
//! struct Config {
//!     name: String,
//!     port: u16,
//!     started: Option<brelk_toml::Datetime>,
//!     log: Log,
//!     servers: Vec<Server>,
//! }
//! #[derive(Serialize, Deserialize, PartialEq, Debug)]
//! enum Log { Off, File { path: String } }
//! #[derive(Serialize, Deserialize, PartialEq, Debug)]
//! struct Server { host: String, weight: f64 }
//!
//! let text = r#"
//! name = "edge"
//! port = 8080
//! started = 1979-05-27T07:32:00Z
//! log.File.path = '/var/log/edge'
//!
//! [[servers]]
//! host = "alpha"
//! weight = 0.5
//! "#;
//! let config: Config = brelk_toml::from_str(text).unwrap();
//! assert_eq!(config.log, Log::File { path: "/var/log/edge".into() });
//! assert_eq!(config.started.unwrap().to_string(), "1979-05-27T07:32:00Z");
//!
//! let written = brelk_toml::to_string(&config).unwrap();
//! assert_eq!(written, "\
//! name = \"edge\"
//! port = 8080
//! started = 1979-05-27T07:32:00Z
//! [log.File]
//! path = \"/var/log/edge\"
//! [[servers]]
//! host = \"alpha\"
//! weight = 0.5
//! ");
//! let back: Config = brelk_toml::from_str(&written).unwrap();
//! assert_eq!(back, config);
//! ```
//!
//! ## Mapping
//!
//! | data model | TOML |
//! |---|---|
//! | bool | boolean |
//! | integers | integer (64-bit signed: a larger value is an error, never a wrap) |
//! | f32, f64 | float (`inf`, `-inf`, `nan` included; written so they read back bit-exact) |
//! | char, str | string |
//! | bytes | array of integers |
//! | `None` | the key is left out (an error inside an array or on its own) |
//! | unit, unit struct | empty table `{}` (TOML has no null) |
//! | `Some(x)`, newtype struct | `x` |
//! | unit variant | `"Name"` |
//! | newtype, tuple, struct variant | a table with one key: `{ Name = content }` |
//! | seq, tuple, tuple struct | array; a sequence of tables is an array of tables `[[x]]` |
//! | map, struct | table (map keys must be strings, chars or unit variants) |
//! | [`Datetime`] | offset date-time, local date-time, local date or local time |
//!
//! Reading turns these around: an `Option` is `None` when its key is
//! absent and `Some` when it is there; an enum is read from a string (unit
//! variant) or a one-key table; map keys read as integers or booleans when
//! the key type wants them; a datetime read into a `String` is its text.
//!
//! ## Reading
//!
//! - Every document of the TOML 1.0.0 grammar is accepted and everything
//!   else rejected, including a table defined twice, a key given twice,
//!   dotted keys adding to a table defined by a header, additions to
//!   inline tables, integers out of the `i64` range, float literals too
//!   large for `f64` (other than `inf`), invalid dates,
//!   invalid UTF-8 (for [`from_slice`]), bare control characters and bare
//!   carriage returns. A leading byte order mark is skipped. Line breaks
//!   inside multi-line strings are kept as written (`\r\n` stays `\r\n`).
//! - Strings without escapes, and literal strings, are handed to the
//!   visitor borrowed from the input, so `&str` fields work for them.
//! - A document may nest 128 levels deep, counting every part of a key
//!   (headers included), every array and every inline table; deeper input
//!   is an error rather than a risk to the stack.
//!
//! Errors tell where they happened: "duplicate key `name` at line 3
//! column 1".
//!
//! ## Writing
//!
//! [`to_string`] writes a table's plain keys first, then its sub-tables as
//! `[a.b]` headers and its arrays of tables as `[[a.b]]` headers, in field
//! order. Keys are quoted only when they are not bare keys; strings use
//! the fewest escapes (a literal string `'...'` when that avoids them);
//! floats are written in the shortest form that reads back as the same
//! bits (`inf`, `-inf`, `-0.0`; a NaN as `nan` or `-nan`, keeping its
//! sign but not its payload). [`to_string_pretty`] adds blank lines before
//! headers, breaks long arrays into lines and writes strings with line
//! breaks as multi-line strings. Whatever is written reads back to an equal
//! value; a value nested deeper than the reader accepts is an error.
//!
//! [`Table`] keeps entries in insertion order (document order when read),
//! so a file read and written back keeps the order its author chose.

#![deny(missing_docs)]

mod datetime;
mod de;
mod error;
mod map;
mod parse;
mod ser;
mod value;

pub use crate::datetime::{Date, Datetime, DatetimeKind, DatetimeParseError, Offset, Time};
pub use crate::de::{from_slice, from_str};
pub use crate::error::{Error, Result};
pub use crate::ser::{to_string, to_string_pretty};
pub use crate::value::{from_value, to_value, Array, Table, Value};

/// The iterators of [`Table`].
pub mod table {
    pub use crate::value::{IntoIter, Iter, IterMut};
}
