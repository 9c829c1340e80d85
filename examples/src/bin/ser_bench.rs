//! Benchmark: a derived `Serialize` against a hand-written impl that makes
//! the same calls, both written as JSON into a reused buffer. Prints the
//! best-of-N time per value for each and their ratio (1.00 means the
//! derive costs nothing over writing the impl by hand).
//!
//!     cargo run --release -p brelk_examples --bin ser_bench [ROUNDS] [ITERATIONS]

use std::hint::black_box;
use std::time::Instant;

use brelk::ser::SerializeStruct;
use brelk::{Serialize, Serializer};

#[derive(Serialize)]
struct Item {
    sku: String,
    qty: u32,
    price: f64,
}

#[derive(Serialize)]
struct Order {
    id: u64,
    customer: String,
    items: Vec<Item>,
    #[brelk(skip_serializing_if = "Option::is_none")]
    note: Option<String>,
    paid: bool,
}

struct HandItem {
    sku: String,
    qty: u32,
    price: f64,
}

struct HandOrder {
    id: u64,
    customer: String,
    items: Vec<HandItem>,
    note: Option<String>,
    paid: bool,
}

impl Serialize for HandItem {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        let mut state = serializer.serialize_struct("Item", 3)?;
        state.serialize_field("sku", &self.sku)?;
        state.serialize_field("qty", &self.qty)?;
        state.serialize_field("price", &self.price)?;
        state.end()
    }
}

impl Serialize for HandOrder {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        let len = 4 + usize::from(self.note.is_some());
        let mut state = serializer.serialize_struct("Order", len)?;
        state.serialize_field("id", &self.id)?;
        state.serialize_field("customer", &self.customer)?;
        state.serialize_field("items", &self.items)?;
        if self.note.is_some() {
            state.serialize_field("note", &self.note)?;
        } else {
            state.skip_field("note")?;
        }
        state.serialize_field("paid", &self.paid)?;
        state.end()
    }
}

fn derived_order(n: u64) -> Order {
    Order {
        id: n,
        customer: format!("customer-{}", n),
        items: (0..4)
            .map(|i| Item {
                sku: format!("SKU-{:04}", i * 7 + n % 13),
                qty: i as u32 + 1,
                price: 9.99 + i as f64,
            })
            .collect(),
        note: if n % 2 < 1 {
            Some("leave at door".to_owned())
        } else {
            None
        },
        paid: n % 3 >= 1,
    }
}

fn hand_order(o: &Order) -> HandOrder {
    HandOrder {
        id: o.id,
        customer: o.customer.clone(),
        items: o
            .items
            .iter()
            .map(|i| HandItem {
                sku: i.sku.clone(),
                qty: i.qty,
                price: i.price,
            })
            .collect(),
        note: o.note.clone(),
        paid: o.paid,
    }
}

/// Best time per value, in nanoseconds, over `rounds` runs of `iterations`.
fn best_of<T: Serialize>(values: &[T], rounds: usize, iterations: usize) -> f64 {
    let mut buf = Vec::with_capacity(4096);
    let mut best = f64::INFINITY;
    for _ in 0..rounds {
        let start = Instant::now();
        for i in 0..iterations {
            buf.clear();
            brelk_json::to_writer(&mut buf, black_box(&values[i % values.len()])).unwrap();
            black_box(&buf);
        }
        let per_value = start.elapsed().as_nanos() as f64 / iterations as f64;
        best = best.min(per_value);
    }
    best
}

fn main() {
    let mut args = std::env::args().skip(1);
    let rounds: usize = args.next().and_then(|a| a.parse().ok()).unwrap_or(15);
    let iterations: usize = args.next().and_then(|a| a.parse().ok()).unwrap_or(200_000);

    let derived: Vec<Order> = (0..64).map(derived_order).collect();
    let hand: Vec<HandOrder> = derived.iter().map(hand_order).collect();
    for (d, h) in derived.iter().zip(&hand) {
        assert_eq!(
            brelk_json::to_string(d).unwrap(),
            brelk_json::to_string(h).unwrap(),
            "the two impls must write the same JSON"
        );
    }

    // Interleave the two so that drift in machine load hits both.
    let mut d_best = f64::INFINITY;
    let mut h_best = f64::INFINITY;
    for _ in 0..3 {
        d_best = d_best.min(best_of(&derived, rounds, iterations));
        h_best = h_best.min(best_of(&hand, rounds, iterations));
    }
    println!("derived      {:8.1} ns/value", d_best);
    println!("hand-written {:8.1} ns/value", h_best);
    println!("ratio derived/hand-written {:.3}", d_best / h_best);
}
