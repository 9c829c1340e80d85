//! Compiles the derive core and the command line tool's C++ (`tools/`) with
//! the same machinery that builds `brelk_derive`, and links them in.

use std::path::Path;

#[path = "../brelk_derive/build.rs"]
#[allow(dead_code)] // its `main` is brelk_derive's
mod core_build;

fn main() {
    println!("cargo:rerun-if-changed=../brelk_derive/build.rs");
    let here = std::env::var("CARGO_MANIFEST_DIR").unwrap_or_default();
    let cpp = Path::new(&here).join("..").join("brelk_derive").join("cpp");
    if let Err(message) = core_build::build(&cpp, true) {
        eprintln!("error: {message}");
        std::process::exit(1);
    }
}
