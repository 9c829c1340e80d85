//! A long stream read from an I/O source is read in memory bounded by its
//! largest value: an allocator that tracks the bytes in use shows the peak
//! staying small while tens of megabytes go through.

use std::alloc::{GlobalAlloc, Layout, System};
use std::fmt;
use std::io::{self, Read};
use std::sync::atomic::{AtomicUsize, Ordering};

use brelk::de::{Deserializer as _, IgnoredAny, SeqAccess, Visitor};
use brelk_json::{Deserializer, Value};

struct Tracking;

static IN_USE: AtomicUsize = AtomicUsize::new(0);
static PEAK: AtomicUsize = AtomicUsize::new(0);

unsafe impl GlobalAlloc for Tracking {
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        let p = System.alloc(layout);
        if !p.is_null() {
            let now = IN_USE.fetch_add(layout.size(), Ordering::Relaxed) + layout.size();
            PEAK.fetch_max(now, Ordering::Relaxed);
        }
        p
    }

    unsafe fn dealloc(&self, p: *mut u8, layout: Layout) {
        System.dealloc(p, layout);
        IN_USE.fetch_sub(layout.size(), Ordering::Relaxed);
    }
}

#[global_allocator]
static ALLOCATOR: Tracking = Tracking;

/// Generates `count` JSON lines (a record each) without storing them,
/// optionally as the elements of one array.
struct Lines {
    count: usize,
    done: usize,
    array: bool,
    pending: Vec<u8>,
    at: usize,
    produced: usize,
}

impl Lines {
    fn new(count: usize, array: bool) -> Self {
        let pending = if array { b"[".to_vec() } else { Vec::new() };
        Lines {
            count,
            done: 0,
            array,
            pending,
            at: 0,
            produced: 0,
        }
    }
}

impl Read for Lines {
    fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
        if self.at == self.pending.len() {
            self.pending.clear();
            self.at = 0;
            if self.done == self.count {
                if self.array {
                    self.array = false;
                    self.pending.extend_from_slice(b"]\n");
                } else {
                    return Ok(0);
                }
            } else {
                let n = self.done;
                self.done += 1;
                let sep = if self.array && n + 1 < self.count {
                    ","
                } else {
                    ""
                };
                let line = format!(
                    "{{\"id\": {n}, \"name\": \"record number {n}\", \"tags\": [\"a\", \"b\\u00e9\"], \"score\": {n}.25, \"ok\": true}}{sep}\n"
                );
                self.pending.extend_from_slice(line.as_bytes());
            }
        }
        let n = buf.len().min(self.pending.len() - self.at);
        buf[..n].copy_from_slice(&self.pending[self.at..self.at + n]);
        self.at += n;
        self.produced += n;
        Ok(n)
    }
}

const RECORDS: usize = 250_000;

// Both cases run in one test so that the peaks do not mix.
#[test]
fn long_streams_are_read_in_bounded_memory() {
    // A JSON-lines stream of about 25 MB, each line read into a `Value`.
    let base = IN_USE.load(Ordering::Relaxed);
    PEAK.store(base, Ordering::Relaxed);
    let mut lines = Lines::new(RECORDS, false);
    let mut sum = 0u64;
    let mut count = 0;
    for value in Deserializer::from_reader(&mut lines).into_iter::<Value>() {
        let value = value.unwrap();
        sum += value["id"].as_u64().unwrap();
        count += 1;
    }
    assert_eq!(count, RECORDS);
    assert_eq!(sum, (RECORDS * (RECORDS - 1) / 2) as u64);
    assert!(lines.produced > 20 << 20, "only {} bytes", lines.produced);
    let peak = PEAK.load(Ordering::Relaxed) - base;
    assert!(
        peak < 512 << 10,
        "peak {} bytes for a stream of {}",
        peak,
        lines.produced
    );

    // The same records as the elements of one top-level array, counted by
    // a visitor that keeps none of them.
    struct Count;
    impl<'de> Visitor<'de> for Count {
        type Value = usize;
        fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("an array")
        }
        fn visit_seq<A: SeqAccess<'de>>(self, mut seq: A) -> Result<usize, A::Error> {
            let mut n = 0;
            while seq.next_element::<IgnoredAny>()?.is_some() {
                n += 1;
            }
            Ok(n)
        }
    }
    let base = IN_USE.load(Ordering::Relaxed);
    PEAK.store(base, Ordering::Relaxed);
    let mut lines = Lines::new(RECORDS, true);
    let mut de = Deserializer::from_reader(&mut lines);
    let n = (&mut de).deserialize_seq(Count).unwrap();
    de.end().unwrap();
    assert_eq!(n, RECORDS);
    let peak = PEAK.load(Ordering::Relaxed) - base;
    assert!(
        peak < 512 << 10,
        "peak {} bytes for an array of {}",
        peak,
        lines.produced
    );
}
