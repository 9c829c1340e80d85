//! `derive(Deserialize)` on externally tagged enums (the default
//! representation) and on enums whose last variants are `untagged`: exact
//! tokens in, values and error messages out, and JSON round trips.

// Generated code must compile without any warning.
#![deny(warnings)]

use std::borrow::Cow;
use std::marker::PhantomData;

use brelk::de::{Deserializer, Error as _};
use brelk::{Deserialize, Serialize};
use brelk_test::{assert_de_tokens, assert_de_tokens_error, assert_tokens, Token};

#[derive(Serialize, Deserialize, PartialEq, Debug)]
enum Shape {
    Dot,
    Circle(u32),
    Segment(i8, String),
    Rect { w: u16, h: u16 },
}

#[test]
fn every_shape_round_trips_through_its_variant_tokens() {
    assert_tokens(
        &Shape::Dot,
        &[Token::UnitVariant {
            name: "Shape",
            variant_index: 0,
            variant: "Dot",
        }],
    );
    assert_tokens(
        &Shape::Circle(5),
        &[
            Token::NewtypeVariant {
                name: "Shape",
                variant_index: 1,
                variant: "Circle",
            },
            Token::U32(5),
        ],
    );
    assert_tokens(
        &Shape::Segment(-1, "s".to_owned()),
        &[
            Token::TupleVariant {
                name: "Shape",
                variant_index: 2,
                variant: "Segment",
                len: 2,
            },
            Token::I8(-1),
            Token::Str("s"),
            Token::TupleVariantEnd,
        ],
    );
    assert_tokens(
        &Shape::Rect { w: 3, h: 4 },
        &[
            Token::StructVariant {
                name: "Shape",
                variant_index: 3,
                variant: "Rect",
                len: 2,
            },
            Token::Str("w"),
            Token::U16(3),
            Token::Str("h"),
            Token::U16(4),
            Token::StructVariantEnd,
        ],
    );
}

#[test]
fn the_variant_is_named_by_string_bytes_or_index() {
    // `Token::Enum`: the variant identifier and the data follow as tokens.
    assert_de_tokens(
        &Shape::Dot,
        &[
            Token::Enum { name: "Shape" },
            Token::Str("Dot"),
            Token::Unit,
        ],
    );
    assert_de_tokens(
        &Shape::Circle(9),
        &[Token::Enum { name: "Shape" }, Token::U32(1), Token::U32(9)],
    );
    assert_de_tokens(
        &Shape::Circle(9),
        &[
            Token::Enum { name: "Shape" },
            Token::Bytes(b"Circle"),
            Token::U32(9),
        ],
    );
    assert_de_tokens(
        &Shape::Rect { w: 1, h: 2 },
        &[
            Token::Enum { name: "Shape" },
            Token::BorrowedStr("Rect"),
            Token::Seq { len: Some(2) },
            Token::U16(1),
            Token::U16(2),
            Token::SeqEnd,
        ],
    );
}

#[test]
fn errors_name_the_variant_the_shape_and_the_enum() {
    let cases: &[(&[Token], &str)] = &[
        (
            &[Token::UnitVariant {
                name: "Shape",
                variant_index: 0,
                variant: "Blob",
            }],
            "unknown variant `Blob`, expected one of `Dot`, `Circle`, `Segment`, `Rect`",
        ),
        (
            &[
                Token::Enum { name: "Shape" },
                Token::Bytes(b"Blob"),
                Token::Unit,
            ],
            "unknown variant `Blob`, expected one of `Dot`, `Circle`, `Segment`, `Rect`",
        ),
        (
            &[Token::Enum { name: "Shape" }, Token::U32(4), Token::Unit],
            "invalid value: integer `4`, expected variant index 0 <= i < 4",
        ),
        (
            &[Token::UnitVariant {
                name: "Shape",
                variant_index: 1,
                variant: "Circle",
            }],
            "invalid type: unit variant, expected newtype variant",
        ),
        (
            &[
                Token::NewtypeVariant {
                    name: "Shape",
                    variant_index: 0,
                    variant: "Dot",
                },
                Token::U8(0),
            ],
            "invalid type: newtype variant, expected unit variant",
        ),
        (
            &[Token::Str("Dot")],
            "invalid type: string \"Dot\", expected enum Shape",
        ),
        (
            &[
                Token::TupleVariant {
                    name: "Shape",
                    variant_index: 2,
                    variant: "Segment",
                    len: 1,
                },
                Token::I8(1),
                Token::TupleVariantEnd,
            ],
            "invalid length 1, expected tuple variant Shape::Segment with 2 elements",
        ),
        (
            &[
                Token::StructVariant {
                    name: "Shape",
                    variant_index: 3,
                    variant: "Rect",
                    len: 1,
                },
                Token::Str("w"),
                Token::U16(1),
                Token::StructVariantEnd,
            ],
            "missing field `h`",
        ),
        (
            &[
                Token::NewtypeVariant {
                    name: "Shape",
                    variant_index: 1,
                    variant: "Circle",
                },
                Token::Str("x"),
            ],
            "invalid type: string \"x\", expected u32",
        ),
    ];
    for (tokens, message) in cases {
        assert_de_tokens_error::<Shape>(tokens, message);
    }
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(rename = "Mode", rename_all = "kebab-case")]
enum Renamed {
    FastPath,
    #[brelk(alias = "slow", alias = "Slowly")]
    SlowPath,
    #[brelk(skip_deserializing)]
    #[allow(dead_code)]
    Hidden,
    Last,
}

