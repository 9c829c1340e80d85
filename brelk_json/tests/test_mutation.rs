//! Deterministic mutation testing of the reader and writer: the seeds in
//! `fuzz/corpus/` (the libFuzzer target's corpus) and a fixed number of
//! inputs mutated from them by a seeded generator, each put through every
//! property of `fuzz/src/props.rs` (the fuzz target's own checks): no
//! panic, exactly the valid JSON accepted, parse → write → parse equal, and
//! typed reads (untagged, flattened, internally tagged) agreeing with
//! `Value` reads.

#[path = "../fuzz/src/props.rs"]
mod props;

use std::panic::{self, AssertUnwindSafe};
use std::path::PathBuf;

/// Mutated inputs per run: a few seconds in a debug build.
const ITERATIONS: usize = 40_000;

fn seeds() -> Vec<(String, Vec<u8>)> {
    let dir = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("fuzz/corpus");
    let mut seeds: Vec<_> = std::fs::read_dir(&dir)
        .unwrap_or_else(|e| panic!("{}: {e}", dir.display()))
        .map(|entry| {
            let path = entry.unwrap().path();
            let name = path.file_name().unwrap().to_string_lossy().into_owned();
            (name, std::fs::read(&path).unwrap())
        })
        .collect();
    seeds.sort();
    assert!(
        seeds.len() >= 10,
        "seed corpus missing in {}",
        dir.display()
    );
    seeds
}

// SplitMix64: small, fast, and the same sequence everywhere.
struct Rng(u64);

impl Rng {
    fn next(&mut self) -> u64 {
        self.0 = self.0.wrapping_add(0x9E37_79B9_7F4A_7C15);
        let mut z = self.0;
        z = (z ^ (z >> 30)).wrapping_mul(0xBF58_476D_1CE4_E5B9);
        z = (z ^ (z >> 27)).wrapping_mul(0x94D0_49BB_1331_11EB);
        z ^ (z >> 31)
    }

    fn below(&mut self, n: usize) -> usize {
        (self.next() % n as u64) as usize
    }
}

// Bytes and tokens that move JSON between valid and invalid.
const BYTES: &[u8] =
    b"{}[]:,\"\\0123456789-+.eE tfnul\t\n\r\x00\x1f\x7f\x80\xbf\xc3\xa9\xed\xf0\xff";
const TOKENS: &[&str] = &[
    "null",
    "true",
    "false",
    "-0",
    "0.0",
    "1e400",
    "-1e-400",
    "1E+2",
    "18446744073709551616",
    "-9223372036854775809",
    "340282366920938463463374607431768211456",
    "\\ud800",
    "\\udc00",
    "\\ud83d\\ude00",
    "\\u0000",
    "\\/",
    "[",
    "]",
    "{",
    "}",
    "{}",
    "[]",
    "\"k\":",
    "\"id\":1,",
    "\"type\":\"circle\",",
    "\"type\":\"label\",\"text\":\"t\"",
    ",",
    "\"\"",
    "\u{feff}",
];

fn mutate(rng: &mut Rng, seeds: &[(String, Vec<u8>)], input: &mut Vec<u8>) {
    // Mostly one or two edits, so that a good share stays valid.
    let edits = [1, 1, 1, 2, 2, 3, 4][rng.below(7)];
    for _ in 0..edits {
        let len = input.len();
        let at = rng.below(len + 1);
        match rng.below(8) {
            0 if len > 0 => {
                let i = rng.below(len);
                input[i] ^= 1 << rng.below(8);
            }
            1 if len > 0 => {
                let i = rng.below(len);
                input[i] = BYTES[rng.below(BYTES.len())];
            }
            2 => input.insert(at, BYTES[rng.below(BYTES.len())]),
            3 if at < len => {
                let end = (at + 1 + rng.below(8)).min(len);
                input.drain(at..end);
            }
            4 if len > 0 => {
                // A slice of the input again, somewhere else.
                let from = rng.below(len);
                let to = (from + 1 + rng.below(32)).min(len);
                let piece = input[from..to].to_vec();
                let at = rng.below(input.len() + 1);
                input.splice(at..at, piece);
            }
            5 => {
                // A slice of another seed.
                let other = &seeds[rng.below(seeds.len())].1;
                if !other.is_empty() {
                    let from = rng.below(other.len());
                    let to = (from + 1 + rng.below(64)).min(other.len());
                    input.splice(at..at, other[from..to].iter().copied());
                }
            }
            6 => input.truncate(at),
            _ => {
                let token = TOKENS[rng.below(TOKENS.len())].as_bytes();
                input.splice(at..at, token.iter().copied());
            }
        }
    }
}

fn check_or_report(what: &str, input: &[u8]) {
    if let Err(cause) = panic::catch_unwind(AssertUnwindSafe(|| props::check(input))) {
        let message = cause
            .downcast_ref::<String>()
            .cloned()
            .or_else(|| cause.downcast_ref::<&str>().map(|s| s.to_string()))
            .unwrap_or_default();
        panic!(
            "{what}: {message}\ninput ({} bytes): {:?}",
            input.len(),
            String::from_utf8_lossy(input)
        );
    }
}

#[test]
fn seeds_hold_every_property() {
    for (name, bytes) in seeds() {
        check_or_report(&name, &bytes);
        assert!(
            props::recognize(&bytes).is_ok(),
            "seed {name} is not valid JSON"
        );
        // The record seeds must exercise the typed reader, not its errors.
        if name.starts_with("doc_") || name == "bom.json" {
            if let Err(e) = brelk_json::from_slice::<props::Doc>(&bytes) {
                panic!("seed {name} does not read as a Doc: {e}");
            }
        }
    }
}

#[test]
fn mutated_seeds_hold_every_property() {
    let seeds = seeds();
    let mut rng = Rng(0x5EED_0229);
    let (mut valid, mut docs) = (0, 0);
    for i in 0..ITERATIONS {
        let mut input = seeds[rng.below(seeds.len())].1.clone();
        mutate(&mut rng, &seeds, &mut input);
        check_or_report(&format!("mutation {i}"), &input);
        if props::recognize(&input).is_ok() {
            valid += 1;
            docs += brelk_json::from_slice::<props::Doc>(&input).is_ok() as usize;
        }
    }
    // Both sides of every property were exercised.
    assert!(
        valid > ITERATIONS / 20 && valid < ITERATIONS * 9 / 10,
        "{valid} of {ITERATIONS} mutated inputs were valid"
    );
    assert!(
        docs > ITERATIONS / 50,
        "only {docs} mutated inputs read as a Doc"
    );
}
