//! Support items for the code that `#[derive(Serialize, Deserialize)]`
//! generates. Nothing here is a stable interface: the module name carries
//! the patch release so that generated code only ever links against the
//! runtime it was generated for.
//!
//! Generated code reaches every standard item through this module
//! (`_brelk::__private229::Result`, `_brelk::__private229::Some`, ...) so it
//! never depends on what is in scope at the user's item, and keeps working
//! in `no_std` crates.

#[cfg(any(feature = "std", feature = "alloc"))]
mod content;
pub mod de;
pub mod ser;

pub use core::clone::Clone;
pub use core::convert::{From, Into, TryFrom};
pub use core::default::Default;
pub use core::fmt::{self, Formatter};
pub use core::marker::PhantomData;
pub use core::option::Option::{self, None, Some};
pub use core::ptr;
pub use core::result::Result::{self, Err, Ok};

#[cfg(any(feature = "std", feature = "alloc"))]
pub use alloc::borrow::Cow;
#[cfg(any(feature = "std", feature = "alloc"))]
pub use alloc::boxed::Box;
#[cfg(any(feature = "std", feature = "alloc"))]
pub use alloc::string::{String, ToString};
#[cfg(any(feature = "std", feature = "alloc"))]
pub use alloc::vec::Vec;

/// Text of a byte string for an error message; invalid sequences become
/// U+FFFD.
#[cfg(any(feature = "std", feature = "alloc"))]
#[inline]
pub fn from_utf8_lossy(bytes: &[u8]) -> Cow<'_, str> {
    String::from_utf8_lossy(bytes)
}

/// Text of a byte string for an error message. Without an allocator the
/// bytes cannot be repaired, so anything that is not valid UTF-8 reads as a
/// single U+FFFD.
#[cfg(not(any(feature = "std", feature = "alloc")))]
#[inline]
pub fn from_utf8_lossy(bytes: &[u8]) -> &str {
    match core::str::from_utf8(bytes) {
        Ok(s) => s,
        Err(_) => "\u{fffd}",
    }
}