#[test]
fn renames_aliases_and_skipped_variants() {
    let unit = |variant| {
        [Token::UnitVariant {
            name: "Mode",
            variant_index: 0,
            variant,
        }]
    };
    assert_de_tokens(&Renamed::FastPath, &unit("fast-path"));
    assert_de_tokens(&Renamed::SlowPath, &unit("slow-path"));
    assert_de_tokens(&Renamed::SlowPath, &unit("slow"));
    assert_de_tokens(&Renamed::SlowPath, &unit("Slowly"));
    assert_de_tokens(&Renamed::Last, &unit("last"));
    // A skipped variant is unknown; every accepted name is listed, the
    // aliases in sorted order at their variant's position.
    assert_de_tokens_error::<Renamed>(
        &unit("hidden"),
        "unknown variant `hidden`, expected one of `fast-path`, `Slowly`, `slow`, `slow-path`, `last`",
    );
    assert_de_tokens_error::<Renamed>(
        &unit("FastPath"),
        "unknown variant `FastPath`, expected one of `fast-path`, `Slowly`, `slow`, `slow-path`, `last`",
    );
    // Indices count the deserialized variants only.
    assert_de_tokens(
        &Renamed::Last,
        &[Token::Enum { name: "Mode" }, Token::U8(2), Token::Unit],
    );
    assert_de_tokens_error::<Renamed>(
        &[Token::Enum { name: "Mode" }, Token::U8(3), Token::Unit],
        "invalid value: integer `3`, expected variant index 0 <= i < 3",
    );
}

#[derive(Deserialize, PartialEq, Debug)]
enum WithOther {
    Known(u8),
    #[brelk(other)]
    Unknown,
}

#[test]
fn unknown_names_and_indices_go_to_the_other_variant() {
    assert_de_tokens(
        &WithOther::Known(1),
        &[
            Token::NewtypeVariant {
                name: "WithOther",
                variant_index: 0,
                variant: "Known",
            },
            Token::U8(1),
        ],
    );
    assert_de_tokens(
        &WithOther::Unknown,
        &[Token::UnitVariant {
            name: "WithOther",
            variant_index: 7,
            variant: "Whatever",
        }],
    );
    assert_de_tokens(
        &WithOther::Unknown,
        &[
            Token::Enum { name: "WithOther" },
            Token::U64(99),
            Token::Unit,
        ],
    );
    assert_de_tokens(
        &WithOther::Unknown,
        &[Token::UnitVariant {
            name: "WithOther",
            variant_index: 1,
            variant: "Unknown",
        }],
    );
    // The catch-all is a unit variant: data after an unknown name is refused.
    assert_de_tokens_error::<WithOther>(
        &[
            Token::NewtypeVariant {
                name: "WithOther",
                variant_index: 7,
                variant: "Whatever",
            },
            Token::U8(1),
        ],
        "invalid type: newtype variant, expected unit variant",
    );
}

#[derive(Deserialize, PartialEq, Debug)]
enum Empty {}

#[derive(Deserialize, PartialEq, Debug)]
enum AllSkipped {
    #[brelk(skip_deserializing)]
    #[allow(dead_code)]
    A,
    #[brelk(skip_deserializing)]
    #[allow(dead_code)]
    B(u8),
}

#[test]
fn an_enum_without_deserialized_variants_reads_nothing() {
    assert_de_tokens_error::<Empty>(
        &[Token::UnitVariant {
            name: "Empty",
            variant_index: 0,
            variant: "A",
        }],
        "unknown variant `A`, there are no variants",
    );
    assert_de_tokens_error::<AllSkipped>(
        &[Token::UnitVariant {
            name: "AllSkipped",
            variant_index: 0,
            variant: "A",
        }],
        "unknown variant `A`, there are no variants",
    );
    assert_de_tokens_error::<Empty>(
        &[Token::Enum { name: "Empty" }, Token::U8(0), Token::Unit],
        "invalid value: integer `0`, expected variant index 0 <= i < 0",
    );
}

