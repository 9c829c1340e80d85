//! `derive(Deserialize)` on structs with named fields: maps and sequences in,
//! values and exact error messages out, through the token format and JSON.

// Generated code must compile without any warning.
#![deny(warnings)]

use std::borrow::Cow;
use std::collections::BTreeMap;

use brelk::{Deserialize, Deserializer};
use brelk_test::{assert_de_tokens, assert_de_tokens_error, Token};

#[derive(Deserialize, PartialEq, Debug)]
struct Point {
    x: i32,
    y: i32,
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(deny_unknown_fields)]
struct Strict {
    x: i32,
    y: i32,
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(deny_unknown_fields)]
struct StrictEmpty {}

#[derive(Deserialize, PartialEq, Debug)]
struct Aliased {
    #[brelk(alias = "label", alias = "title")]
    name: String,
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(rename_all = "camelCase")]
struct Renamed {
    first_name: String,
    #[brelk(rename = "AGE")]
    age: u8,
}

fn seven() -> u8 {
    7
}

#[derive(Deserialize, PartialEq, Debug)]
struct FieldDefaults {
    #[brelk(default)]
    a: u8,
    #[brelk(default = "seven")]
    b: u8,
    c: Option<u8>,
    #[brelk(skip_deserializing)]
    d: u8,
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(default)]
struct ContainerDefault {
    a: u8,
    b: String,
}

impl Default for ContainerDefault {
    fn default() -> Self {
        ContainerDefault {
            a: 1,
            b: "one".to_owned(),
        }
    }
}

fn make_container() -> WithDefaultFn {
    WithDefaultFn { a: 40, b: 41 }
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(default = "make_container")]
struct WithDefaultFn {
    a: u8,
    #[brelk(default)]
    b: u8,
}

#[derive(Deserialize, PartialEq, Debug)]
struct Inner {
    i: u8,
}

#[derive(Deserialize, PartialEq, Debug)]
struct Flattened {
    a: u8,
    #[brelk(flatten)]
    inner: Inner,
    #[brelk(flatten)]
    rest: BTreeMap<String, u8>,
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(deny_unknown_fields)]
struct FlattenedStrict {
    a: u8,
    #[brelk(flatten)]
    inner: Inner,
}

#[derive(Deserialize, PartialEq, Debug)]
struct Borrowing<'a, 'b> {
    s: &'a str,
    #[brelk(borrow)]
    c: Cow<'b, str>,
}

fn doubled<'de, D: Deserializer<'de>>(deserializer: D) -> Result<u8, D::Error> {
    u8::deserialize(deserializer).map(|v| v * 2)
}

#[derive(Deserialize, PartialEq, Debug)]
struct With {
    #[brelk(deserialize_with = "doubled")]
    v: u8,
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(expecting = "a pair of coordinates")]
struct Expecting {
    x: i32,
    y: i32,
}

#[derive(Deserialize, PartialEq, Debug)]
struct Generic<T> {
    value: T,
    #[brelk(skip_deserializing)]
    count: usize,
}

// A type of another crate, mirrored locally.
mod remote {
    #[derive(PartialEq, Debug)]
    pub struct Meters {
        value: u32,
    }
    impl Meters {
        pub fn new(value: u32) -> Self {
            Meters { value }
        }
        pub fn value(&self) -> u32 {
            self.value
        }
    }
}

#[derive(Deserialize)]
#[brelk(remote = "remote::Meters")]
struct MetersDef {
    #[brelk(getter = "remote::Meters::value")]
    value: u32,
}

impl From<MetersDef> for remote::Meters {
    fn from(def: MetersDef) -> Self {
        remote::Meters::new(def.value)
    }
}

#[derive(Deserialize, PartialEq, Debug)]
struct HoldsMeters {
    #[brelk(with = "MetersDef")]
    m: remote::Meters,
}

fn point(x: i32, y: i32) -> Point {
    Point { x, y }
}

