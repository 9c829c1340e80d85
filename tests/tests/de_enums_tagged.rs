//! `derive(Deserialize)` on internally and adjacently tagged enums: exact
//! tokens in, values and error messages out, and JSON round trips.

// Generated code must compile without any warning.
#![deny(warnings)]

use std::collections::BTreeMap;

use brelk::{Deserialize, Deserializer, Serialize};
use brelk_test::{assert_de_tokens, assert_de_tokens_error, Token};

#[derive(Serialize, Deserialize, PartialEq, Debug)]
struct Inner {
    x: u8,
}

/// Not readable at all: only ever the value of a skipped field.
#[derive(PartialEq, Debug, Default)]
struct Opaque(u8);

#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[brelk(tag = "t")]
enum Internal {
    Unit,
    Newtype(Inner),
    Map(BTreeMap<String, u8>),
    Struct {
        a: u8,
        #[brelk(default)]
        b: u8,
    },
    #[brelk(alias = "alt")]
    Aliased,
    #[brelk(skip)]
    #[allow(dead_code)]
    Skipped,
    #[brelk(skip_serializing)]
    SkippedNewtype(#[brelk(skip)] Opaque),
}

fn int_tag(variant: &'static str) -> [Token; 2] {
    [Token::Str("t"), Token::Str(variant)]
}

#[test]
fn internally_tagged_variants_read_from_a_map() {
    let cases: Vec<(Internal, Vec<Token>)> = vec![
        (
            Internal::Unit,
            [
                &[Token::Map { len: Some(1) }][..],
                &int_tag("Unit"),
                &[Token::MapEnd],
            ]
            .concat(),
        ),
        (
            Internal::Newtype(Inner { x: 3 }),
            [
                &[Token::Map { len: Some(2) }][..],
                &int_tag("Newtype"),
                &[Token::Str("x"), Token::U8(3), Token::MapEnd],
            ]
            .concat(),
        ),
        // The tag need not come first.
        (
            Internal::Struct { a: 1, b: 0 },
            vec![
                Token::Struct {
                    name: "Internal",
                    len: 2,
                },
                Token::Str("a"),
                Token::U8(1),
                Token::Str("t"),
                Token::Str("Struct"),
                Token::StructEnd,
            ],
        ),
        (
            Internal::Map([("k".to_owned(), 9)].into_iter().collect()),
            [
                &[Token::Map { len: None }][..],
                &[Token::Str("k"), Token::U8(9)],
                &int_tag("Map"),
                &[Token::MapEnd],
            ]
            .concat(),
        ),
        (
            Internal::Aliased,
            [
                &[Token::Map { len: None }][..],
                &int_tag("alt"),
                &[Token::MapEnd],
            ]
            .concat(),
        ),
        // A unit variant skips the other entries.
        (
            Internal::Unit,
            [
                &[Token::Map { len: None }][..],
                &int_tag("Unit"),
                &[Token::Str("extra"), Token::Bool(true), Token::MapEnd],
            ]
            .concat(),
        ),
        // A newtype variant whose field is skipped reads like a unit variant.
        (
            Internal::SkippedNewtype(Opaque(0)),
            [
                &[Token::Map { len: None }][..],
                &int_tag("SkippedNewtype"),
                &[Token::MapEnd],
            ]
            .concat(),
        ),
    ];
    for (value, tokens) in &cases {
        assert_de_tokens(value, tokens);
    }
}

#[test]
fn internally_tagged_sequence_starts_with_the_tag() {
    assert_de_tokens(
        &Internal::Struct { a: 5, b: 6 },
        &[
            Token::Seq { len: Some(3) },
            Token::Str("Struct"),
            Token::U8(5),
            Token::U8(6),
            Token::SeqEnd,
        ],
    );
}

#[test]
fn internally_tagged_errors() {
    let cases: Vec<(Vec<Token>, &str)> = vec![
        (
            vec![
                Token::Map { len: None },
                Token::Str("a"),
                Token::U8(1),
                Token::MapEnd,
            ],
            "missing field `t`",
        ),
        (
            [
                &[Token::Map { len: None }][..],
                &int_tag("Nope"),
                &[Token::MapEnd],
            ]
            .concat(),
            "unknown variant `Nope`, expected one of `Unit`, `Newtype`, `Map`, `Struct`, \
             `Aliased`, `alt`, `SkippedNewtype`",
        ),
        // A skipped variant cannot be read.
        (
            [
                &[Token::Map { len: None }][..],
                &int_tag("Skipped"),
                &[Token::MapEnd],
            ]
            .concat(),
            "unknown variant `Skipped`, expected one of `Unit`, `Newtype`, `Map`, `Struct`, \
             `Aliased`, `alt`, `SkippedNewtype`",
        ),
        (
            [
                &[Token::Map { len: None }][..],
                &int_tag("Unit"),
                &int_tag("Unit"),
                &[Token::MapEnd],
            ]
            .concat(),
            "duplicate field `t`",
        ),
        (
            [
                &[Token::Map { len: None }][..],
                &int_tag("Struct"),
                &[Token::MapEnd],
            ]
            .concat(),
            "missing field `a`",
        ),
        (
            vec![Token::U8(1)],
            "invalid type: integer `1`, expected internally tagged enum Internal",
        ),
    ];
    for (tokens, message) in &cases {
        assert_de_tokens_error::<Internal>(tokens, message);
    }
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(tag = "kind", expecting = "a shape")]
enum Shape {
    Circle {
        r: u8,
    },
    #[brelk(other)]
    Unknown,
}

#[test]
fn internally_tagged_other_and_expecting() {
    assert_de_tokens(
        &Shape::Unknown,
        &[
            Token::Map { len: None },
            Token::Str("kind"),
            Token::Str("square"),
            Token::MapEnd,
        ],
    );
    assert_de_tokens_error::<Shape>(
        &[Token::Bool(true)],
        "invalid type: boolean `true`, expected a shape",
    );
}

fn read_pair<'de, D: Deserializer<'de>>(d: D) -> Result<(u8, u8), D::Error> {
    let inner = Inner::deserialize(d)?;
    Ok((inner.x, inner.x + 1))
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(tag = "t")]
enum WithFn {
    #[brelk(deserialize_with = "read_pair")]
    Pair { lo: u8, hi: u8 },
}

#[test]
fn internally_tagged_variant_deserialize_with() {
    assert_de_tokens(
        &WithFn::Pair { lo: 4, hi: 5 },
        &[
            Token::Map { len: None },
            Token::Str("x"),
            Token::U8(4),
            Token::Str("t"),
            Token::Str("Pair"),
            Token::MapEnd,
        ],
    );
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(tag = "t")]
enum Borrowing<'a> {
    Text { s: &'a str },
}

#[test]
fn internally_tagged_json() {
    let value: Internal = brelk_json::from_str(r#"{"t":"Newtype","x":7}"#).unwrap();
    assert_eq!(value, Internal::Newtype(Inner { x: 7 }));
    for v in [
        Internal::Unit,
        Internal::Struct { a: 1, b: 2 },
        Internal::Newtype(Inner { x: 2 }),
    ] {
        let text = brelk_json::to_string(&v).unwrap();
        let back: Internal = brelk_json::from_str(&text).unwrap();
        assert_eq!(back, v, "{}", text);
    }
    let b: Borrowing = brelk_json::from_str(r#"{"s":"hi","t":"Text"}"#).unwrap();
    assert_eq!(b, Borrowing::Text { s: "hi" });
}

// ---------------------------------------------------------------------------
// Adjacently tagged

#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[brelk(tag = "t", content = "c")]
enum Adjacent {
    Unit,
    Newtype(u8),
    Maybe(Option<u8>),
    Tuple(u8, u8),
    Struct {
        a: u8,
    },
    #[brelk(skip_serializing)]
    SkippedNewtype(#[brelk(skip)] Opaque),
}

fn adj_tag(index: u32, variant: &'static str) -> Token {
    Token::UnitVariant {
        name: "Adjacent",
        variant_index: index,
        variant,
    }
}

fn adj(entries: &[Token]) -> Vec<Token> {
    [
        &[Token::Struct {
            name: "Adjacent",
            len: 2,
        }][..],
        entries,
        &[Token::StructEnd],
    ]
    .concat()
}

#[test]
fn adjacently_tagged_values() {
    let cases: Vec<(Adjacent, Vec<Token>)> = vec![
        (Adjacent::Unit, adj(&[Token::Str("t"), adj_tag(0, "Unit")])),
        (
            Adjacent::Unit,
            adj(&[
                Token::Str("t"),
                adj_tag(0, "Unit"),
                Token::Str("c"),
                Token::Unit,
            ]),
        ),
        (
            Adjacent::Newtype(1),
            adj(&[
                Token::Str("t"),
                adj_tag(1, "Newtype"),
                Token::Str("c"),
                Token::U8(1),
            ]),
        ),
        // Content first: buffered, then read once the tag is known.
        (
            Adjacent::Newtype(1),
            adj(&[
                Token::Str("c"),
                Token::U8(1),
                Token::Str("t"),
                adj_tag(1, "Newtype"),
            ]),
        ),
        (
            Adjacent::Tuple(1, 2),
            adj(&[
                Token::Str("c"),
                Token::Tuple { len: 2 },
                Token::U8(1),
                Token::U8(2),
                Token::TupleEnd,
                Token::Str("t"),
                adj_tag(3, "Tuple"),
            ]),
        ),
        (
            Adjacent::Struct { a: 4 },
            adj(&[
                Token::Str("t"),
                adj_tag(4, "Struct"),
                Token::Str("c"),
                Token::Struct {
                    name: "Struct",
                    len: 1,
                },
                Token::Str("a"),
                Token::U8(4),
                Token::StructEnd,
            ]),
        ),
        // Only the tag: an optional newtype reads as none.
        (
            Adjacent::Maybe(None),
            adj(&[Token::Str("t"), adj_tag(2, "Maybe")]),
        ),
        (
            Adjacent::SkippedNewtype(Opaque(0)),
            adj(&[Token::Str("t"), adj_tag(5, "SkippedNewtype")]),
        ),
        // Unknown keys are skipped.
        (
            Adjacent::Newtype(3),
            adj(&[
                Token::Str("x"),
                Token::Bool(true),
                Token::Str("t"),
                adj_tag(1, "Newtype"),
                Token::Str("y"),
                Token::Unit,
                Token::Str("c"),
                Token::U8(3),
                Token::Str("z"),
                Token::U8(0),
            ]),
        ),
        // The sequence form: variant (read as an identifier), then data.
        (
            Adjacent::Newtype(6),
            vec![
                Token::Seq { len: Some(2) },
                Token::Str("Newtype"),
                Token::U8(6),
                Token::SeqEnd,
            ],
        ),
        (
            Adjacent::Tuple(1, 2),
            vec![
                Token::Seq { len: Some(2) },
                Token::U32(3),
                Token::Seq { len: Some(2) },
                Token::U8(1),
                Token::U8(2),
                Token::SeqEnd,
                Token::SeqEnd,
            ],
        ),
    ];
    for (value, tokens) in &cases {
        assert_de_tokens(value, tokens);
    }
}

#[test]
fn adjacently_tagged_errors() {
    let cases: Vec<(Vec<Token>, &str)> = vec![
        (
            adj(&[Token::Str("t"), adj_tag(1, "Newtype")]),
            "missing field `c`",
        ),
        (
            adj(&[Token::Str("t"), adj_tag(3, "Tuple")]),
            "missing field `c`",
        ),
        (
            adj(&[Token::Str("t"), adj_tag(4, "Struct")]),
            "missing field `c`",
        ),
        (adj(&[Token::Str("c"), Token::U8(1)]), "missing field `t`"),
        (adj(&[]), "missing field `t`"),
        (
            adj(&[
                Token::Str("t"),
                adj_tag(0, "Unit"),
                Token::Str("t"),
                adj_tag(0, "Unit"),
            ]),
            "duplicate field `t`",
        ),
        (
            adj(&[Token::Str("c"), Token::U8(1), Token::Str("c"), Token::U8(1)]),
            "duplicate field `c`",
        ),
        // A third relevant key after a complete pair.
        (
            adj(&[
                Token::Str("t"),
                adj_tag(1, "Newtype"),
                Token::Str("c"),
                Token::U8(1),
                Token::Str("c"),
                Token::U8(2),
            ]),
            "duplicate field `c`",
        ),
        (
            adj(&[
                Token::Str("c"),
                Token::U8(1),
                Token::Str("t"),
                adj_tag(1, "Newtype"),
                Token::Str("t"),
                adj_tag(1, "Newtype"),
            ]),
            "duplicate field `t`",
        ),
        (
            vec![Token::Seq { len: Some(0) }, Token::SeqEnd],
            "invalid length 0, expected adjacently tagged enum Adjacent",
        ),
        (
            vec![
                Token::Seq { len: Some(1) },
                Token::Str("Newtype"),
                Token::SeqEnd,
            ],
            "invalid length 1, expected adjacently tagged enum Adjacent",
        ),
    ];
    for (tokens, message) in &cases {
        assert_de_tokens_error::<Adjacent>(tokens, message);
    }
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(tag = "t", content = "c", deny_unknown_fields)]
enum Strict {
    A(u8),
}

#[test]
fn adjacently_tagged_deny_unknown_fields() {
    assert_de_tokens(
        &Strict::A(1),
        &[
            Token::Struct {
                name: "Strict",
                len: 2,
            },
            Token::Str("t"),
            Token::UnitVariant {
                name: "Strict",
                variant_index: 0,
                variant: "A",
            },
            Token::Str("c"),
            Token::U8(1),
            Token::StructEnd,
        ],
    );
    assert_de_tokens_error::<Strict>(
        &[
            Token::Struct {
                name: "Strict",
                len: 2,
            },
            Token::Str("x"),
            Token::U8(1),
            Token::StructEnd,
        ],
        // The two-key visitor itself rejects the key.
        "invalid value: string \"x\", expected \"t\" or \"c\"",
    );
}

#[test]
fn adjacently_tagged_json() {
    for v in [
        Adjacent::Unit,
        Adjacent::Newtype(1),
        Adjacent::Maybe(Some(2)),
        Adjacent::Tuple(3, 4),
        Adjacent::Struct { a: 5 },
    ] {
        let text = brelk_json::to_string(&v).unwrap();
        let back: Adjacent = brelk_json::from_str(&text).unwrap();
        assert_eq!(back, v, "{}", text);
    }
    let v: Adjacent = brelk_json::from_str(r#"{"c":[1,2],"t":"Tuple"}"#).unwrap();
    assert_eq!(v, Adjacent::Tuple(1, 2));
    let v: Adjacent = brelk_json::from_str(r#"["Struct",{"a":9}]"#).unwrap();
    assert_eq!(v, Adjacent::Struct { a: 9 });
    let err = brelk_json::from_str::<Adjacent>(r#"{"t":"Nope","c":1}"#).unwrap_err();
    assert!(
        err.to_string().starts_with(
            "unknown variant `Nope`, expected one of `Unit`, `Newtype`, `Maybe`, `Tuple`, \
             `Struct`, `SkippedNewtype`"
        ),
        "{}",
        err
    );
}

#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[brelk(tag = "t", content = "c")]
enum Generic<'a, T> {
    Borrowed(&'a str),
    Owned(T),
}

#[test]
fn adjacently_tagged_generics_and_borrowing() {
    let v: Generic<u8> = brelk_json::from_str(r#"{"t":"Borrowed","c":"hi"}"#).unwrap();
    assert_eq!(v, Generic::Borrowed("hi"));
    let v: Generic<Vec<u8>> = brelk_json::from_str(r#"{"t":"Owned","c":[1]}"#).unwrap();
    assert_eq!(v, Generic::Owned(vec![1]));
}

fn read_opaque<'de, D: Deserializer<'de>>(d: D) -> Result<Opaque, D::Error> {
    u8::deserialize(d).map(Opaque)
}

// The field type implements nothing: only the function reads it.
#[derive(Deserialize, PartialEq, Debug)]
#[brelk(tag = "t", content = "c")]
enum WithFieldFn {
    N(#[brelk(deserialize_with = "read_opaque")] Opaque),
}

#[test]
fn adjacently_tagged_newtype_field_deserialize_with() {
    let tag = Token::UnitVariant {
        name: "WithFieldFn",
        variant_index: 0,
        variant: "N",
    };
    assert_de_tokens(
        &WithFieldFn::N(Opaque(3)),
        &[
            Token::Struct {
                name: "WithFieldFn",
                len: 2,
            },
            Token::Str("t"),
            tag,
            Token::Str("c"),
            Token::U8(3),
            Token::StructEnd,
        ],
    );
    assert_de_tokens_error::<WithFieldFn>(
        &[
            Token::Struct {
                name: "WithFieldFn",
                len: 1,
            },
            Token::Str("t"),
            tag,
            Token::StructEnd,
        ],
        "missing field `c`",
    );
}
