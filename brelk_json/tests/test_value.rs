//! `Value`, `Map` and `Number`: round trips, order, and the bridges
//! `to_value`/`from_value`.

mod common;

use std::collections::BTreeMap;

use brelk_json::map::INDEX_FROM;
use brelk_json::{from_str, from_value, json, to_string, to_value, Map, Number, Value};
use common::{Meters, Point, Shape};

#[test]
fn documents_round_trip_through_value() {
    let cases = [
        r#"{"z":1,"a":[true,false,null],"m":{"":"","x":-1.5e-7}}"#,
        r#"[18446744073709551615,-9223372036854775808,340282366920938463463374607431768211455]"#,
        r#"[0.1,-0.0,5e-324,1.7976931348623157e308,"\u0001\"\\"]"#,
        r#""just a string""#,
        "[[],{},[[{}]]]",
    ];
    for text in cases {
        let v: Value = from_str(text).unwrap();
        let written = to_string(&v).unwrap();
        let again: Value = from_str(&written).unwrap();
        assert_eq!(again, v, "{}", text);
        assert_eq!(to_string(&again).unwrap(), written);
    }
    // Whitespace and escapes are normalised, values are not.
    let v: Value = from_str(" { \"a\" : [ 1 , \"\\u0041\" ] } ").unwrap();
    assert_eq!(v.to_string(), r#"{"a":[1,"A"]}"#);
}

#[test]
fn objects_keep_insertion_order_and_last_duplicate_wins() {
    let v: Value = from_str(r#"{"z": 1, "a": 2, "m": 3, "a": 4}"#).unwrap();
    let keys: Vec<&str> = v.as_object().unwrap().keys().map(String::as_str).collect();
    assert_eq!(keys, ["z", "a", "m"]);
    assert_eq!(v["a"], Value::from(4));
    assert_eq!(v.to_string(), r#"{"z":1,"a":4,"m":3}"#);
}

#[test]
fn parsed_objects_match_repeated_inserts() {
    // Key sequences with repeats at the start, middle and end, below and
    // above the index size: reading the text must give what inserting the
    // entries one by one gives, in order and values.
    let mut state = 0x9E37_79B9u32;
    for len in [
        0,
        1,
        2,
        5,
        INDEX_FROM - 1,
        INDEX_FROM,
        INDEX_FROM + 1,
        INDEX_FROM * 4,
    ] {
        for alphabet in [3, INDEX_FROM, INDEX_FROM * 8] {
            let mut text = String::from("{");
            let mut expected = Map::new();
            for i in 0..len {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                let key = format!("k{}", state as usize % alphabet);
                if i > 0 {
                    text.push(',');
                }
                text += &format!("\"{}\":{}", key, i);
                expected.insert(key, Value::from(i));
            }
            text.push('}');
            let v: Value = from_str(&text).unwrap();
            let map = v.as_object().unwrap();
            let got: Vec<(&String, &Value)> = map.iter().collect();
            let want: Vec<(&String, &Value)> = expected.iter().collect();
            assert_eq!(got, want, "{}", text);
            for (k, value) in &expected {
                assert_eq!(map.get(k), Some(value), "{} in {}", k, text);
            }
        }
    }
}

#[test]
fn large_parsed_objects_keep_first_places_and_last_values() {
    // Objects read from text get their index in one go; duplicates must
    // still behave as repeated inserts, and the map must stay usable.
    let n = INDEX_FROM * 3;
    let mut text = String::from("{");
    for i in 0..n {
        text += &format!("\"k{}\": {}, ", i, i);
    }
    text += "\"k0\": \"again\", \"k7\": null}";
    let mut v: Value = from_str(&text).unwrap();
    let map = v.as_object_mut().unwrap();
    assert_eq!(map.len(), n);
    let keys: Vec<String> = map.keys().cloned().collect();
    let expected: Vec<String> = (0..n).map(|i| format!("k{}", i)).collect();
    assert_eq!(keys, expected);
    assert_eq!(map.get("k0"), Some(&Value::from("again")));
    assert_eq!(map.get("k7"), Some(&Value::Null));
    assert_eq!(map.get(&format!("k{}", n - 1)), Some(&Value::from(n - 1)));
    assert_eq!(map.get("k"), None);
    assert_eq!(map.insert("new".into(), Value::from(1)), None);
    assert_eq!(
        map.insert("k3".into(), Value::from(30)),
        Some(Value::from(3))
    );
    assert_eq!(map.get("new"), Some(&Value::from(1)));
    assert_eq!(map.len(), n + 1);

    // Many entries that collapse to a few keys: a small map again.
    let text = format!("{{{}\"b\": 2}}", "\"a\": 1, ".repeat(INDEX_FROM * 2));
    let v: Value = from_str(&text).unwrap();
    assert_eq!(v.to_string(), r#"{"a":1,"b":2}"#);
    let mut map = v.as_object().unwrap().clone();
    for i in 0..INDEX_FROM * 2 {
        map.insert(format!("x{}", i), Value::Null);
    }
    assert_eq!(map.get("x3"), Some(&Value::Null));
    assert_eq!(map.get("b"), Some(&Value::from(2)));
}

#[test]
fn large_maps_stay_ordered_and_findable() {
    // Past INDEX_FROM entries lookups go through the hash index.
    let n = INDEX_FROM * 10;
    let mut map = Map::new();
    for i in (0..n).rev() {
        assert_eq!(map.insert(format!("k{}", i), Value::from(i)), None);
    }
    assert_eq!(
        map.insert("k5".into(), Value::from("five")),
        Some(Value::from(5))
    );
    assert_eq!(map.len(), n);
    let keys: Vec<String> = map.keys().cloned().collect();
    let expected: Vec<String> = (0..n).rev().map(|i| format!("k{}", i)).collect();
    assert_eq!(keys, expected);

    // Remove from the middle until the map is small again; the rest keeps
    // its order and every remaining key is still found.
    for i in (0..n).filter(|i| i % 3 != 0) {
        assert!(map.remove(&format!("k{}", i)).is_some());
        assert!(!map.contains_key(&format!("k{}", i)));
    }
    assert_eq!(map.remove("k1"), None);
    let keys: Vec<String> = map.keys().cloned().collect();
    let expected: Vec<String> = (0..n)
        .rev()
        .filter(|i| i % 3 == 0)
        .map(|i| format!("k{}", i))
        .collect();
    assert_eq!(keys, expected);
    for i in (0..n).filter(|i| i % 3 == 0) {
        assert_eq!(map.get(&format!("k{}", i)), Some(&Value::from(i)));
    }
    // Equality ignores order.
    let reversed: Map = map.clone().into_iter().rev().collect();
    assert_eq!(reversed, map);
    assert_ne!(reversed.keys().next(), map.keys().next());
}

#[test]
fn value_accessors() {
    let v: Value =
        from_str(r#"{"n": 5, "neg": -5, "f": 2.5, "s": "x", "a": [1], "b": true}"#).unwrap();
    assert_eq!(v["n"].as_u64(), Some(5));
    assert_eq!(v["n"].as_i64(), Some(5));
    assert_eq!(v["neg"].as_u64(), None);
    assert_eq!(v["neg"].as_i64(), Some(-5));
    assert_eq!(v["f"].as_i64(), None);
    assert_eq!(v["f"].as_f64(), Some(2.5));
    assert_eq!(v["s"].as_str(), Some("x"));
    assert_eq!(v["a"][0], Value::from(1u8));
    assert!(v["a"][7].is_null());
    assert!(v["s"]["no"].is_null());
    assert_eq!(v["b"].as_bool(), Some(true));
    assert_eq!(Number::from_f64(f64::NAN), None);
    assert_eq!(Value::from(f64::INFINITY), Value::Null);
    assert_eq!(Value::from(-3i128), Value::from(-3i8));
}

#[test]
fn display_is_compact_and_alternate_is_pretty() {
    let v: Value = from_str(r#"{"a": [1, {"b": null}], "c": {}}"#).unwrap();
    assert_eq!(format!("{}", v), r#"{"a":[1,{"b":null}],"c":{}}"#);
    assert_eq!(
        format!("{:#}", v),
        "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": {}\n}"
    );
}

#[test]
fn to_value_uses_the_json_mapping() {
    let mut keyed = BTreeMap::new();
    keyed.insert(-2i32, Shape::Empty);
    keyed.insert(7, Shape::Line(1, 2));
    let cases: Vec<(Value, &str)> = vec![
        (
            to_value(&Point { x: 1, y: -2 }).unwrap(),
            r#"{"x":1,"y":-2}"#,
        ),
        (to_value(&Meters(3)).unwrap(), "3"),
        (to_value(&common::Unit).unwrap(), "null"),
        (to_value(&Shape::Circle(1.5)).unwrap(), r#"{"Circle":1.5}"#),
        (
            to_value(&Shape::Rect { w: 1, h: 2 }).unwrap(),
            r#"{"Rect":{"w":1,"h":2}}"#,
        ),
        (
            to_value(&keyed).unwrap(),
            r#"{"-2":"Empty","7":{"Line":[1,2]}}"#,
        ),
        (
            to_value(&(Some(1u8), None::<u8>, f64::NAN)).unwrap(),
            "[1,null,null]",
        ),
        (to_value(&0.1f32).unwrap(), "0.1"),
        (
            to_value(&u128::MAX).unwrap(),
            "340282366920938463463374607431768211455",
        ),
    ];
    for (value, text) in cases {
        assert_eq!(value.to_string(), text);
        // The same text as writing JSON directly.
        assert_eq!(value, from_str::<Value>(text).unwrap());
    }
    let err = to_value(&BTreeMap::from([(vec![1], 1)])).unwrap_err();
    assert_eq!(err.to_string(), "key must be a string");
}

#[test]
fn from_value_reads_typed_data() {
    let v: Value = from_str(r#"{"1": true, "20": false}"#).unwrap();
    let m: BTreeMap<u32, bool> = from_value(v).unwrap();
    assert_eq!(m, BTreeMap::from([(1, true), (20, false)]));

    let shapes: Vec<Shape> = from_value(
        from_str(r#"["Empty", {"Circle": 2.0}, {"Line": [3, 4]}, {"Rect": {"h": 1, "w": 2}}]"#)
            .unwrap(),
    )
    .unwrap();
    assert_eq!(
        shapes,
        [
            Shape::Empty,
            Shape::Circle(2.0),
            Shape::Line(3, 4),
            Shape::Rect { w: 2, h: 1 }
        ]
    );
    // A struct from an array of its fields, as from text.
    let p: Point = from_value(from_str("[5, 6]").unwrap()).unwrap();
    assert_eq!(p, Point { x: 5, y: 6 });

    // Errors name what was found; there is no position.
    let cases: Vec<(Value, &str)> = vec![
        (Value::from("x"), r#"invalid type: string "x", expected u8"#),
        (
            Value::from(300),
            "invalid value: integer `300`, expected u8",
        ),
    ];
    for (value, message) in cases {
        let err = from_value::<u8>(value).unwrap_err();
        assert_eq!(err.to_string(), message);
        assert_eq!((err.line(), err.column()), (0, 0));
    }
    let err = from_value::<Point>(from_str(r#"{"x": 1}"#).unwrap()).unwrap_err();
    assert_eq!(err.to_string(), "missing field `y`");
    // Point's visitor stops after two elements; the third is left over.
    let err = from_value::<Point>(from_str("[1, 2, 3]").unwrap()).unwrap_err();
    assert_eq!(
        err.to_string(),
        "invalid length 3, expected fewer elements in array"
    );
    let err =
        from_value::<Shape>(from_str(r#"{"Empty": null, "Circle": 1}"#).unwrap()).unwrap_err();
    assert_eq!(
        err.to_string(),
        "invalid value: map, expected map with a single key"
    );
}

#[test]
fn writing_a_value_nested_too_deep_is_an_error() {
    let mut v = Value::Null;
    for _ in 0..129 {
        v = Value::Array(vec![v]);
    }
    let err = to_string(&v).unwrap_err();
    assert_eq!(err.to_string(), "recursion limit exceeded");
    assert!(err.is_data());
    // One level less is fine.
    let Value::Array(mut inner) = v else {
        unreachable!()
    };
    let v = inner.pop().unwrap();
    assert_eq!(to_string(&v).unwrap().len(), 128 * 2 + 4);
}

// A tiny deterministic generator for the model tests below.
fn xorshift(state: &mut u32) -> u32 {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    *state
}

#[test]
fn removal_keeps_order_against_a_model() {
    // Random inserts, overwrites and removals on a Map and on a plain list
    // of pairs: same entries in the same order after every step, below and
    // above the index size, across compactions of the removal gaps.
    let mut state = 0x1234_5678u32;
    for alphabet in [5, INDEX_FROM * 2, 400] {
        let mut map = Map::new();
        let mut model: Vec<(String, Value)> = Vec::new();
        for step in 0..3000 {
            let key = format!("k{}", xorshift(&mut state) as usize % alphabet);
            if xorshift(&mut state) % 3 == 0 {
                let expected = model
                    .iter()
                    .position(|(k, _)| *k == key)
                    .map(|i| model.remove(i).1);
                assert_eq!(map.remove(&key), expected, "step {}", step);
            } else {
                let value = Value::from(step);
                let expected = match model.iter_mut().find(|(k, _)| *k == key) {
                    Some((_, v)) => Some(std::mem::replace(v, value.clone())),
                    None => {
                        model.push((key.clone(), value.clone()));
                        None
                    }
                };
                assert_eq!(map.insert(key, value), expected, "step {}", step);
            }
            assert_eq!(map.len(), model.len());
            if step % 97 == 0 {
                let got: Vec<(&String, &Value)> = map.iter().collect();
                let want: Vec<(&String, &Value)> = model.iter().map(|(k, v)| (k, v)).collect();
                assert_eq!(got, want, "step {}", step);
                let back: Vec<&String> = map.keys().rev().collect();
                let want_back: Vec<&String> = model.iter().rev().map(|(k, _)| k).collect();
                assert_eq!(back, want_back);
                assert_eq!(map.iter().len(), model.len());
            }
        }
        for (k, v) in &model {
            assert_eq!(map.get(k), Some(v));
        }
    }
}

#[test]
fn removing_every_key_oldest_first_keeps_the_rest_in_order() {
    let n = INDEX_FROM * 50;
    let mut map: Map = (0..n)
        .map(|i| (format!("k{}", i), Value::from(i)))
        .collect();
    for i in 0..n {
        assert_eq!(map.remove(&format!("k{}", i)), Some(Value::from(i)));
        if i % 50 == 0 {
            let keys: Vec<String> = map.keys().cloned().collect();
            let want: Vec<String> = (i + 1..n).map(|j| format!("k{}", j)).collect();
            assert_eq!(keys, want);
            assert_eq!(map.get(&format!("k{}", n - 1)), Some(&Value::from(n - 1)));
        }
    }
    assert!(map.is_empty());
    assert_eq!(map.iter().next(), None);
    map.insert("again".into(), Value::Null);
    assert_eq!(Value::Object(map).to_string(), r#"{"again":null}"#);
}

#[test]
fn map_entry_retain_and_iterators() {
    let mut map = Map::new();
    for word in "b a b c b a".split(' ') {
        let n = map.entry(word).or_insert(Value::from(0));
        *n = Value::from(n.as_u64().unwrap() + 1);
    }
    assert_eq!(
        Value::Object(map.clone()).to_string(),
        r#"{"b":3,"a":2,"c":1}"#
    );
    map.entry("a").and_modify(|v| *v = Value::from("changed"));
    map.entry("z").and_modify(|_| panic!("not there"));
    assert!(!map.contains_key("z"));
    assert_eq!(map.entry("z").or_default(), &Value::Null);
    match map.entry("c") {
        brelk_json::map::Entry::Occupied(o) => assert_eq!(o.remove(), Value::from(1)),
        brelk_json::map::Entry::Vacant(_) => panic!("c is there"),
    }
    assert_eq!(
        map.get_key_value("a"),
        Some((&"a".to_string(), &Value::from("changed")))
    );
    assert_eq!(map.remove_entry("z"), Some(("z".to_string(), Value::Null)));
    map.extend([
        ("d".to_string(), Value::from(4)),
        ("b".to_string(), Value::from(30)),
    ]);
    for (_, v) in map.iter_mut() {
        if let Some(n) = v.as_u64() {
            *v = Value::from(n + 1);
        }
    }
    for v in map.values_mut() {
        if v.is_string() {
            *v = Value::from(true);
        }
    }
    assert_eq!(
        Value::Object(map.clone()).to_string(),
        r#"{"b":31,"a":true,"d":5}"#
    );
    map.retain(|k, v| k != "b" && !v.is_boolean());
    assert_eq!(map.keys().collect::<Vec<_>>(), ["d"]);
    assert_eq!(map.values().collect::<Vec<_>>(), [&Value::from(5)]);
    map["d"] = Value::from("via IndexMut");
    assert_eq!(map["d"], "via IndexMut");
    let mut other: Map = [("e".to_string(), Value::Null)].into_iter().collect();
    map.append(&mut other);
    assert!(other.is_empty());
    assert_eq!(map.len(), 2);
}

#[test]
fn value_index_get_and_index_mut() {
    let mut v: Value = from_str(r#"{"a": [1, {"b": 2}], "s": "x"}"#).unwrap();
    let key = String::from("a");
    assert_eq!(v[&key][1]["b"], 2);
    assert_eq!(v[key.clone()][0], 1);
    let b: Value = vec![("b", 2)].into_iter().collect();
    assert_eq!(v.get("a").and_then(|a| a.get(1)), Some(&b));
    assert_eq!(v.get(&key).map(Value::is_array), Some(true));
    assert_eq!(v.get(0), None);
    assert_eq!(v["a"].get(5), None);
    *v.get_mut("s").unwrap() = Value::from("y");
    v["a"][0] = Value::from(10);
    v["new"]["deep"] = Value::from(true);
    v["a"][1]["c"] = Value::Null;
    assert_eq!(
        v.to_string(),
        r#"{"a":[10,{"b":2,"c":null}],"s":"y","new":{"deep":true}}"#
    );
    // Writes the value cannot take panic with a message.
    type Write = fn(&mut Value);
    let cases: Vec<(Write, &str)> = vec![
        (
            |v| v["a"][9] = Value::Null,
            "cannot index an array of length 2 with 9",
        ),
        (
            |v| v["s"]["x"] = Value::Null,
            r#"cannot index a string with the string "x""#,
        ),
        (
            |v| v["new"][0] = Value::Null,
            "cannot index an object with the number 0",
        ),
        (
            |v| v["a"]["x"] = Value::Null,
            r#"cannot index an array with the string "x""#,
        ),
    ];
    for (write, message) in cases {
        let mut copy = v.clone();
        let err = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| write(&mut copy)))
            .unwrap_err();
        assert_eq!(
            err.downcast_ref::<String>().map(String::as_str),
            Some(message)
        );
    }
}

#[test]
fn json_pointers() {
    let v: Value =
        from_str(r#"{"a": [0, {"b": 1}], "": 2, "c/d": 3, "e~f": 4, "~1": 5, " ": 6, "01": 7}"#)
            .unwrap();
    let cases: Vec<(&str, Option<Value>)> = vec![
        ("", Some(v.clone())),
        ("/a/0", Some(0.into())),
        ("/a/1/b", Some(1.into())),
        ("/", Some(2.into())),
        ("/c~1d", Some(3.into())),
        ("/e~0f", Some(4.into())),
        // `~01` is `~1`, not `/`: escapes are undone left to right once.
        ("/~01", Some(5.into())),
        ("/ ", Some(6.into())),
        ("/01", Some(7.into())),
        ("/a/01", None),
        ("/a/-", None),
        ("/a/+1", None),
        ("/a/2", None),
        ("/a/18446744073709551616", None),
        ("/a/1/b/c", None),
        ("a", None),
        ("/missing", None),
        ("/c/d", None),
    ];
    for (pointer, expected) in cases {
        assert_eq!(v.pointer(pointer).cloned(), expected, "{:?}", pointer);
    }
    let mut v = v;
    *v.pointer_mut("/a/1/b").unwrap() = Value::from("set");
    assert_eq!(v["a"][1]["b"], "set");
    assert!(v.pointer_mut("/a/5").is_none());
}

#[test]
// Both directions of each comparison are the point here.
#[allow(clippy::nonminimal_bool, clippy::cmp_owned)]
fn comparisons_with_plain_types_both_ways() {
    let v: Value = from_str(r#"[1, -2, 2.5, "s", true, null, 1.0]"#).unwrap();
    assert!(v[0] == 1 && 1 == v[0] && v[0] == 1u8 && v[0] == 1i128 && v[0] == 1usize);
    assert!(v[1] == -2 && -2i64 == v[1] && v[1] != 2u32 && v[1] == -2isize);
    assert!(v[2] == 2.5 && 2.5f64 == v[2] && v[2] == 2.5f32 && v[2] != 2);
    assert!(v[3] == "s" && "s" == v[3] && v[3] == *"s" && v[3] == String::from("s"));
    assert!(String::from("s") == v[3] && v[3] != "t");
    assert!(v[4] == true && true == v[4] && v[4] != false);
    assert!(v[5] != 0 && v[5] != "" && v[5] != false);
    // An integer and a float are different numbers.
    assert!(v[6] != 1 && v[6] == 1.0 && v[0] != 1.0);
    let r = &v[0];
    assert!(r == 1);
}

#[test]
fn eq_and_hash_agree() {
    use std::collections::hash_map::DefaultHasher;
    use std::collections::HashSet;
    use std::hash::{Hash, Hasher};
    fn h(v: &Value) -> u64 {
        let mut s = DefaultHasher::new();
        v.hash(&mut s);
        s.finish()
    }
    let equal_pairs = [
        (
            r#"{"a": 1, "b": [2, {"c": 3, "d": 4}]}"#,
            r#"{"b": [2, {"d": 4, "c": 3}], "a": 1}"#,
        ),
        ("0.0", "-0.0"),
        ("[[]]", "[[]]"),
    ];
    for (a, b) in equal_pairs {
        let (a, b): (Value, Value) = (from_str(a).unwrap(), from_str(b).unwrap());
        assert_eq!(a, b);
        assert_eq!(h(&a), h(&b));
    }
    let distinct: Vec<Value> = [
        "null",
        "false",
        "true",
        "0",
        "0.0",
        "1",
        "-1",
        r#""""#,
        r#""a""#,
        "[]",
        "{}",
        "[null]",
        "[[]]",
        "[[], []]",
        r#"{"a": null}"#,
        r#"{"a": []}"#,
        r#"{"": "a"}"#,
        r#"{"a": ""}"#,
        r#"["a", "b"]"#,
        r#"["ab"]"#,
        "340282366920938463463374607431768211455",
    ]
    .iter()
    .map(|t| from_str(t).unwrap())
    .collect();
    let set: HashSet<Value> = distinct.iter().cloned().collect();
    assert_eq!(set.len(), distinct.len());
    for (i, a) in distinct.iter().enumerate() {
        for (j, b) in distinct.iter().enumerate() {
            assert_eq!(a == b, i == j, "{} vs {}", a, b);
        }
    }
}

#[test]
fn conversions_into_value() {
    let cases: Vec<(Value, &str)> = vec![
        (Value::from('c'), r#""c""#),
        (Value::from(&String::from("s")), r#""s""#),
        (Value::from(std::borrow::Cow::Borrowed("w")), r#""w""#),
        (Value::from(0.1f32), "0.1"),
        (Value::from(f32::NAN), "null"),
        (Value::from([1, 2]), "[1,2]"),
        (Value::from(&[true][..]), "[true]"),
        (Value::from(Some("x")), r#""x""#),
        (Value::from(None::<u8>), "null"),
        (Value::from(()), "null"),
        (
            Value::from(u128::MAX),
            "340282366920938463463374607431768211455",
        ),
        ((1..=3).collect::<Value>(), "[1,2,3]"),
        (
            vec![("k", 1), ("j", 2), ("k", 3)]
                .into_iter()
                .collect::<Value>(),
            r#"{"k":3,"j":2}"#,
        ),
        ("[1,2]".parse::<Value>().unwrap(), "[1,2]"),
    ];
    for (value, text) in cases {
        assert_eq!(value.to_string(), text);
    }
    let v: Value = from_str(r#"[null, true, 1, 1.5, -1, "s", [], {}]"#).unwrap();
    let kinds: Vec<[bool; 9]> = v
        .as_array()
        .unwrap()
        .iter()
        .map(|e| {
            [
                e.is_null(),
                e.is_boolean(),
                e.is_number(),
                e.is_u64(),
                e.is_i64(),
                e.is_f64(),
                e.is_string(),
                e.is_array(),
                e.is_object(),
            ]
        })
        .collect();
    let t = true;
    let f = false;
    assert_eq!(
        kinds,
        [
            [t, f, f, f, f, f, f, f, f],
            [f, t, f, f, f, f, f, f, f],
            [f, f, t, t, t, f, f, f, f],
            [f, f, t, f, f, t, f, f, f],
            [f, f, t, f, t, f, f, f, f],
            [f, f, f, f, f, f, t, f, f],
            [f, f, f, f, f, f, f, t, f],
            [f, f, f, f, f, f, f, f, t],
        ]
    );
    assert_eq!(v[0].as_null(), Some(()));
    assert_eq!(v[1].as_null(), None);
}

#[test]
fn debug_output() {
    let v: Value = from_str(r#"{"a": [1, "s", null, true], "b": {}}"#).unwrap();
    assert_eq!(
        format!("{:?}", v),
        r#"Object {"a": Array [Number(1), String("s"), Null, Bool(true)], "b": Object {}}"#
    );
    assert_eq!(
        format!("{:?}", v.as_object().unwrap()),
        r#"{"a": Array [Number(1), String("s"), Null, Bool(true)], "b": Object {}}"#
    );
    assert_eq!(
        format!("{:#?}", v["a"]),
        "Array [\n    Number(1),\n    String(\"s\"),\n    Null,\n    Bool(true),\n]"
    );
}

/// A value and the text it came from read the same: a number is no
/// variant or field name (found by fuzzing an internally tagged enum).
#[test]
fn identifiers_from_a_value_are_strings_only() {
    #[derive(brelk::Deserialize, Debug, PartialEq)]
    #[brelk(tag = "type")]
    enum K {
        A,
        B { w: u8 },
    }
    #[derive(brelk::Deserialize, Debug, PartialEq)]
    enum E {
        X,
        Y,
    }
    let cases = [
        (
            r#"{"type":1,"w":3}"#,
            "invalid type: integer `1`, expected variant identifier",
        ),
        (r#"{"type":"B","w":3}"#, ""),
    ];
    for (text, message) in cases {
        let from_text = brelk_json::from_str::<K>(text);
        let value: Value = brelk_json::from_str(text).unwrap();
        let from_value = brelk_json::from_value::<K>(value);
        match (&from_text, &from_value) {
            (Ok(a), Ok(b)) => assert_eq!(a, b),
            (Err(a), Err(b)) => {
                assert!(a.to_string().starts_with(message), "{a}");
                assert_eq!(b.to_string(), message);
            }
            _ => panic!("{text}: text {from_text:?}, value {from_value:?}"),
        }
    }
    assert_eq!(brelk_json::from_value::<E>(Value::from("Y")).unwrap(), E::Y);
    let err = brelk_json::from_value::<E>(Value::from(1)).unwrap_err();
    assert!(
        err.to_string().starts_with("invalid type: integer `1`"),
        "{err}"
    );
    let err = brelk_json::from_value::<String>(Value::from(1)).unwrap_err();
    assert_eq!(
        err.to_string(),
        "invalid type: integer `1`, expected a string"
    );
}

#[test]
fn nested_values_get_exactly_their_own_elements() {
    // Arrays and objects inside each other are read on stacks that all
    // levels share (and that a failed read may leave dirty): each must get
    // exactly its own elements, in order, in a vector of exactly their
    // number.
    let text = r#"{"a": [1, [2, 3, {"b": [], "c": {"d": 4, "d": [5, {}]}}], 6],
                   "e": {"f": [[[]], 7], "g": "h"}, "a2": [8]}"#;
    let want = json!({
        "a": [1, [2, 3, {"b": [], "c": {"d": [5, {}]}}], 6],
        "e": {"f": [[[]], 7], "g": "h"},
        "a2": [8],
    });
    fn exact(v: &Value) {
        match v {
            Value::Array(a) => {
                assert_eq!(a.capacity(), a.len());
                a.iter().for_each(exact);
            }
            Value::Object(m) => m.values().for_each(exact),
            _ => {}
        }
    }
    for before in [
        "",
        r#"[1, [2, {"x": [3, 4"#,
        r#"{"a": [1, 2, {"b": 3}, x]}"#,
        r#"[[1, 2], {"k": [3], "k": 4}, ]"#,
    ] {
        if !before.is_empty() {
            assert!(from_str::<Value>(before).is_err(), "{}", before);
        }
        let v: Value = from_str(text).unwrap();
        assert_eq!(v.to_string(), want.to_string());
        exact(&v);
        let wide = format!("[{}]", vec!["[0, {\"k\": 1}]"; 1000].join(","));
        let v: Value = from_str(&wide).unwrap();
        assert_eq!(v.as_array().unwrap().len(), 1000);
        assert!(v
            .as_array()
            .unwrap()
            .iter()
            .all(|e| *e == json!([0, {"k": 1}])));
        exact(&v);
    }
}