#[test]
fn struct_reads_maps_and_sequences() {
    let cases: &[&[Token]] = &[
        &[
            Token::Struct {
                name: "Point",
                len: 2,
            },
            Token::Str("x"),
            Token::I32(1),
            Token::Str("y"),
            Token::I32(2),
            Token::StructEnd,
        ],
        // Any order, any key form: string, bytes, index.
        &[
            Token::Map { len: Some(2) },
            Token::Bytes(b"y"),
            Token::I32(2),
            Token::U64(0),
            Token::I32(1),
            Token::MapEnd,
        ],
        // Unknown keys are skipped, whatever their value.
        &[
            Token::Map { len: None },
            Token::Str("z"),
            Token::Seq { len: Some(1) },
            Token::Bool(true),
            Token::SeqEnd,
            Token::Str("x"),
            Token::I32(1),
            Token::U64(9),
            Token::Unit,
            Token::BorrowedStr("y"),
            Token::I32(2),
            Token::MapEnd,
        ],
        &[
            Token::Seq { len: Some(2) },
            Token::I32(1),
            Token::I32(2),
            Token::SeqEnd,
        ],
    ];
    for tokens in cases {
        assert_de_tokens(&point(1, 2), tokens);
    }
}

#[test]
fn struct_errors() {
    let cases: &[(&[Token], &str)] = &[
        (
            &[
                Token::Map { len: None },
                Token::Str("x"),
                Token::I32(1),
                Token::Str("x"),
            ],
            "duplicate field `x`",
        ),
        (
            &[
                Token::Map { len: None },
                Token::Str("y"),
                Token::I32(1),
                Token::MapEnd,
            ],
            "missing field `x`",
        ),
        (
            &[Token::Seq { len: Some(1) }, Token::I32(1), Token::SeqEnd],
            "invalid length 1, expected struct Point with 2 elements",
        ),
        (
            &[Token::Bool(true)],
            "invalid type: boolean `true`, expected struct Point",
        ),
        (
            &[Token::Map { len: None }, Token::Str("x"), Token::Str("no")],
            "invalid type: string \"no\", expected i32",
        ),
    ];
    for (tokens, message) in cases {
        assert_de_tokens_error::<Point>(tokens, message);
    }
}

#[test]
fn deny_unknown_fields_rejects_every_other_key() {
    assert_de_tokens(
        &Strict { x: 1, y: 2 },
        &[
            Token::Map { len: None },
            Token::Str("y"),
            Token::I32(2),
            Token::Str("x"),
            Token::I32(1),
            Token::MapEnd,
        ],
    );
    let cases: &[(&[Token], &str)] = &[
        (
            &[Token::Map { len: None }, Token::Str("z")],
            "unknown field `z`, expected `x` or `y`",
        ),
        (
            &[Token::Map { len: None }, Token::Bytes(b"zz")],
            "unknown field `zz`, expected `x` or `y`",
        ),
        (
            &[Token::Map { len: None }, Token::U64(2)],
            "invalid value: integer `2`, expected field index 0 <= i < 2",
        ),
    ];
    for (tokens, message) in cases {
        assert_de_tokens_error::<Strict>(tokens, message);
    }
    // Nothing to read: any key at all is unknown, the empty map is fine.
    assert_de_tokens(
        &StrictEmpty {},
        &[Token::Map { len: Some(0) }, Token::MapEnd],
    );
    assert_de_tokens(
        &StrictEmpty {},
        &[Token::Seq { len: Some(0) }, Token::SeqEnd],
    );
    assert_de_tokens_error::<StrictEmpty>(
        &[Token::Map { len: None }, Token::Str("a")],
        "unknown field `a`, there are no fields",
    );
}

