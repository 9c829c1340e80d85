//! Parses (or writes) one document as a `Value` in a loop, for profiling;
//! prints the best round in MB/s.
//!
//! usage: value_loop FILE parse|write ROUNDS
fn main() {
    let args: Vec<String> = std::env::args().collect();
    let text = std::fs::read_to_string(&args[1]).unwrap();
    let rounds: u32 = args[3].parse().unwrap();
    let value: brelk_json::Value = brelk_json::from_str(&text).unwrap();
    let mut best = f64::MAX;
    for _ in 0..rounds {
        let start = std::time::Instant::now();
        match args[2].as_str() {
            "parse" => drop(std::hint::black_box(
                brelk_json::from_str::<brelk_json::Value>(std::hint::black_box(&text)).unwrap(),
            )),
            _ => drop(std::hint::black_box(brelk_json::to_string(&value).unwrap())),
        }
        best = best.min(start.elapsed().as_secs_f64());
    }
    eprintln!("{:.1} MB/s", text.len() as f64 / 1e6 / best);
}
