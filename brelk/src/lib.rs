//! # brelk
//!
//! A framework for serializing and deserializing Rust data structures.
//!
//! The crate defines a *data model*: a small set of shapes (booleans,
//! integers, floats, strings, byte strings, options, units, newtypes,
//! sequences, tuples, maps, structs and enum variants) through which every
//! value travels. Data structures implement [`Serialize`] and
//! [`Deserialize`] to map themselves onto that model; data formats
//! implement [`Serializer`] and [`Deserializer`] to map the model onto bytes
//! or text. Either side is written once and works with every counterpart.
//!
//! With the `derive` feature the `Serialize` and `Deserialize` derive macros
//! are re-exported next to the traits, so one `use` brings both. A data
//! format crate such as `brelk_json` then reads and writes the type:
//!
//! ```
//! use brelk::{Deserialize, Serialize};
//!
//! #[derive(Serialize, Deserialize, Debug, PartialEq)]
//! #[brelk(rename_all = "camelCase")]
//! struct Config {
//!     user_id: u64,
//!     #[brelk(default)]
//!     tags: Vec<String>,
//! }
//!
//! let cfg = Config { user_id: 7, tags: vec!["admin".into()] };
//! let text = brelk_json::to_string(&cfg).unwrap();
//! assert_eq!(text, r#"{"userId":7,"tags":["admin"]}"#);
//!
//! let back: Config = brelk_json::from_str(r#"{"userId":7}"#).unwrap();
//! assert_eq!(back, Config { user_id: 7, tags: vec![] });
//! ```
//!
//! How the derived code maps a type onto the data model is controlled with
//! `#[brelk(...)]` attributes on the type, its variants and its fields:
//! renaming, defaults, skipping, flattening, the four enum representations,
//! borrowing from the input, custom functions and derives for other
//! crates' types. **The [`attributes`] page lists every one of them with a
//! tested example.**
//!
//! To implement the traits by hand, or to write a data format, start from
//! the [`ser`] and [`de`] modules.
//!
//! ## Cargo features
//!
//! - `std` (default): implementations for standard-library types, and
//!   `std::error::Error` as a supertrait of the error traits.
//! - `alloc`: implementations for `String`, `Vec`, `Box` and the `alloc`
//!   collections without the rest of `std`.
//! - `rc`: implementations for `Rc` and `Arc`. Deserializing these builds a
//!   fresh allocation for every occurrence; shared pointers are not
//!   deduplicated.
//! - `derive`: re-exports the derive macros.
//!
//! With `default-features = false` the crate is `no_std`.

#![no_std]
#![deny(missing_docs)]
#![cfg_attr(docsrs, feature(doc_cfg))]

#[cfg(feature = "alloc")]
extern crate alloc;

#[cfg(feature = "std")]
extern crate std;

/// Everything the implementations reach from `core`, `alloc` and `std`,
/// gathered once so the feature-dependent paths live in one place.
mod lib {
    pub use core::cell::{Cell, RefCell};
    pub use core::clone::Clone;
    pub use core::cmp::{self, Reverse};
    pub use core::convert::From;
    pub use core::default::Default;
    pub use core::fmt::{self, Debug, Display, Write as FmtWrite};
    pub use core::hash::{BuildHasher, Hash};
    pub use core::marker::PhantomData;
    pub use core::num::Wrapping;
    pub use core::ops::{Range, RangeInclusive};
    pub use core::option::Option::{self, None, Some};
    pub use core::result::Result::{self, Err, Ok};
    pub use core::time::Duration;
    pub use core::{mem, str};

    #[cfg(feature = "alloc")]
    pub use alloc::borrow::{Cow, ToOwned};
    #[cfg(feature = "alloc")]
    pub use alloc::boxed::Box;
    #[cfg(feature = "alloc")]
    pub use alloc::collections::{BTreeMap, BTreeSet, BinaryHeap, LinkedList, VecDeque};
    #[cfg(feature = "alloc")]
    pub use alloc::string::{String, ToString};
    #[cfg(feature = "alloc")]
    pub use alloc::vec::Vec;

    #[cfg(all(feature = "rc", feature = "alloc"))]
    pub use alloc::rc::Rc;
    #[cfg(all(feature = "rc", feature = "alloc"))]
    pub use alloc::sync::Arc;

    #[cfg(feature = "std")]
    pub use std::collections::{HashMap, HashSet};
    #[cfg(feature = "std")]
    pub use std::error;
    #[cfg(feature = "std")]
    pub use std::ffi::{OsStr, OsString};
    #[cfg(feature = "std")]
    pub use std::net;
    #[cfg(feature = "std")]
    pub use std::path::{Path, PathBuf};
    #[cfg(feature = "std")]
    pub use std::sync::{Mutex, RwLock};
    #[cfg(feature = "std")]
    pub use std::time::{SystemTime, UNIX_EPOCH};
}

#[macro_use]
mod macros;

pub mod de;
pub mod ser;

#[doc(inline)]
pub use crate::de::{Deserialize, Deserializer};
#[doc(inline)]
pub use crate::ser::{Serialize, Serializer};

#[cfg(feature = "derive")]
pub use brelk_derive::{Deserialize, Serialize};

#[doc = include_str!("../docs/attributes.md")]
pub mod attributes {}

// The README's Rust snippets, compiled and run as doc tests.
#[cfg(doctest)]
#[doc = include_str!("../../README.md")]
pub struct ReadmeDoctests;

#[doc(hidden)]
#[path = "private/mod.rs"]
pub mod __private229;

/// Generated code calls this to make sure it is being compiled against this
/// crate (and not a `core`-only cut of it). It expands to nothing.
#[doc(hidden)]
#[macro_export]
macro_rules! __require_brelk_not_brelk_core {
    () => {};
}
