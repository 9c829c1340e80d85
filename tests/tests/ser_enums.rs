//! `derive(Serialize)` on enums: every variant shape in each of the four
//! representations, per-variant `untagged`, and skipped variants.

// Generated code must compile without any warning.
#![deny(warnings)]

use brelk::Serialize;
use brelk_test::{assert_ser_tokens, assert_ser_tokens_error, Token};

#[derive(Serialize)]
enum External {
    Unit,
    Newtype(u8),
    Tuple(u8, u8),
    Struct { a: u8 },
    SkippedNewtype(#[brelk(skip_serializing)] u8),
}

#[derive(Serialize)]
#[brelk(tag = "t")]
enum Internal {
    Unit,
    Newtype(Inner),
    Struct {
        a: u8,
    },
    SkippedNewtype(#[brelk(skip_serializing)] u8),
    #[brelk(untagged)]
    Loose(u8),
}

#[derive(Serialize)]
#[brelk(tag = "t", content = "c")]
enum Adjacent {
    Unit,
    Newtype(u8),
    Tuple(u8, u8),
    Struct { a: u8 },
    SkippedNewtype(#[brelk(skip_serializing)] u8),
}

#[derive(Serialize)]
#[brelk(untagged)]
enum Untagged {
    Unit,
    Newtype(u8),
    Tuple(u8, u8),
    Struct { a: u8 },
    SkippedNewtype(#[brelk(skip_serializing)] u8),
}

#[derive(Serialize)]
struct Inner {
    x: u8,
}

#[test]
fn externally_tagged() {
    let cases: &[(External, &[Token])] = &[
        (
            External::Unit,
            &[Token::UnitVariant {
                name: "External",
                variant_index: 0,
                variant: "Unit",
            }],
        ),
        (
            External::Newtype(1),
            &[
                Token::NewtypeVariant {
                    name: "External",
                    variant_index: 1,
                    variant: "Newtype",
                },
                Token::U8(1),
            ],
        ),
        (
            External::Tuple(1, 2),
            &[
                Token::TupleVariant {
                    name: "External",
                    variant_index: 2,
                    variant: "Tuple",
                    len: 2,
                },
                Token::U8(1),
                Token::U8(2),
                Token::TupleVariantEnd,
            ],
        ),
        (
            External::Struct { a: 3 },
            &[
                Token::StructVariant {
                    name: "External",
                    variant_index: 3,
                    variant: "Struct",
                    len: 1,
                },
                Token::Str("a"),
                Token::U8(3),
                Token::StructVariantEnd,
            ],
        ),
        (
            External::SkippedNewtype(9),
            &[Token::UnitVariant {
                name: "External",
                variant_index: 4,
                variant: "SkippedNewtype",
            }],
        ),
    ];
    for (value, tokens) in cases {
        assert_ser_tokens(value, tokens);
    }
}

#[test]
fn internally_tagged() {
    let cases: &[(Internal, &[Token])] = &[
        (
            Internal::Unit,
            &[
                Token::Struct {
                    name: "Internal",
                    len: 1,
                },
                Token::Str("t"),
                Token::Str("Unit"),
                Token::StructEnd,
            ],
        ),
        (
            Internal::Newtype(Inner { x: 5 }),
            &[
                Token::Struct {
                    name: "Inner",
                    len: 2,
                },
                Token::Str("t"),
                Token::Str("Newtype"),
                Token::Str("x"),
                Token::U8(5),
                Token::StructEnd,
            ],
        ),
        (
            // The tag comes first and counts in the length.
            Internal::Struct { a: 3 },
            &[
                Token::Struct {
                    name: "Internal",
                    len: 2,
                },
                Token::Str("t"),
                Token::Str("Struct"),
                Token::Str("a"),
                Token::U8(3),
                Token::StructEnd,
            ],
        ),
        (
            Internal::SkippedNewtype(9),
            &[
                Token::Struct {
                    name: "Internal",
                    len: 1,
                },
                Token::Str("t"),
                Token::Str("SkippedNewtype"),
                Token::StructEnd,
            ],
        ),
        // An untagged variant ignores the container's tag.
        (Internal::Loose(4), &[Token::U8(4)]),
    ];
    for (value, tokens) in cases {
        assert_ser_tokens(value, tokens);
    }
}

#[test]
fn adjacently_tagged() {
    let tag = |index: u32, variant: &'static str| Token::UnitVariant {
        name: "Adjacent",
        variant_index: index,
        variant,
    };
    let cases: Vec<(Adjacent, Vec<Token>)> = vec![
        (
            Adjacent::Unit,
            vec![
                Token::Struct {
                    name: "Adjacent",
                    len: 1,
                },
                Token::Str("t"),
                tag(0, "Unit"),
                Token::StructEnd,
            ],
        ),
        (
            Adjacent::Newtype(1),
            vec![
                Token::Struct {
                    name: "Adjacent",
                    len: 2,
                },
                Token::Str("t"),
                tag(1, "Newtype"),
                Token::Str("c"),
                Token::U8(1),
                Token::StructEnd,
            ],
        ),
        (
            Adjacent::Tuple(1, 2),
            vec![
                Token::Struct {
                    name: "Adjacent",
                    len: 2,
                },
                Token::Str("t"),
                tag(2, "Tuple"),
                Token::Str("c"),
                Token::Tuple { len: 2 },
                Token::U8(1),
                Token::U8(2),
                Token::TupleEnd,
                Token::StructEnd,
            ],
        ),
        (
            // The content struct is named by the variant.
            Adjacent::Struct { a: 3 },
            vec![
                Token::Struct {
                    name: "Adjacent",
                    len: 2,
                },
                Token::Str("t"),
                tag(3, "Struct"),
                Token::Str("c"),
                Token::Struct {
                    name: "Struct",
                    len: 1,
                },
                Token::Str("a"),
                Token::U8(3),
                Token::StructEnd,
                Token::StructEnd,
            ],
        ),
        (
            Adjacent::SkippedNewtype(9),
            vec![
                Token::Struct {
                    name: "Adjacent",
                    len: 1,
                },
                Token::Str("t"),
                tag(4, "SkippedNewtype"),
                Token::StructEnd,
            ],
        ),
    ];
    for (value, tokens) in &cases {
        assert_ser_tokens(value, tokens);
    }
}

#[test]
fn untagged() {
    let cases: &[(Untagged, &[Token])] = &[
        (Untagged::Unit, &[Token::Unit]),
        (Untagged::Newtype(1), &[Token::U8(1)]),
        (
            Untagged::Tuple(1, 2),
            &[
                Token::Tuple { len: 2 },
                Token::U8(1),
                Token::U8(2),
                Token::TupleEnd,
            ],
        ),
        (
            // The content struct is named by the enum.
            Untagged::Struct { a: 3 },
            &[
                Token::Struct {
                    name: "Untagged",
                    len: 1,
                },
                Token::Str("a"),
                Token::U8(3),
                Token::StructEnd,
            ],
        ),
        (Untagged::SkippedNewtype(9), &[Token::Unit]),
    ];
    for (value, tokens) in cases {
        assert_ser_tokens(value, tokens);
    }
}

#[allow(dead_code)]
#[derive(Serialize)]
enum Skips {
    A,
    #[brelk(skip_serializing)]
    B(u8),
    C {
        x: u8,
    },
    #[brelk(skip_serializing)]
    D {
        y: u8,
    },
    #[brelk(skip_serializing)]
    E,
}

#[test]
fn skipped_variants_keep_indices_and_fail_at_run_time() {
    assert_ser_tokens(
        &Skips::C { x: 1 },
        &[
            Token::StructVariant {
                name: "Skips",
                variant_index: 2,
                variant: "C",
                len: 1,
            },
            Token::Str("x"),
            Token::U8(1),
            Token::StructVariantEnd,
        ],
    );
    for (value, name) in [
        (Skips::B(1), "B"),
        (Skips::D { y: 1 }, "D"),
        (Skips::E, "E"),
    ] {
        assert_ser_tokens_error(
            &value,
            &[],
            &format!("the enum variant Skips::{} cannot be serialized", name),
        );
    }
}