#[test]
fn aliases_and_renames() {
    for key in ["name", "label", "title"] {
        assert_de_tokens(
            &Aliased {
                name: "n".to_owned(),
            },
            &[
                Token::Map { len: None },
                Token::Str(key),
                Token::Str("n"),
                Token::MapEnd,
            ],
        );
    }
    // An alias and the name are the same field.
    assert_de_tokens_error::<Aliased>(
        &[
            Token::Map { len: None },
            Token::Str("label"),
            Token::Str("a"),
            Token::Str("name"),
        ],
        "duplicate field `name`",
    );
    assert_de_tokens(
        &Renamed {
            first_name: "A".to_owned(),
            age: 3,
        },
        &[
            Token::Struct {
                name: "Renamed",
                len: 2,
            },
            Token::Str("firstName"),
            Token::Str("A"),
            Token::Str("AGE"),
            Token::U8(3),
            Token::StructEnd,
        ],
    );
    // The old names are now unknown keys, so the renamed field is missing.
    assert_de_tokens_error::<Renamed>(
        &[
            Token::Map { len: None },
            Token::Str("first_name"),
            Token::Str("A"),
            Token::Str("AGE"),
            Token::U8(3),
            Token::MapEnd,
        ],
        "missing field `firstName`",
    );
}

#[test]
fn missing_fields_take_their_defaults() {
    assert_de_tokens(
        &FieldDefaults {
            a: 0,
            b: 7,
            c: None,
            d: 0,
        },
        &[Token::Map { len: Some(0) }, Token::MapEnd],
    );
    // A skipped field is not read even when its key is present.
    assert_de_tokens(
        &FieldDefaults {
            a: 1,
            b: 2,
            c: Some(3),
            d: 0,
        },
        &[
            Token::Map { len: None },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("b"),
            Token::U8(2),
            Token::Str("c"),
            Token::Some,
            Token::U8(3),
            Token::Str("d"),
            Token::U8(4),
            Token::MapEnd,
        ],
    );
    // The sequence form reads three elements; a short one fills fields with
    // a default and fails at the first without (an `Option` has none here).
    assert_de_tokens(
        &FieldDefaults {
            a: 5,
            b: 6,
            c: None,
            d: 0,
        },
        &[
            Token::Seq { len: Some(3) },
            Token::U8(5),
            Token::U8(6),
            Token::None,
            Token::SeqEnd,
        ],
    );
    assert_de_tokens_error::<FieldDefaults>(
        &[Token::Seq { len: Some(1) }, Token::U8(5), Token::SeqEnd],
        "invalid length 2, expected struct FieldDefaults with 3 elements",
    );
    assert_de_tokens(
        &ContainerDefault {
            a: 9,
            b: "one".to_owned(),
        },
        &[
            Token::Map { len: None },
            Token::Str("a"),
            Token::U8(9),
            Token::MapEnd,
        ],
    );
    // A field's own default wins over the container's.
    assert_de_tokens(
        &WithDefaultFn { a: 40, b: 0 },
        &[Token::Map { len: Some(0) }, Token::MapEnd],
    );
    assert_de_tokens(
        &WithDefaultFn { a: 1, b: 0 },
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
    );
}

#[test]
fn flattened_fields_take_the_remaining_entries() {
    let mut rest = BTreeMap::new();
    rest.insert("z".to_owned(), 3);
    rest.insert("w".to_owned(), 4);
    assert_de_tokens(
        &Flattened {
            a: 1,
            inner: Inner { i: 2 },
            rest,
        },
        &[
            Token::Map { len: None },
            Token::Str("z"),
            Token::U8(3),
            Token::Str("i"),
            Token::U8(2),
            Token::Str("a"),
            Token::U8(1),
            Token::BorrowedStr("w"),
            Token::U8(4),
            Token::MapEnd,
        ],
    );
    assert_de_tokens_error::<Flattened>(
        &[
            Token::Map { len: None },
            Token::Str("a"),
            Token::U8(1),
            Token::MapEnd,
        ],
        "missing field `i`",
    );
    // A flattened struct is read from a map only.
    assert_de_tokens_error::<Flattened>(
        &[Token::Seq { len: Some(0) }, Token::SeqEnd],
        "invalid type: sequence, expected struct Flattened",
    );
}

