//! `brelk-expand FILE...`: prints what `#[derive(Serialize)]` and
//! `#[derive(Deserialize)]` generate for the items of each file (see the
//! library's documentation, or `brelk-expand --help`).

fn main() {
    std::process::exit(brelk_expand::run(std::env::args_os()));
}