fn zero() -> u8 {
    0
}

fn parse_pair<'de, D: Deserializer<'de>>(d: D) -> Result<(u8, u8), D::Error> {
    let text = String::deserialize(d)?;
    let (a, b) = text
        .split_once('-')
        .ok_or_else(|| D::Error::custom("no dash"))?;
    let a = a.parse().map_err(D::Error::custom)?;
    let b = b.parse().map_err(D::Error::custom)?;
    Ok((a, b))
}

fn parse_u8<'de, D: Deserializer<'de>>(d: D) -> Result<u8, D::Error> {
    let text = <&str>::deserialize(d)?;
    text.parse().map_err(D::Error::custom)
}

fn from_unit<'de, D: Deserializer<'de>>(d: D) -> Result<(), D::Error> {
    let n = u8::deserialize(d)?;
    if n == 0 {
        Ok(())
    } else {
        Err(D::Error::custom("expected zero"))
    }
}

fn single<'de, D: Deserializer<'de>>(d: D) -> Result<u16, D::Error> {
    u16::deserialize(d).map(|v| v * 10)
}

#[derive(Deserialize, PartialEq, Debug)]
enum Custom {
    #[brelk(deserialize_with = "parse_pair")]
    Pair(u8, u8),
    Text(#[brelk(deserialize_with = "parse_u8")] u8),
    #[brelk(deserialize_with = "from_unit")]
    Nothing,
    #[brelk(deserialize_with = "single")]
    One {
        v: u16,
    },
    Skipped(#[brelk(skip_deserializing, default = "zero")] u8),
}

#[test]
fn deserialize_with_on_variants_and_fields() {
    let newtype = |variant| Token::NewtypeVariant {
        name: "Custom",
        variant_index: 0,
        variant,
    };
    // A variant function reads the variant's data as one value.
    assert_de_tokens(&Custom::Pair(3, 4), &[newtype("Pair"), Token::Str("3-4")]);
    assert_de_tokens(&Custom::Nothing, &[newtype("Nothing"), Token::U8(0)]);
    assert_de_tokens(&Custom::One { v: 50 }, &[newtype("One"), Token::U16(5)]);
    // A field function reads the newtype's only field.
    assert_de_tokens(
        &Custom::Text(42),
        &[newtype("Text"), Token::BorrowedStr("42")],
    );
    assert_de_tokens_error::<Custom>(&[newtype("Pair"), Token::Str("34")], "no dash");
    assert_de_tokens_error::<Custom>(&[newtype("Nothing"), Token::U8(1)], "expected zero");
    assert_de_tokens_error::<Custom>(
        &[Token::TupleVariant {
            name: "Custom",
            variant_index: 0,
            variant: "Pair",
            len: 2,
        }],
        "invalid type: tuple variant, expected newtype variant",
    );
    // A newtype whose field is skipped is read as a unit variant.
    assert_de_tokens(
        &Custom::Skipped(0),
        &[Token::UnitVariant {
            name: "Custom",
            variant_index: 4,
            variant: "Skipped",
        }],
    );
    assert_de_tokens_error::<Custom>(
        &[newtype("Skipped"), Token::U8(1)],
        "invalid type: newtype variant, expected unit variant",
    );
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(expecting = "a colour by name")]
enum Colour {
    Red,
    Mix(u8, u8),
}

#[test]
fn a_custom_expecting_text_replaces_the_enum_text() {
    assert_de_tokens_error::<Colour>(
        &[Token::Bool(true)],
        "invalid type: boolean `true`, expected a colour by name",
    );
    assert_de_tokens_error::<Colour>(
        &[
            Token::TupleVariant {
                name: "Colour",
                variant_index: 1,
                variant: "Mix",
                len: 0,
            },
            Token::TupleVariantEnd,
        ],
        "invalid length 0, expected a colour by name",
    );
    assert_de_tokens(
        &Colour::Red,
        &[Token::UnitVariant {
            name: "Colour",
            variant_index: 0,
            variant: "Red",
        }],
    );
}

#[derive(Deserialize, PartialEq, Debug)]
enum Generic<T, U> {
    Value(T),
    Pair {
        first: T,
        second: U,
    },
    #[brelk(skip_deserializing)]
    #[allow(dead_code)]
    Never(PhantomData<U>),
}

#[derive(Deserialize, PartialEq, Debug)]
enum Borrowing<'a, 'b> {
    Plain(&'a str),
    Bytes(&'b [u8]),
    Cowed(#[brelk(borrow)] Cow<'a, str>),
    Both { s: &'a str, t: &'b str },
}

#[test]
fn generic_and_borrowing_enums() {
    assert_de_tokens(
        &Generic::<String, u8>::Value("v".to_owned()),
        &[
            Token::NewtypeVariant {
                name: "Generic",
                variant_index: 0,
                variant: "Value",
            },
            Token::String("v"),
        ],
    );
    assert_de_tokens(
        &Generic::<u8, bool>::Pair {
            first: 1,
            second: true,
        },
        &[
            Token::StructVariant {
                name: "Generic",
                variant_index: 1,
                variant: "Pair",
                len: 2,
            },
            Token::Str("second"),
            Token::Bool(true),
            Token::Str("first"),
            Token::U8(1),
            Token::StructVariantEnd,
        ],
    );

    let newtype = |variant| Token::NewtypeVariant {
        name: "Borrowing",
        variant_index: 0,
        variant,
    };
    assert_de_tokens(
        &Borrowing::Plain("p"),
        &[newtype("Plain"), Token::BorrowedStr("p")],
    );
    assert_de_tokens(
        &Borrowing::Bytes(b"b"),
        &[newtype("Bytes"), Token::BorrowedBytes(b"b")],
    );
    let tokens = [newtype("Cowed"), Token::BorrowedStr("c")];
    let mut de = brelk_test::Deserializer::new(&tokens);
    match Borrowing::deserialize(&mut de).unwrap() {
        Borrowing::Cowed(Cow::Borrowed("c")) => {}
        other => panic!("not borrowed: {:?}", other),
    }
    assert_de_tokens(
        &Borrowing::Both { s: "s", t: "t" },
        &[
            Token::StructVariant {
                name: "Borrowing",
                variant_index: 3,
                variant: "Both",
                len: 2,
            },
            Token::BorrowedStr("s"),
            Token::BorrowedStr("s"),
            Token::BorrowedStr("t"),
            Token::BorrowedStr("t"),
            Token::StructVariantEnd,
        ],
    );
    // A transient string cannot be borrowed.
    assert_de_tokens_error::<Borrowing>(
        &[newtype("Plain"), Token::String("p")],
        "invalid type: string \"p\", expected a borrowed string",
    );
}

// A remote enum: the local mirror reads into the remote type.
mod remote {
    #[derive(PartialEq, Debug)]
    pub enum Level {
        Low,
        High(u8),
    }
}

#[derive(Deserialize)]
#[brelk(remote = "remote::Level")]
enum LevelDef {
    Low,
    High(u8),
}

#[derive(Deserialize, PartialEq, Debug)]
struct Holder {
    #[brelk(with = "LevelDef")]
    level: remote::Level,
}

#[test]
fn a_remote_enum_reads_the_remote_type() {
    assert_de_tokens(
        &Holder {
            level: remote::Level::High(2),
        },
        &[
            Token::Struct {
                name: "Holder",
                len: 1,
            },
            Token::Str("level"),
            Token::NewtypeVariant {
                name: "LevelDef",
                variant_index: 1,
                variant: "High",
            },
            Token::U8(2),
            Token::StructEnd,
        ],
    );
    let tokens = [Token::UnitVariant {
        name: "LevelDef",
        variant_index: 0,
        variant: "Low",
    }];
    let mut de = brelk_test::Deserializer::new(&tokens);
    assert_eq!(LevelDef::deserialize(&mut de).unwrap(), remote::Level::Low);
}

// Tagged variants first, then the untagged ones, which are tried only when
// the tagged reading fails.
#[derive(Deserialize, PartialEq, Debug)]
enum Mixed {
    Tagged(u8),
    Unit,
    #[brelk(untagged)]
    Number(u64),
    #[brelk(untagged)]
    Text(String),
}

#[derive(Deserialize, PartialEq, Debug)]
enum OnlyUntagged {
    #[brelk(untagged)]
    Flag(bool),
    #[brelk(untagged)]
    Word(String),
}

#[test]
fn untagged_variants_after_tagged_ones() {
    // The input is buffered first, so the tagged variants are read from the
    // buffer's enum forms: a one-entry map or a string.
    assert_de_tokens(
        &Mixed::Tagged(3),
        &[
            Token::Map { len: Some(1) },
            Token::Str("Tagged"),
            Token::U8(3),
            Token::MapEnd,
        ],
    );
    assert_de_tokens(&Mixed::Unit, &[Token::Str("Unit")]);
    assert_de_tokens(&Mixed::Number(7), &[Token::U64(7)]);
    assert_de_tokens(&Mixed::Text("t".to_owned()), &[Token::Str("t")]);
    // A tagged variant with the wrong data is not an error of its own: the
    // untagged variants get their turn, and then the whole enum fails.
    assert_de_tokens_error::<Mixed>(
        &[
            Token::Map { len: Some(1) },
            Token::Str("Tagged"),
            Token::Str("x"),
            Token::MapEnd,
        ],
        "data did not match any variant of untagged enum Mixed",
    );
    assert_de_tokens_error::<Mixed>(
        &[Token::Bool(true)],
        "data did not match any variant of untagged enum Mixed",
    );
    // The format's own enum access cannot be buffered.
    assert_de_tokens_error::<Mixed>(
        &[Token::UnitVariant {
            name: "Mixed",
            variant_index: 1,
            variant: "Unit",
        }],
        "untagged and internally tagged enums do not support enum input",
    );

    assert_de_tokens(&OnlyUntagged::Flag(true), &[Token::Bool(true)]);
    assert_de_tokens(&OnlyUntagged::Word("w".to_owned()), &[Token::Str("w")]);
    assert_de_tokens_error::<OnlyUntagged>(
        &[Token::U8(1)],
        "data did not match any variant of untagged enum OnlyUntagged",
    );
}

// The tagged attempt uses the container's representation.
#[derive(Deserialize, PartialEq, Debug)]
#[brelk(tag = "kind")]
enum InternalMixed {
    Point {
        x: i32,
    },
    #[brelk(untagged)]
    Bare(i32),
}

#[test]
fn untagged_variants_after_internally_tagged_ones() {
    assert_de_tokens(
        &InternalMixed::Point { x: 1 },
        &[
            Token::Map { len: Some(2) },
            Token::Str("kind"),
            Token::Str("Point"),
            Token::Str("x"),
            Token::I32(1),
            Token::MapEnd,
        ],
    );
    assert_de_tokens(&InternalMixed::Bare(-4), &[Token::I32(-4)]);
    assert_de_tokens_error::<InternalMixed>(
        &[
            Token::Map { len: Some(1) },
            Token::Str("x"),
            Token::I32(1),
            Token::MapEnd,
        ],
        "data did not match any variant of untagged enum InternalMixed",
    );
    let value: Vec<InternalMixed> = brelk_json::from_str(r#"[{"x":2,"kind":"Point"},7]"#).unwrap();
    assert_eq!(
        value,
        [InternalMixed::Point { x: 2 }, InternalMixed::Bare(7)]
    );
}

#[test]
fn json_round_trips() {
    let cases = [
        (Shape::Dot, r#""Dot""#),
        (Shape::Circle(2), r#"{"Circle":2}"#),
        (
            Shape::Segment(-3, "x".to_owned()),
            r#"{"Segment":[-3,"x"]}"#,
        ),
        (Shape::Rect { w: 1, h: 2 }, r#"{"Rect":{"w":1,"h":2}}"#),
    ];
    for (value, text) in cases {
        assert_eq!(brelk_json::to_string(&value).unwrap(), text);
        assert_eq!(brelk_json::from_str::<Shape>(text).unwrap(), value);
    }
    let vec: Vec<Shape> = brelk_json::from_str(r#"[{"Rect":[5,6]},"Dot"]"#).unwrap();
    assert_eq!(vec, [Shape::Rect { w: 5, h: 6 }, Shape::Dot]);

    let borrowed: Borrowing = brelk_json::from_str(r#"{"Plain":"abc"}"#).unwrap();
    assert_eq!(borrowed, Borrowing::Plain("abc"));

    let mixed: Vec<Mixed> = brelk_json::from_str(r#"[{"Tagged":1},"Unit",5,"word"]"#).unwrap();
    assert_eq!(
        mixed,
        [
            Mixed::Tagged(1),
            Mixed::Unit,
            Mixed::Number(5),
            Mixed::Text("word".to_owned())
        ]
    );

    for text in [r#""Blob""#, r#"{"Dot":1}"#, r#"{"Circle":"x"}"#, "3"] {
        let err = brelk_json::from_str::<Shape>(text).unwrap_err().to_string();
        assert!(err.contains(" at line 1 column "), "{}: {}", text, err);
    }
    let err = brelk_json::from_str::<Shape>(r#""Blob""#)
        .unwrap_err()
        .to_string();
    assert!(
        err.starts_with(
            "unknown variant `Blob`, expected one of `Dot`, `Circle`, `Segment`, `Rect`"
        ),
        "{}",
        err
    );
}
