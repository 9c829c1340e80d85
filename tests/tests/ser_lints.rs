//! Generated code stays quiet: deprecated items, `#[non_exhaustive]`, raw
//! identifiers, visibility and every representation of a generic enum, in
//! a crate that turns every warning into an error (and is linted with
//! `cargo clippy -- -D warnings` by the test script).

#![deny(warnings)]

use brelk::Serialize;
use brelk_test::{assert_ser_tokens, Token};

#[deprecated]
#[derive(Serialize)]
struct OldStruct {
    a: u8,
}

#[derive(Serialize)]
enum HasOldVariant {
    #[deprecated]
    Old,
    New,
}

#[derive(Serialize)]
#[allow(clippy::all, deprecated)]
#[deprecated = "use something else"]
pub struct OldTuple(pub u8, pub u8);

#[derive(Serialize)]
struct HasDeprecatedField {
    #[deprecated]
    a: u8,
}

#[derive(Serialize)]
#[non_exhaustive]
pub enum Open {
    A,
}

#[derive(Serialize)]
pub(crate) struct RawNames {
    r#type: u8,
    r#match: (),
}

#[derive(Serialize)]
#[brelk(tag = "type", content = "value")]
pub enum Adjacent<'a, T: Clone> {
    Unit,
    Newtype(&'a T),
    Tuple(T, #[brelk(skip_serializing)] u8),
    Struct {
        #[brelk(skip_serializing_if = "Option::is_none")]
        t: Option<T>,
    },
}

#[derive(Serialize)]
#[brelk(untagged)]
pub enum Untagged<T> {
    A(T),
    B {
        t: T,
        #[brelk(skip_serializing)]
        u: u8,
    },
    C(#[brelk(skip_serializing)] T),
    D,
}

// Only the test's own uses of the deprecated items are allowed; the derived
// impls have to carry their own allowance.
#[test]
#[allow(deprecated)]
fn deprecated_and_other_quiet_items() {
    assert_ser_tokens(
        &OldStruct { a: 1 },
        &[
            Token::Struct {
                name: "OldStruct",
                len: 1,
            },
            Token::Str("a"),
            Token::U8(1),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &HasOldVariant::Old,
        &[Token::UnitVariant {
            name: "HasOldVariant",
            variant_index: 0,
            variant: "Old",
        }],
    );
    assert_ser_tokens(
        &HasOldVariant::New,
        &[Token::UnitVariant {
            name: "HasOldVariant",
            variant_index: 1,
            variant: "New",
        }],
    );
    assert_ser_tokens(
        &OldTuple(1, 2),
        &[
            Token::TupleStruct {
                name: "OldTuple",
                len: 2,
            },
            Token::U8(1),
            Token::U8(2),
            Token::TupleStructEnd,
        ],
    );
    assert_ser_tokens(
        &HasDeprecatedField { a: 3 },
        &[
            Token::Struct {
                name: "HasDeprecatedField",
                len: 1,
            },
            Token::Str("a"),
            Token::U8(3),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &Open::A,
        &[Token::UnitVariant {
            name: "Open",
            variant_index: 0,
            variant: "A",
        }],
    );
    assert_ser_tokens(
        &RawNames {
            r#type: 1,
            r#match: (),
        },
        &[
            Token::Struct {
                name: "RawNames",
                len: 2,
            },
            Token::Str("type"),
            Token::U8(1),
            Token::Str("match"),
            Token::Unit,
            Token::StructEnd,
        ],
    );
    let tag = |i: u32, v: &'static str| Token::UnitVariant {
        name: "Adjacent",
        variant_index: i,
        variant: v,
    };
    assert_ser_tokens(
        &Adjacent::<'_, u8>::Tuple(1, 2),
        &[
            Token::Struct {
                name: "Adjacent",
                len: 2,
            },
            Token::Str("type"),
            tag(2, "Tuple"),
            Token::Str("value"),
            Token::Tuple { len: 1 },
            Token::U8(1),
            Token::TupleEnd,
            Token::StructEnd,
        ],
    );
    let empty: Adjacent<'_, u8> = Adjacent::Struct { t: None };
    assert_ser_tokens(
        &empty,
        &[
            Token::Struct {
                name: "Adjacent",
                len: 2,
            },
            Token::Str("type"),
            tag(3, "Struct"),
            Token::Str("value"),
            Token::Struct {
                name: "Struct",
                len: 0,
            },
            Token::SkipField("t"),
            Token::StructEnd,
            Token::StructEnd,
        ],
    );
    let x = 5u8;
    assert_ser_tokens(
        &Adjacent::Newtype(&x),
        &[
            Token::Struct {
                name: "Adjacent",
                len: 2,
            },
            Token::Str("type"),
            tag(1, "Newtype"),
            Token::Str("value"),
            Token::U8(5),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &Untagged::B { t: 1u8, u: 2 },
        &[
            Token::Struct {
                name: "Untagged",
                len: 1,
            },
            Token::Str("t"),
            Token::U8(1),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(&Untagged::C(1u8), &[Token::Unit]);
    assert_ser_tokens(&Untagged::<u8>::D, &[Token::Unit]);
}
