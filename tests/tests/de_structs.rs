//! `derive(Deserialize)` on unit, newtype and tuple structs, and the
//! container forms that do not depend on the shape (`transparent`, `from`,
//! `try_from`, `remote`): exact tokens in, values and error messages out.

// Generated code must compile without any warning.
#![deny(warnings)]

use std::fmt;
use std::marker::PhantomData;

use brelk::de::Error as _;
use brelk::{Deserialize, Deserializer, Serialize};
use brelk_test::{assert_de_tokens, assert_de_tokens_error, assert_tokens, Token};

#[derive(Serialize, Deserialize, PartialEq, Debug)]
struct Unit;

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(rename = "Renamed")]
struct RenamedUnit;

#[derive(Serialize, Deserialize, PartialEq, Debug)]
struct Newtype(u8);

#[derive(Serialize, Deserialize, PartialEq, Debug)]
struct Tuple<'a>(u8, &'a str);

#[derive(Deserialize, PartialEq, Debug)]
struct EmptyTuple();

#[derive(Deserialize, PartialEq, Debug)]
struct SkipMiddle(u8, #[brelk(skip_deserializing)] u16, u8);

#[derive(Deserialize, PartialEq, Debug)]
struct SkippedNewtype(#[brelk(skip_deserializing)] u8);

#[test]
fn unit_struct_reads_a_unit() {
    assert_tokens(&Unit, &[Token::UnitStruct { name: "Unit" }]);
    assert_de_tokens(&Unit, &[Token::Unit]);
    assert_de_tokens(&RenamedUnit, &[Token::UnitStruct { name: "Renamed" }]);
    assert_de_tokens_error::<Unit>(
        &[Token::U8(1)],
        "invalid type: integer `1`, expected unit struct Unit",
    );
    // The expecting text names the type, not its deserialize name.
    assert_de_tokens_error::<RenamedUnit>(
        &[Token::Bool(true)],
        "invalid type: boolean `true`, expected unit struct RenamedUnit",
    );
}

#[test]
fn newtype_struct_reads_its_field_directly_or_from_a_sequence() {
    assert_tokens(
        &Newtype(7),
        &[Token::NewtypeStruct { name: "Newtype" }, Token::U8(7)],
    );
    assert_de_tokens(
        &Newtype(7),
        &[Token::Seq { len: Some(1) }, Token::U8(7), Token::SeqEnd],
    );
    assert_de_tokens_error::<Newtype>(
        &[Token::Seq { len: Some(0) }, Token::SeqEnd],
        "invalid length 0, expected tuple struct Newtype with 1 element",
    );
    assert_de_tokens_error::<Newtype>(
        &[Token::NewtypeStruct { name: "Newtype" }, Token::Str("x")],
        "invalid type: string \"x\", expected u8",
    );
    assert_de_tokens_error::<Newtype>(
        &[Token::Unit],
        "invalid type: unit, expected tuple struct Newtype",
    );
}

#[test]
fn tuple_struct_reads_a_sequence() {
    assert_tokens(
        &Tuple(1, "a"),
        &[
            Token::TupleStruct {
                name: "Tuple",
                len: 2,
            },
            Token::U8(1),
            Token::BorrowedStr("a"),
            Token::TupleStructEnd,
        ],
    );
    assert_de_tokens(&EmptyTuple(), &[Token::Seq { len: Some(0) }, Token::SeqEnd]);
    // Too few elements: the index of the first missing one.
    assert_de_tokens_error::<Tuple>(
        &[
            Token::TupleStruct {
                name: "Tuple",
                len: 1,
            },
            Token::U8(1),
            Token::TupleStructEnd,
        ],
        "invalid length 1, expected tuple struct Tuple with 2 elements",
    );
    assert_de_tokens_error::<Tuple>(
        &[Token::Seq { len: Some(0) }, Token::SeqEnd],
        "invalid length 0, expected tuple struct Tuple with 2 elements",
    );
}

#[test]
fn skipped_fields_take_their_default_and_are_not_counted() {
    assert_de_tokens(
        &SkipMiddle(1, 0, 3),
        &[
            Token::TupleStruct {
                name: "SkipMiddle",
                len: 2,
            },
            Token::U8(1),
            Token::U8(3),
            Token::TupleStructEnd,
        ],
    );
    // The third field is the second element read: sequence index 1.
    assert_de_tokens_error::<SkipMiddle>(
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
        "invalid length 1, expected tuple struct SkipMiddle with 2 elements",
    );
    // A newtype always reads its field through `visit_newtype_struct`; from a
    // sequence it reads nothing.
    assert_de_tokens(
        &SkippedNewtype(9),
        &[
            Token::NewtypeStruct {
                name: "SkippedNewtype",
            },
            Token::U8(9),
        ],
    );
    assert_de_tokens(
        &SkippedNewtype(0),
        &[Token::Seq { len: Some(0) }, Token::SeqEnd],
    );
}

// ---------------------------------------------------------------------------
// Defaults

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(default)]
struct ContainerDefault(u8, u8);

impl Default for ContainerDefault {
    fn default() -> Self {
        ContainerDefault(5, 6)
    }
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(default = "ContainerDefaultFn::make")]
struct ContainerDefaultFn(u8, #[brelk(default = "seven")] u8, u8);

impl ContainerDefaultFn {
    fn make() -> Self {
        ContainerDefaultFn(10, 11, 12)
    }
}

fn seven() -> u8 {
    7
}

#[derive(Deserialize, PartialEq, Debug)]
struct FieldDefaults(u8, #[brelk(default)] u8, #[brelk(default = "seven")] u8);

#[test]
fn short_sequences_are_filled_from_defaults() {
    assert_de_tokens(
        &ContainerDefault(1, 6),
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
    );
    assert_de_tokens(
        &ContainerDefault(5, 6),
        &[Token::Seq { len: Some(0) }, Token::SeqEnd],
    );
    // The field's own default wins over the container's.
    assert_de_tokens(
        &ContainerDefaultFn(1, 7, 12),
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
    );
    assert_de_tokens(
        &FieldDefaults(1, 0, 7),
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
    );
    // A field without any default still fails.
    assert_de_tokens_error::<FieldDefaults>(
        &[Token::Seq { len: Some(0) }, Token::SeqEnd],
        "invalid length 0, expected tuple struct FieldDefaults with 3 elements",
    );
}

// ---------------------------------------------------------------------------
// Custom expecting text

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(expecting = "a pair of bytes")]
struct Pair(u8, u8);

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(expecting = "nothing at all")]
struct Nothing;

#[test]
fn custom_expecting_replaces_every_text() {
    assert_de_tokens_error::<Pair>(
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
        "invalid length 1, expected a pair of bytes",
    );
    assert_de_tokens_error::<Pair>(
        &[Token::Bool(false)],
        "invalid type: boolean `false`, expected a pair of bytes",
    );
    assert_de_tokens_error::<Nothing>(
        &[Token::U8(3)],
        "invalid type: integer `3`, expected nothing at all",
    );
}

// ---------------------------------------------------------------------------
// deserialize_with

fn from_text<'de, D>(deserializer: D) -> Result<u32, D::Error>
where
    D: Deserializer<'de>,
{
    let text = String::deserialize(deserializer)?;
    text.parse().map_err(D::Error::custom)
}

#[derive(Deserialize, PartialEq, Debug)]
struct TextNewtype(#[brelk(deserialize_with = "from_text")] u32);

#[derive(Deserialize, PartialEq, Debug)]
struct TextTuple(u8, #[brelk(deserialize_with = "from_text")] u32);

// The wrapper is generic over the container's parameters.
#[derive(Deserialize, PartialEq, Debug)]
struct TextGeneric<T>(T, #[brelk(deserialize_with = "from_text")] u32);

#[test]
fn deserialize_with_calls_the_function() {
    assert_de_tokens(
        &TextNewtype(42),
        &[
            Token::NewtypeStruct {
                name: "TextNewtype",
            },
            Token::Str("42"),
        ],
    );
    assert_de_tokens(
        &TextNewtype(42),
        &[
            Token::Seq { len: Some(1) },
            Token::String("42"),
            Token::SeqEnd,
        ],
    );
    assert_de_tokens_error::<TextNewtype>(
        &[
            Token::NewtypeStruct {
                name: "TextNewtype",
            },
            Token::Str("x"),
        ],
        "invalid digit found in string",
    );
    assert_de_tokens(
        &TextTuple(1, 2),
        &[
            Token::TupleStruct {
                name: "TextTuple",
                len: 2,
            },
            Token::U8(1),
            Token::Str("2"),
            Token::TupleStructEnd,
        ],
    );
    assert_de_tokens_error::<TextTuple>(
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
        "invalid length 1, expected tuple struct TextTuple with 2 elements",
    );
    assert_de_tokens(
        &TextGeneric(true, 3),
        &[
            Token::Seq { len: Some(2) },
            Token::Bool(true),
            Token::Str("3"),
            Token::SeqEnd,
        ],
    );
}

// ---------------------------------------------------------------------------
// Borrowing

#[derive(Deserialize, PartialEq, Debug)]
struct Borrowing<'a, 'b>(&'a str, &'b [u8]);

#[derive(Deserialize, PartialEq, Debug)]
struct StaticStr(&'static str);

// A `'static` borrow makes the deserializer lifetime `'static`, so a
// parameter may be called `'de`.
#[derive(Deserialize, PartialEq, Debug)]
struct StaticWithDe<'de>(&'static str, PhantomData<&'de ()>);

#[test]
fn borrowed_fields_point_into_the_input() {
    let tokens = [
        Token::Seq { len: Some(2) },
        Token::BorrowedStr("text"),
        Token::BorrowedBytes(b"bytes"),
        Token::SeqEnd,
    ];
    let mut de = brelk_test::Deserializer::new(&tokens);
    let value = Borrowing::deserialize(&mut de).unwrap();
    assert_eq!(value, Borrowing("text", b"bytes"));
    assert!(std::ptr::eq(value.0, "text") || value.0.as_ptr() == "text".as_ptr());

    // A transient string cannot be borrowed.
    assert_de_tokens_error::<Borrowing>(
        &[
            Token::Seq { len: Some(2) },
            Token::Str("text"),
            Token::BorrowedBytes(b"bytes"),
            Token::SeqEnd,
        ],
        "invalid type: string \"text\", expected a borrowed string",
    );

    assert_de_tokens(
        &StaticStr("s"),
        &[
            Token::NewtypeStruct { name: "StaticStr" },
            Token::BorrowedStr("s"),
        ],
    );
    assert_de_tokens(
        &StaticWithDe("s", PhantomData),
        &[
            Token::Seq { len: Some(2) },
            Token::BorrowedStr("s"),
            Token::Unit,
            Token::SeqEnd,
        ],
    );
}

// ---------------------------------------------------------------------------
// Generics

// Implements neither trait: only a missing bound lets these derives compile.
#[derive(PartialEq, Debug, Default)]
struct Opaque;

#[derive(Deserialize, PartialEq, Debug)]
struct Generic<T, U>(T, PhantomData<U>);

#[derive(Deserialize, PartialEq, Debug)]
struct SkippedParam<T, U: Default>(T, #[brelk(skip_deserializing)] U);

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(bound = "T: Deserialize<'de>")]
struct ExplicitBound<T>(T, u8);

#[test]
fn inferred_bounds_cover_only_the_parameters_read() {
    assert_de_tokens(
        &Generic::<u8, Opaque>(1, PhantomData),
        &[
            Token::Seq { len: Some(2) },
            Token::U8(1),
            Token::Unit,
            Token::SeqEnd,
        ],
    );
    assert_de_tokens(
        &SkippedParam::<u8, Opaque>(1, Opaque),
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
    );
    assert_de_tokens(
        &ExplicitBound(String::from("x"), 2),
        &[
            Token::Seq { len: Some(2) },
            Token::String("x"),
            Token::U8(2),
            Token::SeqEnd,
        ],
    );
}

// ---------------------------------------------------------------------------
// transparent, from, try_from

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(transparent)]
struct Transparent<T> {
    value: T,
    #[brelk(skip)]
    marker: PhantomData<T>,
    #[brelk(skip, default = "seven")]
    extra: u8,
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(transparent)]
struct TransparentWith(#[brelk(deserialize_with = "from_text")] u32);

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(from = "u8")]
struct FromByte(u16);

impl From<u8> for FromByte {
    fn from(v: u8) -> Self {
        FromByte(u16::from(v) * 2)
    }
}

#[derive(Deserialize, PartialEq, Debug)]
#[brelk(try_from = "i32")]
enum Sign {
    Negative,
    Positive,
}

#[derive(Debug)]
struct ZeroError;

impl fmt::Display for ZeroError {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("zero has no sign")
    }
}

impl TryFrom<i32> for Sign {
    type Error = ZeroError;
    fn try_from(v: i32) -> Result<Self, ZeroError> {
        match v {
            0 => Err(ZeroError),
            v if v < 0 => Ok(Sign::Negative),
            _ => Ok(Sign::Positive),
        }
    }
}

#[test]
fn shape_independent_bodies() {
    assert_de_tokens(
        &Transparent {
            value: 3u8,
            marker: PhantomData,
            extra: 7,
        },
        &[Token::U8(3)],
    );
    assert_de_tokens(&TransparentWith(5), &[Token::Str("5")]);
    assert_de_tokens(&FromByte(8), &[Token::U8(4)]);
    assert_de_tokens(&Sign::Negative, &[Token::I32(-3)]);
    assert_de_tokens(&Sign::Positive, &[Token::I32(3)]);
    assert_de_tokens_error::<Sign>(&[Token::I32(0)], "zero has no sign");
    assert_de_tokens_error::<FromByte>(
        &[Token::Str("x")],
        "invalid type: string \"x\", expected u8",
    );
}

// ---------------------------------------------------------------------------
// Remote

mod other {
    #[derive(PartialEq, Debug)]
    pub struct Pair(pub u8, pub String);

    #[derive(PartialEq, Debug)]
    pub struct Sealed(u16);

    impl Sealed {
        pub fn new(v: u16) -> Self {
            Sealed(v)
        }
        pub fn get(&self) -> u16 {
            self.0
        }
    }
}

#[derive(Serialize, Deserialize)]
#[brelk(remote = "other::Pair")]
struct PairDef(u8, String);

// A getter means the mirror is built and converted.
#[derive(Serialize, Deserialize)]
#[brelk(remote = "other::Sealed")]
struct SealedDef(#[brelk(getter = "other::Sealed::get")] u16);

impl From<SealedDef> for other::Sealed {
    fn from(def: SealedDef) -> Self {
        other::Sealed::new(def.0)
    }
}

#[derive(Serialize, Deserialize, PartialEq, Debug)]
struct Holder(
    #[brelk(with = "PairDef")] other::Pair,
    #[brelk(with = "SealedDef")] other::Sealed,
);

#[test]
fn remote_mirrors_build_the_remote_type() {
    assert_tokens(
        &Holder(other::Pair(1, String::from("a")), other::Sealed::new(9)),
        &[
            Token::TupleStruct {
                name: "Holder",
                len: 2,
            },
            Token::TupleStruct {
                name: "PairDef",
                len: 2,
            },
            Token::U8(1),
            Token::Str("a"),
            Token::TupleStructEnd,
            Token::NewtypeStruct { name: "SealedDef" },
            Token::U16(9),
            Token::TupleStructEnd,
        ],
    );
    // The expecting text names the remote type.
    assert_de_tokens_error::<Holder>(
        &[
            Token::Seq { len: Some(1) },
            Token::Seq { len: Some(1) },
            Token::U8(1),
            Token::SeqEnd,
        ],
        "invalid length 1, expected tuple struct Pair with 2 elements",
    );
}

// ---------------------------------------------------------------------------
// JSON

#[test]
fn json_round_trips() {
    assert_eq!(brelk_json::from_str::<Unit>("null").unwrap(), Unit);
    assert_eq!(brelk_json::from_str::<Newtype>("7").unwrap(), Newtype(7));
    let text = brelk_json::to_string(&Tuple(1, "a")).unwrap();
    assert_eq!(text, r#"[1,"a"]"#);
    assert_eq!(brelk_json::from_str::<Tuple>(&text).unwrap(), Tuple(1, "a"));
    assert_eq!(
        brelk_json::from_str::<ContainerDefault>("[9]").unwrap(),
        ContainerDefault(9, 6)
    );
    assert_eq!(
        brelk_json::from_str::<Tuple>("[1]")
            .unwrap_err()
            .to_string(),
        "invalid length 1, expected tuple struct Tuple with 2 elements at line 1 column 3"
    );
    assert_eq!(
        brelk_json::from_str::<Unit>("1").unwrap_err().to_string(),
        "invalid type: integer `1`, expected unit struct Unit at line 1 column 1"
    );
}
