//! `Value`, `Map` and `Number`: round trips, order, and the bridges
//! `to_value`/`from_value`.

mod common;

use std::collections::BTreeMap;

use brelk_json::map::INDEX_FROM;
use brelk_json::{from_str, from_value, to_string, to_value, Map, Number, Value};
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
