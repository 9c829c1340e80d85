//! The derive entry points on items that exercise the output wrapper: every
//! expansion lives in its own anonymous const with its own `_brelk`
//! binding, `crate = "..."` replaces the `extern crate` line, and
//! implementations of deprecated items carry the allowance (this file
//! denies `deprecated`, so a missing allowance fails the build).
#![deny(deprecated)]
#![allow(dead_code)]

use brelk::{Deserialize, Serialize};

/// A module the user happens to call `_brelk`: the wrapper's alias must stay
/// inside its const and never clash with or shadow it.
mod _brelk {
    pub const MARKER: u8 = 7;
}

/// The runtime reached through a re-export, for `crate = "..."`.
mod rt {
    pub use ::brelk;
}

// Two derives on one item: two independent consts.
#[derive(Serialize, Deserialize)]
struct Both {
    a: u8,
}

#[derive(Serialize, brelk::Deserialize)]
#[brelk(crate = "rt::brelk")]
struct ThroughReexport {
    a: u8,
}

#[derive(Serialize, Deserialize)]
#[brelk(crate = "::brelk")]
enum AbsolutePath {
    A,
}

#[deprecated]
#[derive(Serialize, Deserialize)]
struct Deprecated;

#[derive(Serialize, Deserialize)]
enum DeprecatedVariant {
    #[deprecated]
    Old,
    New,
}

#[derive(Serialize, Deserialize)]
#[allow(clippy::all, deprecated)]
struct AllowedLater {
    x: u8,
}

#[derive(Serialize, Deserialize)]
struct r#Raw {
    r#type: u8,
    r#match: (u8, u16),
}

#[test]
fn wrapper_alias_does_not_leak_into_the_module() {
    assert_eq!(_brelk::MARKER, 7);
}

#[test]
fn derived_items_stay_usable() {
    #[derive(Serialize, Deserialize)]
    struct Local<'a, T: Copy>(&'a str, T);
    let local = Local("five", 5u8);
    assert_eq!((local.0, local.1), ("five", 5));
    let raw = r#Raw {
        r#type: 1,
        r#match: (2, 3),
    };
    assert_eq!((raw.r#type, raw.r#match), (1, (2, 3)));
    assert!(matches!(DeprecatedVariant::New, DeprecatedVariant::New));
}
