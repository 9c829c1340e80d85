use std::hint::black_box;
use std::time::Instant;
fn main() {
    let a: Vec<String> = std::env::args().collect();
    let text = std::fs::read_to_string(&a[1]).unwrap();
    let mode = a[2].as_str();
    let n: usize = a[3].parse().unwrap();
    let v: brelk_json::Value = brelk_json::from_str(&text).unwrap();
    let mut best = f64::MAX;
    for _ in 0..n {
        let t = Instant::now();
        match mode {
            "parse" => { black_box(brelk_json::from_str::<brelk_json::Value>(&text).unwrap()); }
            _ => { black_box(brelk_json::to_string(&v).unwrap()); }
        }
        best = best.min(t.elapsed().as_secs_f64());
    }
    println!("{} {}: {:.1} MB/s", a[1], mode, text.len() as f64 / best / 1e6);
}
