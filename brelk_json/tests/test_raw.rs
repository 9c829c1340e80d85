//! `RawValue` (feature `raw_value`): text kept verbatim on the way out and
//! through `Value`.

use brelk::Serialize;
use brelk_json::value::{to_raw_value, RawValue};
use brelk_json::{from_value, json, to_string, to_value, Value};

#[derive(Serialize)]
struct Envelope<'a> {
    id: u32,
    payload: &'a RawValue,
    owned: Box<RawValue>,
}

#[test]
fn raw_text_is_written_verbatim() {
    let texts = [
        r#"{ "a" : [1 , 2.50, "\u0041\n"] }"#,
        "  1e2  ",
        r#""\ud83d\ude00""#,
        "null",
        "[]",
    ];
    for text in texts {
        let raw = RawValue::from_string(text.to_string()).unwrap();
        assert_eq!(raw.get(), text);
        assert_eq!(raw.to_string(), text);
        let env = Envelope {
            id: 1,
            payload: &raw,
            owned: raw.clone(),
        };
        assert_eq!(
            to_string(&env).unwrap(),
            format!(r#"{{"id":1,"payload":{},"owned":{}}}"#, text, text)
        );
        // Pretty output keeps the raw text as it is, too.
        assert!(brelk_json::to_string_pretty(&env).unwrap().contains(text));
        // Into a `Value`, the text is parsed.
        let v = to_value(&raw).unwrap();
        assert_eq!(v, brelk_json::from_str::<Value>(text).unwrap());
    }
}

#[test]
fn from_string_rejects_what_is_not_one_value() {
    for bad in ["", "[1,", "1 2", "{'a': 1}", "nul"] {
        assert!(RawValue::from_string(bad.to_string()).is_err(), "{:?}", bad);
    }
}

#[test]
fn to_raw_value_and_back_through_value() {
    let raw = to_raw_value(&json!({"k": [1, "x"]})).unwrap();
    assert_eq!(raw.get(), r#"{"k":[1,"x"]}"#);
    assert_eq!(format!("{:?}", raw), r#"RawValue("{\"k\":[1,\"x\"]}")"#);
    // From a `Value`, a raw value is the value's compact text.
    let back: Box<RawValue> = from_value(json!({"a": [1, 2.5]})).unwrap();
    assert_eq!(back.get(), r#"{"a":[1,2.5]}"#);
    let boxed: Box<str> = back.into();
    assert_eq!(&*boxed, r#"{"a":[1,2.5]}"#);
}
