//! The one error type of the crate: what went wrong, and where.

use std::error;
use std::fmt::{self, Debug, Display};
use std::io;

use brelk::{de, ser};

/// Alias for a `Result` with the error type [`Error`].
pub type Result<T> = std::result::Result<T, Error>;

/// An error from reading or writing JSON.
///
/// Syntax and data errors found while reading know their position in the
/// input; their `Display` ends with "at line L column C". Lines and columns
/// count from 1; a column counts characters (not bytes) and points at the
/// character where the problem was found, or one past the last character
/// when the input ended too early. A data error raised by the type being
/// read after the reader handed over a value (a failed `try_from`
/// conversion, a buffered tagged or untagged enum replayed by the runtime)
/// is placed where reading stopped: just after that value, or at the
/// closing bracket of the array or object being read. Errors from
/// [`from_value`](crate::from_value) have no position.
///
/// ```
/// use brelk::Deserialize;
///
/// #[derive(Deserialize, Debug)]
/// #[brelk(tag = "type")]
/// enum Shape {
///     Circle { r: u8 },
/// }
///
/// let err = brelk_json::from_str::<Vec<Shape>>("[\n  {\"type\": \"Circle\", \"r\": -1}\n]")
///     .unwrap_err();
/// assert_eq!(err.to_string(), "invalid value: integer `-1`, expected u8 at line 2 column 30");
/// ```
pub struct Error {
    // Boxed so that `Result<T, Error>` stays one word wider than `T`.
    err: Box<ErrorImpl>,
}

struct ErrorImpl {
    code: ErrorCode,
    line: usize,
    column: usize,
}

/// What kind of problem an [`Error`] describes.
#[derive(Copy, Clone, PartialEq, Eq, Debug)]
pub enum Category {
    /// Reading from or writing to an I/O stream failed.
    Io,
    /// The input is not valid JSON.
    Syntax,
    /// The input is valid JSON but does not fit the type being read (this
    /// includes nesting beyond the recursion limit), or a value cannot be
    /// written as JSON.
    Data,
    /// The input ended before the JSON value was complete.
    Eof,
}

pub(crate) enum ErrorCode {
    Message(Box<str>),
    Io(io::Error),
    EofWhileParsingValue,
    EofWhileParsingString,
    EofWhileParsingList,
    EofWhileParsingObject,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedObjectEnd,
    ExpectedSomeIdent,
    ExpectedSomeValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    LoneLeadingSurrogate,
    LoneTrailingSurrogate,
    ControlCharacterInString,
    InvalidUtf8,
    KeyMustBeAString,
    FloatKeyMustBeFinite,
    TrailingComma,
    TrailingCharacters,
    TrailingElements,
    TrailingEntries,
    RecursionLimitExceeded,
}

impl ErrorCode {
    fn category(&self) -> Category {
        match self {
            ErrorCode::Io(_) => Category::Io,
            ErrorCode::Message(_)
            | ErrorCode::KeyMustBeAString
            | ErrorCode::FloatKeyMustBeFinite
            | ErrorCode::TrailingElements
            | ErrorCode::TrailingEntries
            | ErrorCode::RecursionLimitExceeded => Category::Data,
            ErrorCode::EofWhileParsingValue
            | ErrorCode::EofWhileParsingString
            | ErrorCode::EofWhileParsingList
            | ErrorCode::EofWhileParsingObject => Category::Eof,
            _ => Category::Syntax,
        }
    }
}

impl Display for ErrorCode {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        let text = match self {
            ErrorCode::Message(msg) => return f.write_str(msg),
            ErrorCode::Io(err) => return Display::fmt(err, f),
            ErrorCode::EofWhileParsingValue => "EOF while parsing a value",
            ErrorCode::EofWhileParsingString => "EOF while parsing a string",
            ErrorCode::EofWhileParsingList => "EOF while parsing a list",
            ErrorCode::EofWhileParsingObject => "EOF while parsing an object",
            ErrorCode::ExpectedColon => "expected `:`",
            ErrorCode::ExpectedListCommaOrEnd => "expected `,` or `]`",
            ErrorCode::ExpectedObjectCommaOrEnd => "expected `,` or `}`",
            ErrorCode::ExpectedObjectEnd => "expected `}` after the content of an enum variant",
            ErrorCode::ExpectedSomeIdent => "expected ident",
            ErrorCode::ExpectedSomeValue => "expected value",
            ErrorCode::InvalidEscape => "invalid escape",
            ErrorCode::InvalidNumber => "invalid number",
            ErrorCode::NumberOutOfRange => "number out of range",
            ErrorCode::InvalidUnicodeCodePoint => "invalid unicode code point",
            ErrorCode::LoneLeadingSurrogate => "lone leading surrogate in hex escape",
            ErrorCode::LoneTrailingSurrogate => "lone trailing surrogate in hex escape",
            ErrorCode::ControlCharacterInString => {
                "control character (\\u0000-\\u001F) found while parsing a string"
            }
            ErrorCode::InvalidUtf8 => "invalid UTF-8 in string",
            ErrorCode::KeyMustBeAString => "key must be a string",
            ErrorCode::FloatKeyMustBeFinite => "float key must be finite (got NaN or +/-inf)",
            ErrorCode::TrailingComma => "trailing comma",
            ErrorCode::TrailingCharacters => "trailing characters",
            ErrorCode::TrailingElements => "array has more elements than expected",
            ErrorCode::TrailingEntries => "object has more entries than expected",
            ErrorCode::RecursionLimitExceeded => "recursion limit exceeded",
        };
        f.write_str(text)
    }
}