#[test]
fn flatten_with_deny_unknown_fields_rejects_leftovers() {
    assert_de_tokens(
        &FlattenedStrict {
            a: 1,
            inner: Inner { i: 2 },
        },
        &[
            Token::Map { len: None },
            Token::Str("i"),
            Token::U8(2),
            Token::Str("a"),
            Token::U8(1),
            Token::MapEnd,
        ],
    );
    let cases: &[(&[Token], &str)] = &[
        (
            &[
                Token::Map { len: None },
                Token::Str("a"),
                Token::U8(1),
                Token::Str("i"),
                Token::U8(2),
                Token::Str("extra"),
                Token::U8(3),
                Token::MapEnd,
            ],
            "unknown field `extra`",
        ),
        (
            &[
                Token::Map { len: None },
                Token::Str("i"),
                Token::U8(2),
                Token::Bool(true),
                Token::U8(3),
                Token::Str("a"),
                Token::U8(1),
                Token::MapEnd,
            ],
            "unexpected map key",
        ),
    ];
    for (tokens, message) in cases {
        assert_de_tokens_error::<FlattenedStrict>(tokens, message);
    }
}

#[test]
fn borrowed_fields_keep_pointing_into_the_input() {
    let input = r#"{"s":"plain","c":"also plain"}"#;
    let value: Borrowing = brelk_json::from_str(input).unwrap();
    assert_eq!(value.s, "plain");
    assert!(
        matches!(value.c, Cow::Borrowed("also plain")),
        "{:?}",
        value.c
    );
    // An escaped string cannot be borrowed: `&str` fails, `Cow` owns a copy.
    let value: Borrowing = brelk_json::from_str(r#"{"s":"p","c":"a\nb"}"#).unwrap();
    assert!(
        matches!(value.c, Cow::Owned(ref s) if s == "a\nb"),
        "{:?}",
        value.c
    );
    assert!(brelk_json::from_str::<Borrowing>(r#"{"s":"a\nb","c":""}"#).is_err());
}

#[test]
fn deserialize_with_reads_through_the_function() {
    let cases: &[&[Token]] = &[
        &[
            Token::Map { len: None },
            Token::Str("v"),
            Token::U8(21),
            Token::MapEnd,
        ],
        &[Token::Seq { len: Some(1) }, Token::U8(21), Token::SeqEnd],
    ];
    for tokens in cases {
        assert_de_tokens(&With { v: 42 }, tokens);
    }
    // The missing-field error does not need `u8: Deserialize` of the field.
    assert_de_tokens_error::<With>(
        &[Token::Map { len: Some(0) }, Token::MapEnd],
        "missing field `v`",
    );
}

#[test]
fn custom_expecting_text() {
    assert_de_tokens_error::<Expecting>(
        &[Token::U8(1)],
        "invalid type: integer `1`, expected a pair of coordinates",
    );
    assert_de_tokens_error::<Expecting>(
        &[Token::Seq { len: Some(1) }, Token::I32(1), Token::SeqEnd],
        "invalid length 1, expected a pair of coordinates",
    );
}

#[test]
fn generic_struct_and_json() {
    let value: Generic<Vec<u8>> = brelk_json::from_str(r#"{"count":5,"value":[1,2]}"#).unwrap();
    assert_eq!(
        value,
        Generic {
            value: vec![1, 2],
            count: 0
        }
    );
    let value: Generic<String> = brelk_json::from_str(r#"["x"]"#).unwrap();
    assert_eq!(
        value,
        Generic {
            value: "x".to_owned(),
            count: 0
        }
    );
    let err = brelk_json::from_str::<Point>(r#"{"x":1}"#).unwrap_err();
    assert_eq!(err.to_string(), "missing field `y` at line 1 column 7");
}

#[test]
fn remote_struct_with_getter_builds_the_remote_type() {
    assert_de_tokens(
        &HoldsMeters {
            m: remote::Meters::new(12),
        },
        &[
            Token::Map { len: None },
            Token::Str("m"),
            Token::Map { len: None },
            Token::Str("value"),
            Token::U32(12),
            Token::MapEnd,
            Token::MapEnd,
        ],
    );
    let m: remote::Meters = MetersDef::deserialize(&mut brelk_test::Deserializer::new(&[
        Token::Seq { len: Some(1) },
        Token::U32(3),
        Token::SeqEnd,
    ]))
    .unwrap();
    assert_eq!(m.value(), 3);
}
