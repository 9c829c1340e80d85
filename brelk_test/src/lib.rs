//! Token-level tests for `Serialize` and `Deserialize` impls.
//!
//! A value is checked against the exact list of data-model calls it makes
//! when serialized, and a list of input tokens against the value it
//! deserializes to:
//!
//! ```
//! use brelk_test::{assert_tokens, Token};
//!
//! assert_tokens(
//!     &vec![Some(1u8), None],
//!     &[
//!         Token::Seq { len: Some(2) },
//!         Token::Some,
//!         Token::U8(1),
//!         Token::None,
//!         Token::SeqEnd,
//!     ],
//! );
//! ```
//!
//! A derived type is checked the same way, down to the fields it skips:
//!
//! ```
//! use brelk::{Deserialize, Serialize};
//! use brelk_test::{assert_de_tokens, assert_de_tokens_error, assert_ser_tokens, Token};
//!
//! #[derive(Serialize, Deserialize, Debug, PartialEq)]
//! #[brelk(rename_all = "camelCase")]
//! struct Point {
//!     pos_x: i32,
//!     #[brelk(skip_serializing_if = "Option::is_none")]
//!     label: Option<String>,
//! }
//!
//! let p = Point { pos_x: -1, label: None };
//! assert_ser_tokens(
//!     &p,
//!     &[
//!         Token::Struct { name: "Point", len: 1 },
//!         Token::Str("posX"),
//!         Token::I32(-1),
//!         Token::SkipField("label"),
//!         Token::StructEnd,
//!     ],
//! );
//! // A missing `Option` field reads as `None`; a missing `i32` is an error.
//! assert_de_tokens(
//!     &p,
//!     &[
//!         Token::Struct { name: "Point", len: 1 },
//!         Token::Str("posX"),
//!         Token::I32(-1),
//!         Token::StructEnd,
//!     ],
//! );
//!
//! assert_de_tokens_error::<Point>(
//!     &[
//!         Token::Struct { name: "Point", len: 1 },
//!         Token::Str("label"),
//!         Token::None,
//!         Token::StructEnd,
//!     ],
//!     "missing field `posX`",
//! );
//! ```
//!
//! See [`Token`] for what each token means on either side. A failing
//! assertion panics with the expected and the actual tokens side by side.

#![deny(missing_docs)]

mod configure;
mod de;
mod error;
mod ser;
mod token;

use std::fmt::{self, Debug, Write};

use brelk::{Deserialize, Serialize};

pub use crate::configure::{Compact, Configure, Readable};
pub use crate::de::Deserializer;
pub use crate::error::Error;
pub use crate::ser::Serializer;
pub use crate::token::Token;

use crate::ser::Recorded;

/// Asserts that `value` serializes to exactly `tokens`.
///
/// ```
/// use brelk_test::{assert_ser_tokens, Token};
///
/// assert_ser_tokens(&(1u8, "a"), &[
///     Token::Tuple { len: 2 },
///     Token::U8(1),
///     Token::Str("a"),
///     Token::TupleEnd,
/// ]);
/// ```
#[track_caller]
pub fn assert_ser_tokens<T>(value: &T, tokens: &[Token])
where
    T: ?Sized + Serialize,
{
    let mut serializer = Serializer::new();
    let result = value.serialize(&mut serializer);
    let recorded = serializer.into_recorded();
    if let Err(err) = result {
        panic!(
            "value failed to serialize: {}\n{}",
            err,
            side_by_side(tokens, &recorded)
        );
    }
    if !same_tokens(tokens, &recorded) {
        panic!(
            "serialized tokens differ from the expected ones\n{}",
            side_by_side(tokens, &recorded)
        );
    }
}

/// Asserts that serializing `value` makes the calls `tokens` and then fails
/// with the message `error`.
///
/// ```
/// use brelk::ser::{Error, Serialize, Serializer};
/// use brelk_test::{assert_ser_tokens_error, Token};
///
/// struct Refuses;
/// impl Serialize for Refuses {
///     fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
///         Err(S::Error::custom("no"))
///     }
/// }
///
/// assert_ser_tokens_error(&[Refuses], &[Token::Tuple { len: 1 }], "no");
/// ```
#[track_caller]
pub fn assert_ser_tokens_error<T>(value: &T, tokens: &[Token], error: &str)
where
    T: ?Sized + Serialize,
{
    let mut serializer = Serializer::new();
    let result = value.serialize(&mut serializer);
    let recorded = serializer.into_recorded();
    match result {
        Ok(()) => panic!(
            "value serialized without the expected error {:?}\n{}",
            error,
            side_by_side(tokens, &recorded)
        ),
        Err(err) => {
            if err.message() != error {
                panic!(
                    "serialization failed with {:?}, expected {:?}",
                    err.message(),
                    error
                );
            }
        }
    }
    if !same_tokens(tokens, &recorded) {
        panic!(
            "tokens before the error differ from the expected ones\n{}",
            side_by_side(tokens, &recorded)
        );
    }
}

