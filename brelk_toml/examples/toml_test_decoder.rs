//! The decoder of the toml-test protocol: TOML bytes on stdin, the values
//! as tagged JSON on stdout. Invalid TOML: a message on stderr and exit
//! status 1.

use std::io::{Read, Write};
use std::process::ExitCode;

#[allow(dead_code)]
mod common {
    pub mod tagged;
}

fn main() -> ExitCode {
    let mut input = Vec::new();
    if let Err(e) = std::io::stdin().read_to_end(&mut input) {
        eprintln!("cannot read stdin: {}", e);
        return ExitCode::from(2);
    }
    match brelk_toml::from_slice::<brelk_toml::Value>(&input) {
        Ok(value) => {
            let json = common::tagged::to_tagged(&value);
            let text = brelk_json::to_string(&json).expect("tagged JSON is plain JSON");
            let mut out = std::io::stdout().lock();
            if writeln!(out, "{}", text).is_err() {
                return ExitCode::from(2);
            }
            ExitCode::SUCCESS
        }
        Err(e) => {
            eprintln!("{}", e);
            ExitCode::from(1)
        }
    }
}
