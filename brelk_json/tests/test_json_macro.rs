//! `json!`: every kind of value, interpolation, keys, trailing commas.

use std::collections::BTreeMap;

use brelk_json::{json, Map, Value};

#[test]
fn literals_and_nesting() {
    let cases: Vec<(Value, &str)> = vec![
        (json!(null), "null"),
        (json!(true), "true"),
        (json!(false), "false"),
        (json!(0), "0"),
        (json!(-12), "-12"),
        (json!(1.5), "1.5"),
        (json!("a\"b"), r#""a\"b""#),
        (json!([]), "[]"),
        (json!({}), "{}"),
        (
            json!([null, true, false, [], {}, [[1]]]),
            "[null,true,false,[],{},[[1]]]",
        ),
        (json!([1, 2,]), "[1,2]"),
        (
            json!({"a": null, "b": [true, {"c": false}],}),
            r#"{"a":null,"b":[true,{"c":false}]}"#,
        ),
        (json!({"z": 1, "a": 2}), r#"{"z":1,"a":2}"#),
        (json!({"dup": 1, "dup": 2}), r#"{"dup":2}"#),
        (
            json!([-1.0, 1e3, u64::MAX]),
            "[-1.0,1000.0,18446744073709551615]",
        ),
    ];
    for (value, text) in cases {
        assert_eq!(value.to_string(), text);
        assert_eq!(
            value,
            brelk_json::from_str::<Value>(text).unwrap(),
            "{}",
            text
        );
    }
}

#[test]
fn expressions_interpolate_through_to_value() {
    let id = 7u32;
    let a = "x";
    let b = String::from("y");
    let opt: Option<u8> = None;
    let list = vec![1, 2];
    let nested = json!({"k": [1]});
    let mut keyed = BTreeMap::new();
    keyed.insert(3u8, "three");
    let v = json!({
        "id": id,
        "tags": [a, b, opt],
        "sum": id * 2 + 1,
        "call": list.len(),
        "list": list,
        "neg": -(id as i64),
        "nested": nested,
        "keyed": keyed,
        "cond": if id > 5 { "big" } else { "small" },
        "method": "abc".to_uppercase(),
        "tuple": (1, "t"),
    });
    assert_eq!(
        v.to_string(),
        concat!(
            r#"{"id":7,"tags":["x","y",null],"sum":15,"call":2,"list":[1,2],"neg":-7,"#,
            r#""nested":{"k":[1]},"keyed":{"3":"three"},"cond":"big","method":"ABC","tuple":[1,"t"]}"#
        )
    );
    // An expression whose first token is `null`, `true` or a bracket group
    // is still taken whole.
    let arr = [5, 6];
    assert_eq!(
        json!([arr[1], true.to_string(), [1][0]]).to_string(),
        r#"[6,"true",1]"#
    );
}

#[test]
fn keys_from_literals_brackets_and_expressions() {
    let name = "from_var";
    let owned = String::from("owned");
    let n = 4;
    let v = json!({
        "lit": 1,
        [name]: 2,
        [format!("k{}", n)]: 3,
        owned.clone(): 4,
        name: 5,
    });
    let keys: Vec<&String> = v.as_object().unwrap().keys().collect();
    assert_eq!(keys, ["lit", "from_var", "k4", "owned"]);
    // `name` was used twice: the later value wins, in the first place.
    assert_eq!(v["from_var"], 5);
    let empty: Map = Map::new();
    assert_eq!(json!({}), Value::Object(empty));
}

#[test]
#[should_panic(expected = "json!: the value could not be converted to JSON")]
fn a_value_that_fails_to_serialize_panics() {
    let bad = BTreeMap::from([(vec![1], 1)]);
    let _ = json!({ "bad": bad });
}
