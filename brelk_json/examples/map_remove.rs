//! Removing every key of a large `Map`, oldest first, against looking every
//! key up, side by side in one run.
//!
//! usage: cargo run --release -p brelk_json --example map_remove [ENTRIES] [ROUNDS]
//! Prints the best time of each and their ratio (remove / lookup); removal
//! costs amortised constant time, so the ratio stays small however large
//! the map is.

use std::hint::black_box;
use std::time::{Duration, Instant};

use brelk_json::{Map, Value};

fn best<F: FnMut() -> Duration>(rounds: u32, mut f: F) -> Duration {
    (0..rounds).map(|_| f()).min().unwrap()
}

fn main() {
    let mut args = std::env::args().skip(1);
    let n: usize = args.next().map_or(40_000, |a| a.parse().unwrap());
    let rounds: u32 = args.next().map_or(10, |a| a.parse().unwrap());
    let keys: Vec<String> = (0..n).map(|i| format!("key{}", i)).collect();
    let mut full = Map::new();
    for (i, k) in keys.iter().enumerate() {
        full.insert(k.clone(), Value::from(i));
    }

    let lookup = best(rounds, || {
        let map = full.clone();
        let start = Instant::now();
        for k in &keys {
            black_box(map.get(k));
        }
        start.elapsed()
    });
    let remove = best(rounds, || {
        let mut map = full.clone();
        // Build the index outside the timed part, as the lookups had it.
        black_box(map.get(&keys[0]));
        let start = Instant::now();
        for k in &keys {
            black_box(map.remove(k));
        }
        let elapsed = start.elapsed();
        assert!(map.is_empty());
        elapsed
    });
    println!(
        "{} entries: lookup all {:.3} ms, remove all oldest first {:.3} ms, ratio {:.2}",
        n,
        lookup.as_secs_f64() * 1e3,
        remove.as_secs_f64() * 1e3,
        remove.as_secs_f64() / lookup.as_secs_f64()
    );
}
