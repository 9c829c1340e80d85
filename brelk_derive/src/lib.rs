//! Derive macros for brelk's `Serialize` and `Deserialize` traits.
//!
//! Use the macros through the `brelk` crate with its `derive` feature:
//!
//! ```
//! use brelk::{Deserialize, Serialize};
//!
//! #[derive(Serialize, Deserialize, Debug, PartialEq)]
//! struct Point {
//!     x: i32,
//!     y: i32,
//! }
//!
//! let json = brelk_json::to_string(&Point { x: 1, y: -2 }).unwrap();
//! assert_eq!(json, r#"{"x":1,"y":-2}"#);
//! let back: Point = brelk_json::from_str(&json).unwrap();
//! assert_eq!(back, Point { x: 1, y: -2 });
//! ```
//!
//! # How it works
//!
//! This crate is a thin bridge: the item's tokens are flattened into records,
//! handed to the code generator (a C++ library compiled by `build.rs`), and
//! the records it returns are rebuilt into a token stream. The Rust side of
//! the bridge is its own crate, `brelk_derive_bridge` (an implementation
//! detail, published beside this one), so that it compiles while the build
//! script compiles the C++ instead of after it. Spans never leave
//! Rust; the generator refers to them by their index in a table built during
//! the walk over the input (index 0 is the call site). The generator has
//! already checked every output token, and it sends runs of tokens that
//! carry the call site (most of the output) as source text, which the
//! compiler parses in one call each; only the tokens with a span from the
//! input, the few that text cannot express, and runs so short that parsing
//! them would cost more than building their tokens are built one by one.
//!
//! # Compile time
//!
//! Cargo builds proc macros without optimisation in the `dev` profile, and
//! a dependency cannot change that for you. The bridge is written to be
//! cheap unoptimised (plain loops, a few calls per token, most of the output
//! parsed by the compiler from text); to optimise it in your own workspace
//! anyway, add to your workspace's `Cargo.toml` (the bridge's code is in
//! `brelk_derive_bridge`; this crate only holds the entry points):
//!
//! ```toml
//! [profile.dev.package.brelk_derive_bridge]
//! opt-level = 3
//! ```
//!
//! It buys little: in `bench/expansion/run.sh` (200 typical items, 400
//! derives, side by side, five rounds) the compiler's expansion pass took
//! 1,215 µs per derive without it and 1,135 µs with it (within the noise;
//! counted by callgrind, the setting saves about 9% of the instructions a
//! derive costs beyond handing its output over as text).
//!
//! What costs more is the C++ generator, whose optimisation level `build.rs`
//! chooses in every profile. The `BRELK_CXX_OPT` environment variable
//! (`0`-`3`, `s`, `z`) overrides it when the crate is built, e.g. from the
//! workspace's `.cargo/config.toml`:
//!
//! ```toml
//! [env]
//! BRELK_CXX_OPT = "2"
//! ```
//!
//! In the same run, a core built at `-O2` took the expansion pass to
//! 1,000 µs per derive (by callgrind, a third fewer instructions beyond the
//! text floor), for a longer cold build of this crate.

#![deny(missing_docs)]

extern crate proc_macro;

use brelk_derive_bridge::{BridgeOutput, Core};
use proc_macro::TokenStream;

// Defined by the C++ core (`cpp/bridge/bridge.h`) that build.rs links into
// this crate. They are named here, not in the bridge crate, so that the
// linker takes them from the core's archive (where build.rs makes one,
// listed before the bridge's rlib) whatever linker it is.
extern "C" {
    fn brelk_bridge_derive(
        kind: u32,
        format: u32,
        data: *const u8,
        len: usize,
        out: *mut BridgeOutput,
    );
    fn brelk_bridge_free(data: *mut u8, len: usize);
}

const CORE: Core = Core {
    derive: brelk_bridge_derive,
    free: brelk_bridge_free,
};

/// Derives `brelk::Serialize`.
#[proc_macro_derive(Serialize, attributes(brelk))]
pub fn derive_serialize(input: TokenStream) -> TokenStream {
    // SAFETY: `CORE` is the C++ core's pair of functions.
    unsafe { brelk_derive_bridge::derive_serialize(CORE, input) }
}

/// Derives `brelk::Deserialize`.
#[proc_macro_derive(Deserialize, attributes(brelk))]
pub fn derive_deserialize(input: TokenStream) -> TokenStream {
    // SAFETY: as above.
    unsafe { brelk_derive_bridge::derive_deserialize(CORE, input) }
}
