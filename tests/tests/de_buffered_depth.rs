//! Buffered reads nested deep cost what they cost flat: an untagged enum,
//! a flattened map of untagged values, `from_value` into an untagged enum
//! and an internally tagged enum read a payload nested 127 deep with about
//! the heap traffic of the same payload at depth 1, and read it right.
//!
//! A nested buffered read once rebuilt its whole subtree, so the bytes
//! allocated grew with depth × size (64 times the flat figure at depth
//! 127). The bytes are counted per thread by the allocator of this test
//! binary, so the tests may run in parallel.

// Generated code must compile without any warning.
#![deny(warnings)]

use std::alloc::{GlobalAlloc, Layout, System};
use std::borrow::Cow;
use std::cell::Cell;
use std::collections::{BTreeMap, HashMap};
use std::fmt::Write as _;

use brelk::Deserialize;
use brelk_json::Value;

struct Counting;

thread_local! {
    static ALLOCATED: Cell<usize> = const { Cell::new(0) };
}

fn count(bytes: usize) {
    // `try_with`: the thread's counter may already be gone while it exits.
    let _ = ALLOCATED.try_with(|a| a.set(a.get() + bytes));
}

unsafe impl GlobalAlloc for Counting {
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        count(layout.size());
        System.alloc(layout)
    }
    unsafe fn dealloc(&self, p: *mut u8, layout: Layout) {
        System.dealloc(p, layout)
    }
    unsafe fn realloc(&self, p: *mut u8, layout: Layout, new: usize) -> *mut u8 {
        count(new.saturating_sub(layout.size()));
        System.realloc(p, layout, new)
    }
}

#[global_allocator]
static ALLOC: Counting = Counting;

/// Bytes allocated on this thread while `f` runs, and its result.
fn allocated<T>(f: impl FnOnce() -> T) -> (usize, T) {
    let before = ALLOCATED.with(Cell::get);
    let out = f();
    (ALLOCATED.with(Cell::get) - before, out)
}

const DEEP: usize = 127;
const NUMBERS: u64 = 3000;

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(untagged)]
enum U {
    N(u64),
    List(Vec<U>),
    Map(HashMap<String, U>),
}

#[derive(Deserialize, Debug, PartialEq)]
struct F {
    #[brelk(flatten)]
    rest: HashMap<String, V>,
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(untagged)]
enum V {
    N(u64),
    F(F),
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(tag = "t")]
enum T {
    L { c: Box<T> },
    A { items: Vec<u64> },
}

fn numbers() -> String {
    let mut s = String::new();
    for i in 0..NUMBERS {
        if i > 0 {
            s.push(',');
        }
        write!(s, "{}", i * 7919).unwrap();
    }
    s
}

fn nested_array(depth: usize) -> String {
    format!(
        "{}[{}]{}",
        "[".repeat(depth - 1),
        numbers(),
        "]".repeat(depth - 1)
    )
}

fn nested_flatten(depth: usize) -> String {
    let mut entries = String::new();
    for i in 0..NUMBERS {
        if i > 0 {
            entries.push(',');
        }
        write!(entries, "\"n{}\":{}", i, i * 7919).unwrap();
    }
    format!(
        "{}{{{}}}{}",
        "{\"k\":".repeat(depth - 1),
        entries,
        "}".repeat(depth - 1)
    )
}

fn nested_tagged(depth: usize) -> String {
    format!(
        "{}{{\"t\":\"A\",\"items\":[{}]}}{}",
        "{\"t\":\"L\",\"c\":".repeat(depth - 1),
        numbers(),
        "}".repeat(depth - 1)
    )
}

fn expected_numbers() -> Vec<u64> {
    (0..NUMBERS).map(|i| i * 7919).collect()
}

// The innermost value of each shape, with the number of levels above it.
fn unwrap_u(mut u: &U) -> (usize, &U) {
    let mut levels = 0;
    while let U::List(items) = u {
        if items.len() != 1 {
            break;
        }
        u = &items[0];
        levels += 1;
    }
    (levels, u)
}

fn flat_numbers(u: &U) -> Vec<u64> {
    match u {
        U::List(items) => items
            .iter()
            .map(|n| match n {
                U::N(n) => *n,
                other => panic!("not a number: {other:?}"),
            })
            .collect(),
        other => panic!("not the payload: {other:?}"),
    }
}

fn check_u(depth: usize, u: &U) {
    let (levels, inner) = unwrap_u(u);
    assert_eq!(levels, depth - 1);
    assert_eq!(flat_numbers(inner), expected_numbers());
}

