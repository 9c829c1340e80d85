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

#[derive(brelk::Deserialize)]
struct Received<'a> {
    id: u32,
    #[brelk(borrow)]
    payload: &'a RawValue,
    owned: Box<RawValue>,
}

#[derive(brelk::Deserialize)]
struct ReceivedOwned {
    id: u32,
    payload: Box<RawValue>,
}

#[test]
fn raw_values_are_read_verbatim_borrowed_and_owned() {
    let doc =
        "{\"id\": 7, \"payload\":  { \"a\" : [1 , 2.50, \"\\u0041\\n\"] } ,\n \"owned\":1e2 }";
    let r: Received = brelk_json::from_str(doc).unwrap();
    assert_eq!(r.id, 7);
    assert_eq!(r.payload.get(), "{ \"a\" : [1 , 2.50, \"\\u0041\\n\"] }");
    assert_eq!(r.owned.get(), "1e2");
    // Borrowed from the input, not copied.
    let range = doc.as_bytes().as_ptr_range();
    assert!(range.contains(&r.payload.get().as_ptr()));

    let r: Received = brelk_json::from_slice(doc.as_bytes()).unwrap();
    assert_eq!(r.owned.get(), "1e2");

    // A reader cannot lend its bytes: owned raw values still work.
    let r: ReceivedOwned = brelk_json::from_reader(doc.as_bytes()).unwrap();
    assert_eq!(r.id, 7);
    assert_eq!(r.payload.get(), "{ \"a\" : [1 , 2.50, \"\\u0041\\n\"] }");
    let mut de = brelk_json::Deserializer::from_reader(doc.as_bytes());
    let err = <Received as brelk::Deserialize>::deserialize(&mut de)
        .err()
        .unwrap();
    assert!(err.is_data(), "{err}");

    // Read, then written back: the text survives unchanged.
    let top: Box<RawValue> = brelk_json::from_str(" [1,  {\"b\":null}] ").unwrap();
    assert_eq!(top.get(), "[1,  {\"b\":null}]");
    assert_eq!(to_string(&top).unwrap(), "[1,  {\"b\":null}]");

    // A malformed value inside is still a syntax error with its position.
    let err = brelk_json::from_str::<Box<RawValue>>("[1, }").unwrap_err();
    assert!(err.is_syntax(), "{err}");
    assert!(err.to_string().contains("line 1 column 5"), "{err}");
}