/// Asserts that `tokens` deserialize to a value equal to `value`, reading
/// every token.
///
/// ```
/// use brelk_test::{assert_de_tokens, Token};
///
/// assert_de_tokens(&String::from("x"), &[Token::String("x")]);
/// assert_de_tokens(&"x", &[Token::BorrowedStr("x")]);
/// ```
#[track_caller]
pub fn assert_de_tokens<'de, T>(value: &T, tokens: &'de [Token])
where
    T: Deserialize<'de> + PartialEq + Debug,
{
    let mut deserializer = Deserializer::new(tokens);
    let actual = match T::deserialize(&mut deserializer) {
        Ok(actual) => actual,
        Err(err) => panic!(
            "tokens failed to deserialize: {} (after reading {} of {} tokens)\n{}",
            err,
            deserializer.position(),
            tokens.len(),
            numbered(tokens, deserializer.position())
        ),
    };
    if actual != *value {
        panic!(
            "deserialized value differs\n  expected: {:?}\n    actual: {:?}",
            value, actual
        );
    }
    let remaining = deserializer.remaining();
    if !remaining.is_empty() {
        panic!(
            "{} tokens left over after deserializing: {:?}",
            remaining.len(),
            remaining
        );
    }
}

/// Asserts that deserializing a `T` from `tokens` fails with the message
/// `error`.
///
/// ```
/// use brelk_test::{assert_de_tokens_error, Token};
///
/// assert_de_tokens_error::<u8>(
///     &[Token::Str("x")],
///     "invalid type: string \"x\", expected u8",
/// );
/// ```
#[track_caller]
pub fn assert_de_tokens_error<'de, T>(tokens: &'de [Token], error: &str)
where
    T: Deserialize<'de> + Debug,
{
    let mut deserializer = Deserializer::new(tokens);
    match T::deserialize(&mut deserializer) {
        Ok(value) => panic!(
            "tokens deserialized to {:?}, expected the error {:?}",
            value, error
        ),
        Err(err) => {
            if err.message() != error {
                panic!(
                    "deserialization failed with {:?}, expected {:?}",
                    err.message(),
                    error
                );
            }
        }
    }
}

/// Asserts both directions: `value` serializes to `tokens` and `tokens`
/// deserialize to `value`.
#[track_caller]
pub fn assert_tokens<'de, T>(value: &T, tokens: &'de [Token])
where
    T: Serialize + Deserialize<'de> + PartialEq + Debug,
{
    assert_ser_tokens(value, tokens);
    assert_de_tokens(value, tokens);
}

fn same_tokens(expected: &[Token], actual: &[Recorded]) -> bool {
    expected.len() == actual.len() && actual.iter().zip(expected).all(|(a, e)| a.matches(e))
}

// Two columns, expected and actual, one row per position; rows that differ
// are marked with `>`.
fn side_by_side(expected: &[Token], actual: &[Recorded]) -> String {
    let left: Vec<String> = expected.iter().map(|t| format!("{:?}", t)).collect();
    let right: Vec<String> = actual.iter().map(|t| format!("{:?}", t)).collect();
    let width = left
        .iter()
        .map(String::len)
        .chain(Some("expected".len()))
        .max()
        .unwrap_or(0);
    let rows = left.len().max(right.len());
    let mut out = String::new();
    let _ = writeln!(out, "      {:<width$}  actual", "expected", width = width);
    for i in 0..rows {
        let differs = match (expected.get(i), actual.get(i)) {
            (Some(e), Some(a)) => !a.matches(e),
            _ => true,
        };
        let _ = writeln!(
            out,
            "{} {:>3}  {:<width$}  {}",
            if differs { ">" } else { " " },
            i,
            left.get(i).map_or("-", String::as_str),
            right.get(i).map_or("-", String::as_str),
            width = width
        );
    }
    out
}

// The token list with the reading position marked.
fn numbered(tokens: &[Token], position: usize) -> String {
    struct Row<'a>(usize, &'a Token, bool);
    impl fmt::Display for Row<'_> {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            write!(
                f,
                "{} {:>3}  {:?}",
                if self.2 { ">" } else { " " },
                self.0,
                self.1
            )
        }
    }
    let mut out = String::new();
    for (i, token) in tokens.iter().enumerate() {
        // The token read last is the one the failure happened at.
        let _ = writeln!(out, "{}", Row(i, token, i + 1 == position));
    }
    out
}
