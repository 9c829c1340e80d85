//! `derive(Deserialize)` on untagged enums and on enums whose trailing
//! variants are untagged: every variant is tried in order against the
//! buffered input, and one message reports that none matched.

// Generated code must compile without any warning.
#![deny(warnings)]

use std::borrow::Cow;

use brelk::{Deserialize, Deserializer, Serialize};
use brelk_test::{assert_de_tokens, assert_de_tokens_error, assert_tokens, Token};

#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum Value {
    Null,
    Flag(bool),
    Int(i64),
    Text(String),
    Pair(u8, u8),
    Point { x: i32, y: i32 },
}

#[test]
fn each_shape_is_matched_by_its_own_input() {
    assert_tokens(&Value::Null, &[Token::Unit]);
    assert_tokens(&Value::Flag(true), &[Token::Bool(true)]);
    assert_tokens(&Value::Int(-3), &[Token::I64(-3)]);
    assert_tokens(&Value::Text("hi".to_owned()), &[Token::Str("hi")]);
    assert_tokens(
        &Value::Pair(1, 2),
        &[
            Token::Tuple { len: 2 },
            Token::U8(1),
            Token::U8(2),
            Token::TupleEnd,
        ],
    );
    assert_tokens(
        &Value::Point { x: 1, y: -1 },
        &[
            // The serialized struct carries the enum's name.
            Token::Struct {
                name: "Value",
                len: 2,
            },
            Token::Str("x"),
            Token::I32(1),
            Token::Str("y"),
            Token::I32(-1),
            Token::StructEnd,
        ],
    );
    // A unit variant also accepts a none; other integer widths reach `i64`.
    assert_de_tokens(&Value::Null, &[Token::None]);
    assert_de_tokens(&Value::Int(7), &[Token::U8(7)]);
    // A plain map and a plain sequence serve as well.
    assert_de_tokens(
        &Value::Point { x: 4, y: 5 },
        &[
            Token::Map { len: None },
            Token::Str("y"),
            Token::I32(5),
            Token::Str("x"),
            Token::I32(4),
            Token::MapEnd,
        ],
    );
    assert_de_tokens(
        &Value::Pair(3, 4),
        &[
            Token::Seq { len: None },
            Token::U8(3),
            Token::U8(4),
            Token::SeqEnd,
        ],
    );
}

#[test]
fn no_matching_variant_names_the_enum() {
    let message = "data did not match any variant of untagged enum Value";
    for tokens in [
        &[Token::F64(1.5)][..],
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd][..],
        &[
            Token::Map { len: Some(1) },
            Token::Str("x"),
            Token::I32(1),
            Token::MapEnd,
        ][..],
        // 300 is no `u8`, so the pair fails too.
        &[
            Token::Seq { len: Some(2) },
            Token::U16(300),
            Token::U8(1),
            Token::SeqEnd,
        ][..],
    ] {
        assert_de_tokens_error::<Value>(tokens, message);
    }
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum Width {
    Small(u8),
    Medium(u16),
    Large(u64),
}