impl Error {
    pub(crate) fn new(code: ErrorCode, line: usize, column: usize) -> Self {
        Error {
            err: Box::new(ErrorImpl { code, line, column }),
        }
    }

    pub(crate) fn code(code: ErrorCode) -> Self {
        Error::new(code, 0, 0)
    }

    pub(crate) fn io(err: io::Error) -> Self {
        Error::new(ErrorCode::Io(err), 0, 0)
    }

    /// Sets the position of an error that has none yet; an error raised deeper
    /// in the input already knows the better place and keeps it.
    pub(crate) fn at(mut self, line: usize, column: usize) -> Self {
        if self.err.line == 0 && !matches!(self.err.code, ErrorCode::Io(_)) {
            self.err.line = line;
            self.err.column = column;
        }
        self
    }

    pub(crate) fn has_position(&self) -> bool {
        self.err.line != 0
    }

    /// The line (from 1) where the error was found, or 0 when it has no
    /// position (errors from writing, I/O errors, errors from `from_value`).
    pub fn line(&self) -> usize {
        self.err.line
    }

    /// The column (from 1, in characters) where the error was found, or 0
    /// when it has no position.
    pub fn column(&self) -> usize {
        self.err.column
    }

    /// What kind of error this is.
    ///
    /// ```
    /// use brelk_json::{from_str, Category};
    ///
    /// let syntax = from_str::<Vec<u8>>("[1,,2]").unwrap_err();
    /// assert_eq!(syntax.classify(), Category::Syntax);
    /// assert!(syntax.is_syntax());
    /// let data = from_str::<Vec<u8>>("[1, 300]").unwrap_err();
    /// assert!(data.is_data());
    /// let eof = from_str::<Vec<u8>>("[1, 2").unwrap_err();
    /// assert!(eof.is_eof());
    /// // I/O errors: see `io_error_kind`.
    /// assert!(!eof.is_io());
    /// ```
    pub fn classify(&self) -> Category {
        self.err.code.category()
    }

    /// True for I/O failures.
    pub fn is_io(&self) -> bool {
        self.classify() == Category::Io
    }

    /// True when the input is not valid JSON.
    pub fn is_syntax(&self) -> bool {
        self.classify() == Category::Syntax
    }

    /// True when valid JSON did not fit the type, or a value has no JSON form.
    pub fn is_data(&self) -> bool {
        self.classify() == Category::Data
    }

    /// True when the input ended before the value was complete.
    pub fn is_eof(&self) -> bool {
        self.classify() == Category::Eof
    }

    /// The kind of the I/O error behind an [`Category::Io`] error.
    ///
    /// ```
    /// use std::io;
    ///
    /// struct Broken;
    /// impl io::Read for Broken {
    ///     fn read(&mut self, _: &mut [u8]) -> io::Result<usize> {
    ///         Err(io::Error::new(io::ErrorKind::ConnectionReset, "gone"))
    ///     }
    /// }
    /// let err = brelk_json::from_reader::<_, u32>(Broken).unwrap_err();
    /// assert!(err.is_io());
    /// assert_eq!(err.io_error_kind(), Some(io::ErrorKind::ConnectionReset));
    /// assert_eq!(brelk_json::from_str::<u32>("x").unwrap_err().io_error_kind(), None);
    /// ```
    pub fn io_error_kind(&self) -> Option<io::ErrorKind> {
        self.io_error().map(io::Error::kind)
    }

    /// The I/O error behind an [`Category::Io`] error.
    pub fn io_error(&self) -> Option<&io::Error> {
        match &self.err.code {
            ErrorCode::Io(err) => Some(err),
            _ => None,
        }
    }
}

impl Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        if self.err.line == 0 {
            Display::fmt(&self.err.code, f)
        } else {
            write!(
                f,
                "{} at line {} column {}",
                self.err.code, self.err.line, self.err.column
            )
        }
    }
}

impl Debug for Error {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(
            f,
            "Error({:?}, line: {}, column: {})",
            self.err.code.to_string(),
            self.err.line,
            self.err.column
        )
    }
}

impl error::Error for Error {
    fn source(&self) -> Option<&(dyn error::Error + 'static)> {
        match &self.err.code {
            ErrorCode::Io(err) => Some(err),
            _ => None,
        }
    }
}

impl From<Error> for io::Error {
    /// I/O errors come back as themselves; the others become
    /// `InvalidData` (syntax, data) or `UnexpectedEof` (eof).
    fn from(err: Error) -> io::Error {
        match err.classify() {
            Category::Io => match err.err.code {
                ErrorCode::Io(inner) => inner,
                _ => unreachable!(),
            },
            Category::Eof => io::Error::new(io::ErrorKind::UnexpectedEof, err),
            Category::Syntax | Category::Data => io::Error::new(io::ErrorKind::InvalidData, err),
        }
    }
}

impl ser::Error for Error {
    fn custom<T: Display>(msg: T) -> Self {
        Error::code(ErrorCode::Message(msg.to_string().into_boxed_str()))
    }
}

impl de::Error for Error {
    fn custom<T: Display>(msg: T) -> Self {
        Error::code(ErrorCode::Message(msg.to_string().into_boxed_str()))
    }
}
