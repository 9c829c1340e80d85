//! Values nested far deeper than the parser allows: every operation that
//! walks the tree works without recursion (each test runs on a thread with
//! a 2 MB stack, an ordinary size), and the conversions stop at the
//! recursion limit with an error instead of overflowing the stack.

use std::collections::hash_map::DefaultHasher;
use std::hash::{Hash, Hasher};

use brelk::{Deserialize, Serialize};
use brelk_json::{from_value, to_string, to_value, Map, Value};

const DEEP: usize = 100_000;

fn on_small_stack<F: FnOnce() + Send + 'static>(f: F) {
    std::thread::Builder::new()
        .stack_size(2 << 20)
        .spawn(f)
        .unwrap()
        .join()
        .unwrap();
}

// `{"k": [{"k": [ ... null ... ]}]}`: objects and arrays alternating,
// `levels` containers in all.
fn nested(levels: usize) -> Value {
    let mut v = Value::Null;
    for i in 0..levels {
        v = if i % 2 == 0 {
            Value::Array(vec![v])
        } else {
            let mut m = Map::new();
            m.insert("k".to_string(), v);
            Value::Object(m)
        };
    }
    v
}

fn objects(levels: usize) -> Value {
    let mut v = Value::from(1);
    for _ in 0..levels {
        let mut m = Map::new();
        m.insert("k".to_string(), v);
        v = Value::Object(m);
    }
    v
}

fn hash_of(v: &Value) -> u64 {
    let mut h = DefaultHasher::new();
    v.hash(&mut h);
    h.finish()
}

#[test]
fn drop_clone_compare_hash_at_any_depth() {
    on_small_stack(|| {
        for v in [nested(DEEP), objects(DEEP)] {
            let copy = v.clone();
            assert!(copy == v);
            assert_eq!(hash_of(&copy), hash_of(&v));
            let mut other = v.clone();
            // Change the innermost value: no longer equal.
            let mut target = &mut other;
            loop {
                target = match target {
                    Value::Array(a) => &mut a[0],
                    Value::Object(m) => m.get_mut("k").unwrap(),
                    _ => break,
                };
            }
            *target = Value::from("changed");
            assert!(other != v);
            drop(other);
            drop(copy);
            drop(v);
        }
    });
}

#[test]
fn an_object_holding_a_deep_run_of_arrays_drops() {
    on_small_stack(|| {
        let mut v = Value::Null;
        for _ in 0..1_000_000 {
            v = Value::Array(vec![v]);
        }
        let mut m = Map::new();
        m.insert("deep".to_string(), v);
        let outer = Value::Array(vec![Value::Object(m)]);
        assert_eq!(outer.clone(), outer);
        drop(outer);
    });
}

#[test]
fn debug_and_display_print_any_depth() {
    on_small_stack(|| {
        let v = nested(DEEP);
        let text = v.to_string();
        assert_eq!(
            text.len(),
            (DEEP / 2) * ("[".len() + r#"{"k":"#.len() + "]}".len()) + 4
        );
        assert!(text.starts_with(r#"{"k":[{"k":["#), "{}", &text[..20]);
        assert!(text.contains(r#"{"k":[null]}]}"#) && text.ends_with("]}]}"));
        let debug = format!("{:?}", v);
        assert!(debug.starts_with(r#"Object {"k": Array [Object {"k": "#));
        assert!(debug.contains(r#"{"k": Array [Null]}]}"#) && debug.ends_with("]}]}"));
        // Indented output of a value deeper than the writer's limit: one
        // line per opening and per closing, and one for the `null`.
        let pretty = format!("{:#}", nested(300));
        assert_eq!(pretty.lines().count(), 2 * 300 + 1);
        assert!(pretty.ends_with("\n  ]\n}"));
        let read: Value = brelk_json::from_str(&format!("{:#}", nested(100))).unwrap();
        assert_eq!(read, nested(100));
        assert_eq!(
            format!("{:#?}", nested(3)),
            "Array [\n    Object {\n        \"k\": Array [\n            Null,\n        ],\n    },\n]"
        );
    });
}

#[test]
fn writing_and_converting_stop_at_the_recursion_limit() {
    on_small_stack(|| {
        for v in [nested(DEEP), objects(DEEP), nested(129)] {
            for err in [
                to_string(&v).unwrap_err(),
                brelk_json::to_string_pretty(&v).unwrap_err(),
                to_value(&v).unwrap_err(),
                from_value::<Value>(v.clone()).unwrap_err(),
                from_value::<Tree>(v.clone()).unwrap_err(),
            ] {
                assert_eq!(err.to_string(), "recursion limit exceeded");
            }
        }
        // Exactly the limit is fine, for every path.
        let v = nested(128);
        let text = to_string(&v).unwrap();
        assert_eq!(to_value(&v).unwrap(), v);
        assert_eq!(from_value::<Value>(v.clone()).unwrap(), v);
        assert_eq!(brelk_json::from_str::<Value>(&text).unwrap(), v);
    });
}

// A derived recursive type: to_value of a deep one stops at the limit.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
#[brelk(untagged)]
enum Tree {
    Leaf(Option<u8>),
    List(Vec<Tree>),
    Node { k: Box<Tree> },
}

#[derive(Serialize)]
struct Chain {
    next: Option<Box<Chain>>,
}

#[test]
fn deep_typed_values_stop_at_the_limit() {
    on_small_stack(|| {
        let mut chain = Chain { next: None };
        for _ in 0..1000 {
            chain = Chain {
                next: Some(Box::new(chain)),
            };
        }
        assert_eq!(
            to_value(&chain).unwrap_err().to_string(),
            "recursion limit exceeded"
        );
        // A value built 129 deep (by hand: `to_value` cannot make one)
        // still prints.
        let v = nested(129);
        assert_eq!(v.to_string().matches('[').count(), 65);
        let mut tree = Tree::Leaf(None);
        for _ in 0..64 {
            tree = Tree::List(vec![Tree::Node { k: Box::new(tree) }]);
        }
        let v = to_value(&tree).unwrap();
        let expected = format!("{}null{}", r#"[{"k":"#.repeat(64), "}]".repeat(64));
        assert_eq!(v.to_string(), expected);
        assert_eq!(from_value::<Tree>(v).unwrap(), tree);
        std::mem::forget(chain);
    });
}
