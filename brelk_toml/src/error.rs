//! The one error type of the crate: what went wrong, and where.

use std::error;
use std::fmt::{self, Debug, Display};

use brelk::{de, ser};

/// Alias for a `Result` with the error type [`Error`].
pub type Result<T> = std::result::Result<T, Error>;

/// An error from reading or writing TOML.
///
/// Errors found while reading text know their position; their `Display`
/// ends with "at line L column C". Lines and columns count from 1; a column
/// counts characters (not bytes) and points at the character where the
/// problem was found (one past the last character when the input ended too
/// early). Errors from writing and from [`from_value`](crate::from_value)
/// have no position.
pub struct Error {
    // Boxed so that `Result<T, Error>` stays one word wider than `T`.
    err: Box<ErrorImpl>,
}

struct ErrorImpl {
    message: Box<str>,
    syntax: bool,
    line: usize,
    column: usize,
}

impl Error {
    /// A syntax error at byte `offset` of `src`.
    pub(crate) fn syntax(message: impl Into<Box<str>>, src: &str, offset: usize) -> Error {
        let (line, column) = line_column(src, offset);
        Error {
            err: Box::new(ErrorImpl {
                message: message.into(),
                syntax: true,
                line,
                column,
            }),
        }
    }

    /// An error without a position (yet).
    pub(crate) fn new(message: impl Into<Box<str>>) -> Error {
        Error {
            err: Box::new(ErrorImpl {
                message: message.into(),
                syntax: false,
                line: 0,
                column: 0,
            }),
        }
    }

    /// Gives an error that has no position yet the position of byte
    /// `offset` of `src`; an error raised deeper in the input already knows
    /// the better place and keeps it. Without a text (`src` empty, as when
    /// reading a `Value`) nothing changes.
    pub(crate) fn at(mut self, src: &str, offset: usize) -> Error {
        if self.err.line == 0 && !src.is_empty() {
            let (line, column) = line_column(src, offset);
            self.err.line = line;
            self.err.column = column;
        }
        self
    }

    /// The line (from 1) where the error was found, or 0 when it has no
    /// position.
    pub fn line(&self) -> usize {
        self.err.line
    }

    /// The column (from 1, in characters) where the error was found, or 0
    /// when it has no position.
    pub fn column(&self) -> usize {
        self.err.column
    }

    /// What went wrong, without the position.
    pub fn message(&self) -> &str {
        &self.err.message
    }

    /// True when the input is not valid TOML; false when valid TOML did not
    /// fit the type being read, or a value has no TOML form.
    pub fn is_syntax(&self) -> bool {
        self.err.syntax
    }
}

/// Line and column (both from 1; the column in characters) of byte
/// `offset` of `src`.
fn line_column(src: &str, offset: usize) -> (usize, usize) {
    let mut offset = offset.min(src.len());
    while !src.is_char_boundary(offset) {
        offset -= 1;
    }
    let before = &src.as_bytes()[..offset];
    let line = 1 + before.iter().filter(|&&b| b == b'\n').count();
    let line_start = before
        .iter()
        .rposition(|&b| b == b'\n')
        .map_or(0, |i| i + 1);
    let column = 1 + src[line_start..offset].chars().count();
    (line, column)
}

impl Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        if self.err.line == 0 {
            f.write_str(&self.err.message)
        } else {
            write!(
                f,
                "{} at line {} column {}",
                self.err.message, self.err.line, self.err.column
            )
        }
    }
}

impl Debug for Error {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(
            f,
            "Error({:?}, line: {}, column: {})",
            &*self.err.message, self.err.line, self.err.column
        )
    }
}

impl error::Error for Error {}

impl ser::Error for Error {
    fn custom<T: Display>(msg: T) -> Self {
        Error::new(msg.to_string())
    }
}

impl de::Error for Error {
    fn custom<T: Display>(msg: T) -> Self {
        Error::new(msg.to_string())
    }
}
