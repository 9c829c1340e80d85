// The `is_human_readable` switch of the token format.

use std::cell::Cell;
use std::fmt;

use brelk::{Deserialize, Deserializer, Serialize, Serializer};

thread_local! {
    // What the token serializer and deserializer answer to
    // `is_human_readable` right now. `Readable`/`Compact` set it for the
    // extent of their own call and put the old answer back afterwards.
    static HUMAN_READABLE: Cell<bool> = const { Cell::new(true) };
}

pub(crate) fn is_human_readable() -> bool {
    HUMAN_READABLE.with(Cell::get)
}

fn with_human_readable<R>(readable: bool, f: impl FnOnce() -> R) -> R {
    struct Restore(bool);
    impl Drop for Restore {
        fn drop(&mut self) {
            HUMAN_READABLE.with(|flag| flag.set(self.0));
        }
    }
    let _restore = Restore(HUMAN_READABLE.with(|flag| flag.replace(readable)));
    f()
}

/// Chooses the answer of `is_human_readable` for one value, so that types
/// with a readable and a compact form can be checked in both.
///
/// The token format answers `true` unless told otherwise. Wrapping the
/// value switches the answer while that value (and everything inside it)
/// is serialized or deserialized by `brelk_test`'s own serializer and
/// deserializer; other formats are not affected.
///
/// ```
/// use brelk_test::{assert_tokens, Configure, Token};
/// use std::net::Ipv4Addr;
///
/// let ip = Ipv4Addr::new(127, 0, 0, 1);
/// assert_tokens(&ip.readable(), &[Token::Str("127.0.0.1")]);
/// assert_tokens(&ip.compact(), &[
///     Token::Tuple { len: 4 },
///     Token::U8(127),
///     Token::U8(0),
///     Token::U8(0),
///     Token::U8(1),
///     Token::TupleEnd,
/// ]);
/// ```
pub trait Configure {
    /// The value, seen by a human-readable format.
    fn readable(self) -> Readable<Self>
    where
        Self: Sized,
    {
        Readable(self)
    }

    /// The value, seen by a compact format.
    fn compact(self) -> Compact<Self>
    where
        Self: Sized,
    {
        Compact(self)
    }
}

impl<T: ?Sized> Configure for T {}

/// A value serialized and deserialized as by a human-readable format.
#[derive(Clone, Copy, Default, PartialEq, Eq, PartialOrd, Ord, Hash)]
pub struct Readable<T: ?Sized>(pub T);

/// A value serialized and deserialized as by a compact format.
#[derive(Clone, Copy, Default, PartialEq, Eq, PartialOrd, Ord, Hash)]
pub struct Compact<T: ?Sized>(pub T);

macro_rules! configured {
    ($wrapper:ident, $readable:expr) => {
        impl<T: ?Sized + fmt::Debug> fmt::Debug for $wrapper<T> {
            fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                fmt::Debug::fmt(&self.0, formatter)
            }
        }

        impl<T: ?Sized + Serialize> Serialize for $wrapper<T> {
            fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
                with_human_readable($readable, || self.0.serialize(serializer))
            }
        }

        impl<'de, T: Deserialize<'de>> Deserialize<'de> for $wrapper<T> {
            fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Self, D::Error> {
                with_human_readable($readable, || T::deserialize(deserializer)).map($wrapper)
            }
        }
    };
}

configured!(Readable, true);
configured!(Compact, false);
