//! Field and variant attributes of `derive(Serialize)`: skipping, custom
//! serialize functions and flattening.

// Generated code must compile without any warning.
#![deny(warnings)]

use std::collections::BTreeMap;

use brelk::{Serialize, Serializer};
use brelk_test::{assert_ser_tokens, assert_ser_tokens_error, Token};

fn is_zero(n: &u8) -> bool {
    *n == 0
}

// Serializes a number as its decimal text; the wrong type here would be
// reported at the attribute.
fn as_text<S: Serializer>(n: &u8, s: S) -> Result<S::Ok, S::Error> {
    s.serialize_str(&n.to_string())
}

mod doubled {
    use brelk::Serializer;
    pub fn serialize<S: Serializer>(n: &u8, s: S) -> Result<S::Ok, S::Error> {
        s.serialize_u16(u16::from(*n) * 2)
    }
}

// A variant-level function receives every field of the variant.
fn sum_pair<S: Serializer>(a: &u8, b: &u8, s: S) -> Result<S::Ok, S::Error> {
    s.serialize_u16(u16::from(*a) + u16::from(*b))
}

fn unit_marker<S: Serializer>(s: S) -> Result<S::Ok, S::Error> {
    s.serialize_str("marker")
}

#[derive(Serialize)]
struct Skips {
    a: u8,
    #[brelk(skip_serializing)]
    #[allow(dead_code)]
    hidden: u8,
    #[brelk(skip_serializing_if = "is_zero")]
    maybe: u8,
    #[brelk(skip)]
    #[allow(dead_code)]
    both: u8,
}

#[derive(Serialize)]
struct TupleSkips(
    u8,
    #[brelk(skip_serializing)]
    #[allow(dead_code)]
    u8,
    #[brelk(skip_serializing_if = "is_zero")] u8,
);

