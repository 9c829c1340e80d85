//! `brelk-expand` as a library: [`run`] expands the brelk derives of Rust
//! source files and prints the generated code, exactly as the `brelk-expand`
//! binary does.
//!
//! ```text
//! brelk-expand [--derive Serialize|Deserialize]... [--all] FILE...
//! ```
//!
//! Expansions go to stdout; errors go to stderr as
//! `FILE:LINE:COL-ENDLINE:ENDCOL: error: MESSAGE`, at the positions the
//! compiler reports them. The exit status is 0 without errors, 1 when a
//! derive reported errors, and 2 for bad usage or a file that cannot be
//! read or is not valid UTF-8.
//!
//! The tool is the derive core's own C++ (`brelk_derive/cpp/tools/`),
//! compiled by this crate's build script with the same machinery as
//! `brelk_derive`, so no CMake is needed.

#![deny(missing_docs)]

use std::ffi::{CString, OsString};
use std::os::raw::{c_char, c_int};

extern "C" {
    fn brelk_expand_main(argc: c_int, argv: *const *const c_char) -> c_int;
}

/// Runs the tool with `args` (the program name first, as in
/// [`std::env::args_os`]) and returns its exit status. An argument holding
/// a NUL byte cannot be passed on and is reported as such (status 2).
pub fn run<I>(args: I) -> i32
where
    I: IntoIterator<Item = OsString>,
{
    let mut owned = Vec::new();
    for arg in args {
        match CString::new(bytes(arg)) {
            Ok(c) => owned.push(c),
            Err(_) => {
                eprintln!("brelk-expand: an argument contains a NUL byte");
                return 2;
            }
        }
    }
    if owned.is_empty() {
        owned.push(CString::new("brelk-expand").unwrap());
    }
    let argv: Vec<*const c_char> = owned.iter().map(|c| c.as_ptr()).collect();
    let argc = c_int::try_from(argv.len()).unwrap_or(c_int::MAX);
    // SAFETY: `argv` holds `argc` pointers to NUL-terminated strings that
    // outlive the call; the tool only reads them.
    unsafe { brelk_expand_main(argc, argv.as_ptr()) }
}

#[cfg(unix)]
fn bytes(arg: OsString) -> Vec<u8> {
    use std::os::unix::ffi::OsStringExt;
    arg.into_vec()
}

#[cfg(not(unix))]
fn bytes(arg: OsString) -> Vec<u8> {
    arg.to_string_lossy().into_owned().into_bytes()
}
