//! The encoder of the toml-test protocol: tagged JSON on stdin, TOML on
//! stdout. Input that is not tagged JSON of a table: a message on stderr
//! and exit status 1.

use std::io::{Read, Write};
use std::process::ExitCode;

#[allow(dead_code)]
mod common {
    pub mod tagged;
}

fn encode(input: &[u8]) -> Result<String, String> {
    let json: brelk_json::Value = brelk_json::from_slice(input).map_err(|e| e.to_string())?;
    let value = common::tagged::from_tagged(&json)?;
    brelk_toml::to_string(&value).map_err(|e| e.to_string())
}

fn main() -> ExitCode {
    let mut input = Vec::new();
    if let Err(e) = std::io::stdin().read_to_end(&mut input) {
        eprintln!("cannot read stdin: {}", e);
        return ExitCode::from(2);
    }
    match encode(&input) {
        Ok(text) => {
            if std::io::stdout().lock().write_all(text.as_bytes()).is_err() {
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