fn check_f(depth: usize, mut f: &F) {
    for _ in 1..depth {
        assert_eq!(f.rest.len(), 1);
        f = match &f.rest["k"] {
            V::F(inner) => inner,
            other => panic!("not a level: {other:?}"),
        };
    }
    assert_eq!(f.rest.len(), NUMBERS as usize);
    for i in 0..NUMBERS {
        assert_eq!(f.rest[&format!("n{i}")], V::N(i * 7919));
    }
}

fn check_t(depth: usize, mut t: &T) {
    for _ in 1..depth {
        t = match t {
            T::L { c } => c,
            other => panic!("not a level: {other:?}"),
        };
    }
    assert_eq!(
        t,
        &T::A {
            items: expected_numbers()
        }
    );
}

// Reads the shallow and the deep document; both must be right, and the
// deep read may allocate at most 1.5 times the shallow one.
fn compare(path: &str, read: impl Fn(usize) -> usize) {
    let flat = read(1);
    let deep = read(DEEP);
    assert!(
        deep * 2 <= flat * 3,
        "{path}: {deep} bytes allocated at depth {DEEP}, {flat} at depth 1"
    );
}

#[test]
fn untagged_enum_nested_deep() {
    compare("untagged", |depth| {
        let text = nested_array(depth);
        let (bytes, u) = allocated(|| brelk_json::from_str::<U>(&text).unwrap());
        check_u(depth, &u);
        bytes
    });
}

#[test]
fn flattened_untagged_values_nested_deep() {
    compare("flatten", |depth| {
        let text = nested_flatten(depth);
        let (bytes, f) = allocated(|| brelk_json::from_str::<F>(&text).unwrap());
        check_f(depth, &f);
        bytes
    });
}

#[test]
fn from_value_into_untagged_enum_nested_deep() {
    compare("from_value", |depth| {
        let value: Value = brelk_json::from_str(&nested_array(depth)).unwrap();
        let (bytes, u) = allocated(|| brelk_json::from_value::<U>(value).unwrap());
        check_u(depth, &u);
        bytes
    });
}

#[test]
fn internally_tagged_enum_nested_deep() {
    compare("tagged", |depth| {
        let text = nested_tagged(depth);
        let (bytes, t) = allocated(|| brelk_json::from_str::<T>(&text).unwrap());
        check_t(depth, &t);
        bytes
    });
}

/// Nested untagged reads over shared buffers keep what each variant
/// needs: borrowed strings stay borrowed, owned ones arrive intact, and a
/// failed attempt deep inside leaves the buffer whole for the next variant.
#[derive(Deserialize, Debug, PartialEq)]
#[brelk(untagged)]
enum Doc<'a> {
    Pair(#[brelk(borrow)] Cow<'a, str>, Box<Doc<'a>>),
    Tagged(Tag),
    Words(BTreeMap<String, Doc<'a>>),
    Last(#[brelk(borrow)] Cow<'a, str>),
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(tag = "kind")]
enum Tag {
    Leaf { n: u8 },
}

#[test]
fn nested_buffered_reads_keep_borrows_and_retry_on_the_whole_buffer() {
    let text = r#"["a", ["b\n", {"x": {"kind": "Leaf", "n": 7}, "y": {"kind": "Leaf", "n": "7"}, "z": "plain"}]]"#;
    let doc: Doc = brelk_json::from_str(text).unwrap();
    let Doc::Pair(a, rest) = &doc else {
        panic!("{doc:?}")
    };
    assert!(matches!(a, Cow::Borrowed("a")), "{a:?}");
    let Doc::Pair(b, words) = &**rest else {
        panic!("{rest:?}")
    };
    // Escaped, so owned.
    assert_eq!(b, "b\n");
    let Doc::Words(words) = &**words else {
        panic!("{words:?}")
    };
    assert_eq!(words["x"], Doc::Tagged(Tag::Leaf { n: 7 }));
    // `n` is not a number, so `Tagged` fails inside and `Words` reads the
    // same map again.
    let Doc::Words(y) = &words["y"] else {
        panic!("{:?}", words["y"])
    };
    assert_eq!(y.len(), 2);
    assert!(matches!(y["kind"], Doc::Last(Cow::Borrowed("Leaf"))));
    assert!(matches!(y["n"], Doc::Last(Cow::Borrowed("7"))));
    assert!(matches!(words["z"], Doc::Last(Cow::Borrowed("plain"))));
}