#[test]
fn the_first_variant_that_matches_wins() {
    assert_de_tokens(&Width::Small(5), &[Token::U64(5)]);
    assert_de_tokens(&Width::Medium(300), &[Token::U64(300)]);
    assert_de_tokens(&Width::Large(70_000), &[Token::U32(70_000)]);
    assert_de_tokens_error::<Width>(
        &[Token::I8(-1)],
        "data did not match any variant of untagged enum Width",
    );
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum Order {
    Named { a: u8, b: u8 },
    Positional(u8, u8),
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum NamedOnly {
    Named { a: u8, b: u8 },
}

#[test]
fn a_sequence_never_matches_a_struct_variant() {
    let seq = [
        Token::Seq { len: Some(2) },
        Token::U8(1),
        Token::U8(2),
        Token::SeqEnd,
    ];
    assert_de_tokens(&Order::Positional(1, 2), &seq);
    assert_de_tokens_error::<NamedOnly>(
        &seq,
        "data did not match any variant of untagged enum NamedOnly",
    );
    assert_de_tokens(
        &NamedOnly::Named { a: 1, b: 2 },
        &[
            Token::Map { len: Some(2) },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("b"),
            Token::U8(2),
            Token::MapEnd,
        ],
    );
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum Skipping {
    // Would match every `u8` first if it were tried; only built elsewhere.
    #[allow(dead_code)]
    #[brelk(skip_deserializing)]
    Hidden(u8),
    Shown(u8),
    Filled(#[brelk(skip_deserializing)] u8),
}

#[test]
fn skipped_variants_are_not_tried_and_skipped_fields_read_a_unit() {
    assert_de_tokens(&Skipping::Shown(9), &[Token::U8(9)]);
    // The newtype with a skipped field reads like a unit variant and takes
    // the field's default.
    assert_de_tokens(&Skipping::Filled(0), &[Token::Unit]);
    assert_de_tokens_error::<Skipping>(
        &[Token::Str("x")],
        "data did not match any variant of untagged enum Skipping",
    );
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged, expecting = "a number or a word")]
enum Expecting {
    Number(u32),
    Word(String),
}

#[test]
fn a_custom_expecting_text_is_the_whole_message() {
    assert_de_tokens(&Expecting::Word("w".to_owned()), &[Token::String("w")]);
    assert_de_tokens_error::<Expecting>(&[Token::Bool(false)], "a number or a word");
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum Renamed {
    // Neither the serialized name nor the alias is read: there is no tag.
    #[brelk(rename = "nothing", alias = "none")]
    Nothing,
    Some(u8),
}

#[test]
fn unit_variants_read_a_unit_whatever_their_name() {
    assert_de_tokens(&Renamed::Nothing, &[Token::Unit]);
    assert_de_tokens(&Renamed::Nothing, &[Token::UnitStruct { name: "x" }]);
    assert_de_tokens(&Renamed::Some(1), &[Token::U8(1)]);
    assert_de_tokens_error::<Renamed>(
        &[Token::Str("nothing")],
        "data did not match any variant of untagged enum Renamed",
    );
}

fn double<'de, D: Deserializer<'de>>(deserializer: D) -> Result<u32, D::Error> {
    u32::deserialize(deserializer).map(|n| n * 2)
}

fn word_and_len<'de, D: Deserializer<'de>>(deserializer: D) -> Result<(String, usize), D::Error> {
    String::deserialize(deserializer).map(|s| {
        let n = s.len();
        (s, n)
    })
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum With {
    Doubled(#[brelk(deserialize_with = "double")] u32),
    #[brelk(deserialize_with = "word_and_len")]
    Measured(String, usize),
}

#[test]
fn deserialize_with_on_a_field_and_on_a_variant() {
    assert_de_tokens(&With::Doubled(8), &[Token::U32(4)]);
    assert_de_tokens(&With::Measured("abc".to_owned(), 3), &[Token::Str("abc")]);
    assert_de_tokens_error::<With>(
        &[Token::Unit],
        "data did not match any variant of untagged enum With",
    );
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum Either<L, R> {
    Left(L),
    Right(R),
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(untagged)]
enum Borrowed<'a> {
    Word(&'a str),
    Words(#[brelk(borrow)] Cow<'a, str>, u8),
}

#[test]
fn generics_and_borrowed_input() {
    assert_de_tokens(&Either::<u8, String>::Left(1), &[Token::U8(1)]);
    assert_de_tokens(
        &Either::<u8, String>::Right("r".to_owned()),
        &[Token::Str("r")],
    );
    assert_de_tokens_error::<Either<u8, bool>>(
        &[Token::Str("r")],
        "data did not match any variant of untagged enum Either",
    );

    assert_de_tokens(&Borrowed::Word("w"), &[Token::BorrowedStr("w")]);
    // The buffer keeps the borrow, so a borrowed `&str` works through it.
    let input = String::from("\"json\"");
    let value: Borrowed = brelk_json::from_str(&input).unwrap();
    assert_eq!(value, Borrowed::Word("json"));
    let input = String::from("[\"a\\\"b\", 2]");
    match brelk_json::from_str::<Borrowed>(&input).unwrap() {
        Borrowed::Words(text, 2) => assert_eq!(text, "a\"b"),
        other => panic!("unexpected {:?}", other),
    }
}

#[derive(Serialize, Deserialize, PartialEq, Debug)]
enum Mixed {
    Tagged(u8),
    Unit,
    #[brelk(untagged)]
    Loose(String),
    #[brelk(untagged)]
    Empty,
}

#[test]
fn untagged_variants_are_tried_after_the_tagged_ones() {
    use brelk_test::assert_ser_tokens;
    assert_ser_tokens(
        &Mixed::Tagged(1),
        &[
            Token::NewtypeVariant {
                name: "Mixed",
                variant_index: 0,
                variant: "Tagged",
            },
            Token::U8(1),
        ],
    );
    assert_tokens(&Mixed::Loose("x".to_owned()), &[Token::Str("x")]);
    assert_tokens(&Mixed::Empty, &[Token::Unit]);
    // The input is buffered, so the tagged variants are read from their
    // map and string forms.
    assert_de_tokens(
        &Mixed::Tagged(1),
        &[
            Token::Map { len: Some(1) },
            Token::Str("Tagged"),
            Token::U8(1),
            Token::MapEnd,
        ],
    );
    // "Unit" would also be a `Loose`, but the tagged variants come first.
    assert_de_tokens(&Mixed::Unit, &[Token::Str("Unit")]);
    assert_de_tokens(&Mixed::Loose("Tagged".to_owned()), &[Token::Str("Tagged")]);
    assert_de_tokens_error::<Mixed>(
        &[Token::U8(1)],
        "data did not match any variant of untagged enum Mixed",
    );
    // An enum input cannot be buffered: that error is reported as it is.
    assert_de_tokens_error::<Mixed>(
        &[
            Token::NewtypeVariant {
                name: "Mixed",
                variant_index: 0,
                variant: "Tagged",
            },
            Token::U8(1),
        ],
        "untagged and internally tagged enums do not support enum input",
    );
}

#[test]
fn json_round_trips() {
    let values = [
        (Value::Null, "null"),
        (Value::Flag(false), "false"),
        (Value::Int(-12), "-12"),
        (Value::Text("t".to_owned()), "\"t\""),
        (Value::Pair(1, 2), "[1,2]"),
        (Value::Point { x: 1, y: 2 }, "{\"x\":1,\"y\":2}"),
    ];
    for (value, json) in values {
        assert_eq!(brelk_json::to_string(&value).unwrap(), json);
        assert_eq!(brelk_json::from_str::<Value>(json).unwrap(), value);
    }
    let error = brelk_json::from_str::<Value>("[1,2,3]").unwrap_err();
    assert_eq!(
        error.to_string(),
        "data did not match any variant of untagged enum Value at line 1 column 8"
    );
    // A buffering failure is reported as it is, not as a mismatch.
    let error = brelk_json::from_str::<Value>("[1,").unwrap_err();
    assert_ne!(
        error.to_string(),
        "data did not match any variant of untagged enum Value"
    );
}

#[derive(Deserialize, Debug)]
#[brelk(untagged)]
enum Never {}

#[derive(Deserialize, Debug)]
#[brelk(untagged)]
enum AllSkipped {
    #[allow(dead_code)]
    #[brelk(skip_deserializing)]
    Only,
}

#[test]
fn an_enum_without_deserialized_variants_buffers_then_fails() {
    assert_de_tokens_error::<Never>(
        &[Token::Unit],
        "data did not match any variant of untagged enum Never",
    );
    assert_de_tokens_error::<AllSkipped>(
        &[Token::Unit],
        "data did not match any variant of untagged enum AllSkipped",
    );
    // The input is still read first: its own error comes through.
    let error = brelk_json::from_str::<Never>("{").unwrap_err();
    assert_ne!(
        error.to_string(),
        "data did not match any variant of untagged enum Never"
    );
}
