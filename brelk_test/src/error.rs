// The error type of the token serializer and deserializer.

use std::fmt;

/// An error raised by a `Serialize`/`Deserialize` impl under test, or by the
/// token format itself (a token where another was expected). It is just the
/// message, so tests compare it as text.
#[derive(Clone, PartialEq, Eq, Debug)]
pub struct Error {
    msg: String,
}

impl Error {
    pub(crate) fn new(msg: impl fmt::Display) -> Self {
        Error {
            msg: msg.to_string(),
        }
    }

    /// The message.
    pub fn message(&self) -> &str {
        &self.msg
    }
}

impl fmt::Display for Error {
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str(&self.msg)
    }
}

impl std::error::Error for Error {}

impl brelk::ser::Error for Error {
    fn custom<T: fmt::Display>(msg: T) -> Self {
        Error::new(msg)
    }
}

impl brelk::de::Error for Error {
    fn custom<T: fmt::Display>(msg: T) -> Self {
        Error::new(msg)
    }
}
