//! Helpers shared by the integration tests: locating the workspace and the
//! `brelk-expand` tool, and a small JSON reader for the compiler's
//! diagnostics.

pub mod json;

use std::path::PathBuf;

/// The workspace root (the parent of this crate).
pub fn workspace_root() -> PathBuf {
    let here = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    here.parent().map(PathBuf::from).unwrap_or(here)
}

/// The `brelk-expand` binary: `BRELK_EXPAND` if set, else the CMake build
/// that `scripts/test-all` makes. `None` when neither exists.
pub fn brelk_expand() -> Option<PathBuf> {
    if let Some(p) = std::env::var_os("BRELK_EXPAND") {
        let p = PathBuf::from(p);
        return p.is_file().then_some(p);
    }
    let p = workspace_root()
        .join("target")
        .join("cmake")
        .join("brelk-expand");
    p.is_file().then_some(p)
}

/// Messages a syntactically valid item without `#[brelk]` attributes can
/// still get from the derives. The corpus run accepts these and nothing
/// else: any other error means the parser or the front end rejected valid
/// Rust.
pub const VALID_ITEM_MESSAGES: &[&str] = &[
    "Brelk does not support derive for unions",
    "Brelk does not support const generics yet",
    // A struct whose last field is unsized (`data: [u8]`) can serialize but
    // never deserialize.
    "cannot deserialize a dynamically sized struct",
    // `'de` is the lifetime the generated impl introduces itself.
    "cannot deserialize when there is a lifetime parameter called 'de",
];