#[derive(Serialize)]
enum VariantSkips {
    Tuple(u8, #[brelk(skip_serializing_if = "is_zero")] u8),
    Struct {
        #[brelk(skip_serializing_if = "is_zero")]
        a: u8,
        b: u8,
    },
}

#[test]
fn skip_serializing_and_run_time_lengths() {
    let struct_tokens = |maybe: u8| {
        let mut t = vec![Token::Struct {
            name: "Skips",
            len: if maybe == 0 { 1 } else { 2 },
        }];
        t.extend([Token::Str("a"), Token::U8(1)]);
        if maybe == 0 {
            t.push(Token::SkipField("maybe"));
        } else {
            t.extend([Token::Str("maybe"), Token::U8(maybe)]);
        }
        t.push(Token::StructEnd);
        t
    };
    for maybe in [0, 5] {
        assert_ser_tokens(
            &Skips {
                a: 1,
                hidden: 2,
                maybe,
                both: 3,
            },
            &struct_tokens(maybe),
        );
    }

    assert_ser_tokens(
        &TupleSkips(1, 2, 0),
        &[
            Token::TupleStruct {
                name: "TupleSkips",
                len: 1,
            },
            Token::U8(1),
            Token::TupleStructEnd,
        ],
    );
    assert_ser_tokens(
        &TupleSkips(1, 2, 3),
        &[
            Token::TupleStruct {
                name: "TupleSkips",
                len: 2,
            },
            Token::U8(1),
            Token::U8(3),
            Token::TupleStructEnd,
        ],
    );

    assert_ser_tokens(
        &VariantSkips::Tuple(1, 0),
        &[
            Token::TupleVariant {
                name: "VariantSkips",
                variant_index: 0,
                variant: "Tuple",
                len: 1,
            },
            Token::U8(1),
            Token::TupleVariantEnd,
        ],
    );
    assert_ser_tokens(
        &VariantSkips::Struct { a: 0, b: 2 },
        &[
            Token::StructVariant {
                name: "VariantSkips",
                variant_index: 1,
                variant: "Struct",
                len: 1,
            },
            Token::SkipField("a"),
            Token::Str("b"),
            Token::U8(2),
            Token::StructVariantEnd,
        ],
    );
}

#[derive(Serialize)]
struct WithFields {
    #[brelk(serialize_with = "as_text")]
    a: u8,
    #[brelk(with = "doubled")]
    b: u8,
    // The predicate sees the field itself, the serializer the wrapper.
    #[brelk(serialize_with = "as_text", skip_serializing_if = "is_zero")]
    c: u8,
}

#[derive(Serialize)]
struct WithTuple(#[brelk(serialize_with = "as_text")] u8, u8);

#[derive(Serialize)]
struct WithNewtype(#[brelk(with = "doubled")] u8);

#[derive(Serialize)]
enum WithVariants {
    Newtype(#[brelk(serialize_with = "as_text")] u8),
    #[brelk(serialize_with = "sum_pair")]
    Pair(u8, u8),
    #[brelk(serialize_with = "sum_pair")]
    Named {
        a: u8,
        b: u8,
    },
    #[brelk(serialize_with = "unit_marker")]
    Marker,
}

#[derive(Serialize)]
#[brelk(tag = "t", content = "c")]
enum AdjacentWith {
    #[brelk(serialize_with = "sum_pair")]
    Pair(u8, u8),
    #[brelk(serialize_with = "unit_marker")]
    Marker,
}

#[derive(Serialize)]
#[brelk(tag = "t")]
enum InternalWith {
    #[brelk(serialize_with = "unit_marker")]
    Marker,
}

#[test]
fn serialize_with_on_fields() {
    assert_ser_tokens(
        &WithFields { a: 7, b: 4, c: 0 },
        &[
            Token::Struct {
                name: "WithFields",
                len: 2,
            },
            Token::Str("a"),
            Token::Str("7"),
            Token::Str("b"),
            Token::U16(8),
            Token::SkipField("c"),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &WithFields { a: 7, b: 4, c: 12 },
        &[
            Token::Struct {
                name: "WithFields",
                len: 3,
            },
            Token::Str("a"),
            Token::Str("7"),
            Token::Str("b"),
            Token::U16(8),
            Token::Str("c"),
            Token::Str("12"),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &WithTuple(1, 2),
        &[
            Token::TupleStruct {
                name: "WithTuple",
                len: 2,
            },
            Token::Str("1"),
            Token::U8(2),
            Token::TupleStructEnd,
        ],
    );
    assert_ser_tokens(
        &WithNewtype(21),
        &[
            Token::NewtypeStruct {
                name: "WithNewtype",
            },
            Token::U16(42),
        ],
    );
}

#[test]
fn serialize_with_on_variants() {
    let nv = |index: u32, variant: &'static str| Token::NewtypeVariant {
        name: "WithVariants",
        variant_index: index,
        variant,
    };
    assert_ser_tokens(
        &WithVariants::Newtype(3),
        &[nv(0, "Newtype"), Token::Str("3")],
    );
    assert_ser_tokens(&WithVariants::Pair(3, 4), &[nv(1, "Pair"), Token::U16(7)]);
    assert_ser_tokens(
        &WithVariants::Named { a: 3, b: 5 },
        &[nv(2, "Named"), Token::U16(8)],
    );
    assert_ser_tokens(
        &WithVariants::Marker,
        &[nv(3, "Marker"), Token::Str("marker")],
    );

    let tag = |index: u32, variant: &'static str| Token::UnitVariant {
        name: "AdjacentWith",
        variant_index: index,
        variant,
    };
    assert_ser_tokens(
        &AdjacentWith::Pair(1, 2),
        &[
            Token::Struct {
                name: "AdjacentWith",
                len: 2,
            },
            Token::Str("t"),
            tag(0, "Pair"),
            Token::Str("c"),
            Token::U16(3),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &AdjacentWith::Marker,
        &[
            Token::Struct {
                name: "AdjacentWith",
                len: 2,
            },
            Token::Str("t"),
            tag(1, "Marker"),
            Token::Str("c"),
            Token::Str("marker"),
            Token::StructEnd,
        ],
    );
    // An internally tagged variant written by a function gets the tag
    // injected into whatever the function writes; a string cannot take it.
    assert_ser_tokens_error(
        &InternalWith::Marker,
        &[],
        "cannot serialize tagged newtype variant InternalWith::Marker containing a string",
    );
}

#[derive(Serialize)]
struct Extra {
    e: u8,
}

#[derive(Serialize)]
struct Flattened {
    a: u8,
    #[brelk(flatten)]
    extra: Extra,
    #[brelk(flatten)]
    map: BTreeMap<&'static str, u8>,
    #[brelk(flatten)]
    none: Option<Extra>,
}

#[derive(Serialize)]
struct FlattenSkipped {
    a: u8,
    #[brelk(flatten, skip_serializing)]
    #[allow(dead_code)]
    extra: Extra,
}

#[derive(Serialize)]
#[brelk(tag = "kind")]
struct TaggedFlattened {
    #[brelk(flatten)]
    extra: Extra,
    #[brelk(skip_serializing_if = "is_zero")]
    z: u8,
}

#[derive(Serialize)]
enum FlatExternal {
    V {
        a: u8,
        #[brelk(flatten)]
        extra: Extra,
    },
}

#[derive(Serialize)]
#[brelk(tag = "t")]
enum FlatInternal {
    V {
        a: u8,
        #[brelk(flatten)]
        extra: Extra,
    },
    // Every field skipped: the tag entry is still written.
    W {
        #[brelk(flatten, skip_serializing)]
        #[allow(dead_code)]
        extra: Extra,
    },
}

#[derive(Serialize)]
#[brelk(untagged)]
enum FlatUntagged {
    V {
        a: u8,
        #[brelk(flatten)]
        extra: Extra,
    },
}

#[test]
fn flatten_in_structs() {
    let mut map = BTreeMap::new();
    map.insert("m", 9);
    assert_ser_tokens(
        &Flattened {
            a: 1,
            extra: Extra { e: 2 },
            map,
            none: None,
        },
        &[
            Token::Map { len: None },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("e"),
            Token::U8(2),
            Token::Str("m"),
            Token::U8(9),
            Token::MapEnd,
        ],
    );
    // A skipped flattened field leaves the struct form in place.
    assert_ser_tokens(
        &FlattenSkipped {
            a: 1,
            extra: Extra { e: 2 },
        },
        &[
            Token::Struct {
                name: "FlattenSkipped",
                len: 1,
            },
            Token::Str("a"),
            Token::U8(1),
            Token::StructEnd,
        ],
    );
    // In map form a field skipped at run time writes nothing.
    assert_ser_tokens(
        &TaggedFlattened {
            extra: Extra { e: 2 },
            z: 0,
        },
        &[
            Token::Map { len: None },
            Token::Str("kind"),
            Token::Str("TaggedFlattened"),
            Token::Str("e"),
            Token::U8(2),
            Token::MapEnd,
        ],
    );
}

#[test]
fn flatten_in_struct_variants() {
    assert_ser_tokens(
        &FlatExternal::V {
            a: 1,
            extra: Extra { e: 2 },
        },
        &[
            Token::NewtypeVariant {
                name: "FlatExternal",
                variant_index: 0,
                variant: "V",
            },
            Token::Map { len: None },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("e"),
            Token::U8(2),
            Token::MapEnd,
        ],
    );
    assert_ser_tokens(
        &FlatInternal::V {
            a: 1,
            extra: Extra { e: 2 },
        },
        &[
            Token::Map { len: None },
            Token::Str("t"),
            Token::Str("V"),
            Token::Str("a"),
            Token::U8(1),
            Token::Str("e"),
            Token::U8(2),
            Token::MapEnd,
        ],
    );
    assert_ser_tokens(
        &FlatInternal::W {
            extra: Extra { e: 2 },
        },
        &[
            Token::Map { len: None },
            Token::Str("t"),
            Token::Str("W"),
            Token::MapEnd,
        ],
    );
    assert_ser_tokens(
        &FlatUntagged::V {
            a: 1,
            extra: Extra { e: 2 },
        },
        &[
            Token::Map { len: None },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("e"),
            Token::U8(2),
            Token::MapEnd,
        ],
    );
}

#[derive(Serialize)]
struct FlattenScalar {
    #[brelk(flatten)]
    n: u8,
}

#[derive(Serialize)]
#[brelk(tag = "t")]
enum TaggedSeq {
    V(Vec<u8>),
}

#[test]
fn runtime_errors_name_the_type_and_variant() {
    assert_ser_tokens_error(
        &FlattenScalar { n: 1 },
        &[Token::Map { len: None }],
        "can only flatten structs and maps (got an integer)",
    );
    assert_ser_tokens_error(
        &TaggedSeq::V(vec![1]),
        &[],
        "cannot serialize tagged newtype variant TaggedSeq::V containing a sequence",
    );
}
