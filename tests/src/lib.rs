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

/// The `brelk-expand` binary to test: `BRELK_EXPAND` if set (for instance
/// a sanitizer build of the CMake CLI), else `built`, the path cargo gives an
/// integration test for this package's `brelk-expand-tests` binary. Panics
/// when the file does not exist, so a run never skips quietly.
pub fn expand_tool(built: &str) -> PathBuf {
    let p = match std::env::var_os("BRELK_EXPAND") {
        Some(p) => PathBuf::from(p),
        None => PathBuf::from(built),
    };
    assert!(p.is_file(), "brelk-expand not found at {}", p.display());
    p
}

/// The `brelk-expand` binary: `BRELK_EXPAND` if set, else this package's
/// `brelk-expand-tests`, which cargo builds next to the test executables'
/// folder for every integration test. Always `Some` (see [`expand_tool`]);
/// the tests that know `CARGO_BIN_EXE_brelk-expand-tests` call that instead.
pub fn brelk_expand() -> Option<PathBuf> {
    let exe = std::env::current_exe().expect("no path for the running test");
    // target/<profile>/deps/TEST -> target/<profile>/brelk-expand-tests
    let dir = exe
        .parent()
        .and_then(|deps| deps.parent())
        .map(PathBuf::from)
        .unwrap_or_default();
    let built = dir.join(format!(
        "brelk-expand-tests{}",
        std::env::consts::EXE_SUFFIX
    ));
    Some(expand_tool(&built.to_string_lossy()))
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
