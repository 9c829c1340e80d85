//! `brelk-expand` as a binary of this package: cargo builds it for the
//! integration tests and hands them its path (`CARGO_BIN_EXE_*`), so the ui
//! fixtures and the corpus always run through the tool. It is the same code
//! as the `brelk-expand` crate's binary.

fn main() {
    std::process::exit(brelk_expand::run(std::env::args_os()));
}
