//! Container-level behaviour of `derive(Serialize)`: conversions, remote
//! mirrors and getters, names, generics and bounds, `Self`, the runtime path.

// Generated code must compile without any warning.
#![deny(warnings)]

extern crate brelk as renamed_runtime;

use std::marker::PhantomData;

use brelk::{Serialize, Serializer};
use brelk_test::{assert_ser_tokens, Token};

fn as_text<S: Serializer>(n: &u8, s: S) -> Result<S::Ok, S::Error> {
    s.serialize_str(&n.to_string())
}

// ---------------------------------------------------------------------------
// into, transparent

#[derive(Clone, Serialize)]
#[brelk(into = "u16")]
struct Celsius(u8);

impl From<Celsius> for u16 {
    fn from(c: Celsius) -> u16 {
        u16::from(c.0) + 273
    }
}

#[derive(Serialize)]
#[brelk(transparent)]
struct Meters {
    value: f64,
    #[brelk(skip)]
    unit: PhantomData<u8>,
}

#[derive(Serialize)]
#[brelk(transparent)]
struct Text(#[brelk(serialize_with = "as_text")] u8);

// Fields of a packed struct are copied out before they are serialized.
#[derive(Serialize)]
#[repr(C, packed)]
struct Packed {
    a: u8,
    b: u32,
}

#[test]
fn into_and_transparent() {
    assert_ser_tokens(&Celsius(20), &[Token::U16(293)]);
    assert_ser_tokens(
        &Meters {
            value: 1.5,
            unit: PhantomData,
        },
        &[Token::F64(1.5)],
    );
    assert_ser_tokens(&Text(42), &[Token::Str("42")]);
    assert_ser_tokens(
        &Packed { a: 1, b: 2 },
        &[
            Token::Struct {
                name: "Packed",
                len: 2,
            },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("b"),
            Token::U32(2),
            Token::StructEnd,
        ],
    );
}

// ---------------------------------------------------------------------------
// remote mirrors

mod other {
    pub struct Pair {
        pub a: u8,
        pub b: u8,
    }

    pub struct Opaque {
        id: u32,
        name: String,
    }

    impl Opaque {
        pub fn new(id: u32, name: &str) -> Self {
            Opaque {
                id,
                name: name.to_owned(),
            }
        }
        pub fn id(&self) -> u32 {
            self.id
        }
        pub fn name(&self) -> &String {
            &self.name
        }
    }

    #[repr(C, packed)]
    pub struct Packed {
        pub a: u16,
        pub b: u32,
    }

    pub struct Wrapper<T> {
        pub inner: T,
    }

    pub enum Shape {
        Circle(f64),
        Square { side: f64 },
        Empty,
    }
}

#[derive(Serialize)]
#[brelk(remote = "other::Pair")]
struct PairDef {
    a: u8,
    #[brelk(rename = "second")]
    b: u8,
}

#[derive(Serialize)]
#[brelk(remote = "other::Opaque")]
struct OpaqueDef {
    #[brelk(getter = "other::Opaque::id")]
    id: u32,
    #[brelk(getter = "other::Opaque::name")]
    name: String,
}

#[derive(Serialize)]
#[repr(C, packed)]
#[brelk(remote = "other::Packed")]
struct PackedDef {
    a: u16,
    b: u32,
}

#[derive(Serialize)]
#[brelk(remote = "other::Wrapper")]
struct WrapperDef<T> {
    inner: T,
}

#[derive(Serialize)]
#[brelk(remote = "other::Shape")]
enum ShapeDef {
    Circle(f64),
    Square { side: f64 },
    Empty,
}

#[derive(Serialize)]
struct UsesRemotes {
    #[brelk(with = "PairDef")]
    pair: other::Pair,
    #[brelk(with = "OpaqueDef")]
    opaque: other::Opaque,
    #[brelk(with = "PackedDef")]
    packed: other::Packed,
    #[brelk(serialize_with = "WrapperDef::serialize")]
    wrapper: other::Wrapper<&'static str>,
    #[brelk(with = "ShapeDef")]
    shape: other::Shape,
}

#[test]
fn remote_mirrors_and_getters() {
    let value = UsesRemotes {
        pair: other::Pair { a: 1, b: 2 },
        opaque: other::Opaque::new(77, "o"),
        packed: other::Packed { a: 3, b: 4 },
        wrapper: other::Wrapper { inner: "w" },
        shape: other::Shape::Square { side: 2.0 },
    };
    assert_ser_tokens(
        &value,
        &[
            Token::Struct {
                name: "UsesRemotes",
                len: 5,
            },
            Token::Str("pair"),
            // The mirror's name is written, not the remote type's.
            Token::Struct {
                name: "PairDef",
                len: 2,
            },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("second"),
            Token::U8(2),
            Token::StructEnd,
            Token::Str("opaque"),
            Token::Struct {
                name: "OpaqueDef",
                len: 2,
            },
            Token::Str("id"),
            Token::U32(77),
            Token::Str("name"),
            Token::Str("o"),
            Token::StructEnd,
            Token::Str("packed"),
            Token::Struct {
                name: "PackedDef",
                len: 2,
            },
            Token::Str("a"),
            Token::U16(3),
            Token::Str("b"),
            Token::U32(4),
            Token::StructEnd,
            Token::Str("wrapper"),
            Token::Struct {
                name: "WrapperDef",
                len: 1,
            },
            Token::Str("inner"),
            Token::Str("w"),
            Token::StructEnd,
            Token::Str("shape"),
            Token::StructVariant {
                name: "ShapeDef",
                variant_index: 1,
                variant: "Square",
                len: 1,
            },
            Token::Str("side"),
            Token::F64(2.0),
            Token::StructVariantEnd,
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &ShapeBox(other::Shape::Circle(1.0)),
        &[
            Token::NewtypeStruct { name: "ShapeBox" },
            Token::NewtypeVariant {
                name: "ShapeDef",
                variant_index: 0,
                variant: "Circle",
            },
            Token::F64(1.0),
        ],
    );
    assert_ser_tokens(
        &ShapeBox(other::Shape::Empty),
        &[
            Token::NewtypeStruct { name: "ShapeBox" },
            Token::UnitVariant {
                name: "ShapeDef",
                variant_index: 2,
                variant: "Empty",
            },
        ],
    );
}

#[derive(Serialize)]
struct ShapeBox(#[brelk(with = "ShapeDef")] other::Shape);

// ---------------------------------------------------------------------------
// names

#[derive(Serialize)]
#[brelk(rename = "Settings", rename_all = "camelCase")]
struct Renamed {
    user_id: u8,
    #[brelk(rename = "KIND")]
    kind_of: u8,
    r#type: u8,
}

#[derive(Serialize)]
#[brelk(rename_all = "snake_case", rename_all_fields = "SCREAMING_SNAKE_CASE")]
enum RenamedEnum {
    UserLogin {
        field_one: u8,
    },
    #[brelk(rename_all = "kebab-case")]
    AdminAction {
        field_two: u8,
    },
    #[brelk(rename = "third")]
    GuestVisit,
}

#[test]
fn rename_rules() {
    assert_ser_tokens(
        &Renamed {
            user_id: 1,
            kind_of: 2,
            r#type: 3,
        },
        &[
            Token::Struct {
                name: "Settings",
                len: 3,
            },
            Token::Str("userId"),
            Token::U8(1),
            Token::Str("KIND"),
            Token::U8(2),
            Token::Str("type"),
            Token::U8(3),
            Token::StructEnd,
        ],
    );
    let cases: &[(RenamedEnum, &[Token])] = &[
        (
            RenamedEnum::UserLogin { field_one: 1 },
            &[
                Token::StructVariant {
                    name: "RenamedEnum",
                    variant_index: 0,
                    variant: "user_login",
                    len: 1,
                },
                Token::Str("FIELD_ONE"),
                Token::U8(1),
                Token::StructVariantEnd,
            ],
        ),
        (
            // The variant's own rule wins over the container's field rule.
            RenamedEnum::AdminAction { field_two: 2 },
            &[
                Token::StructVariant {
                    name: "RenamedEnum",
                    variant_index: 1,
                    variant: "admin_action",
                    len: 1,
                },
                Token::Str("field-two"),
                Token::U8(2),
                Token::StructVariantEnd,
            ],
        ),
        (
            RenamedEnum::GuestVisit,
            &[Token::UnitVariant {
                name: "RenamedEnum",
                variant_index: 2,
                variant: "third",
            }],
        ),
    ];
    for (value, tokens) in cases {
        assert_ser_tokens(value, tokens);
    }
}

// ---------------------------------------------------------------------------
// generics and bounds

/// Implements nothing of the runtime: a type parameter set to it compiles
/// only if no `Serialize` bound was put on that parameter.
struct NotSerialize;

trait HasAssoc {
    type A;
}

impl HasAssoc for NotSerialize {
    type A = u8;
}

#[derive(Serialize)]
struct Inferred<T> {
    a: T,
    marker: PhantomData<T>,
}

#[derive(Serialize)]
struct OnlyPhantom<T> {
    marker: PhantomData<T>,
}

#[derive(Serialize)]
struct SkippedParam<T> {
    #[brelk(skip_serializing)]
    #[allow(dead_code)]
    t: T,
    n: u8,
}

fn count<S: Serializer, T>(v: &[T], s: S) -> Result<S::Ok, S::Error> {
    s.serialize_u64(v.len() as u64)
}

#[derive(Serialize)]
struct WithParam<T> {
    #[brelk(serialize_with = "count")]
    v: Vec<T>,
}

#[derive(Serialize)]
struct Associated<T: Iterator> {
    item: T::Item,
}

// Inference would bound `T` through the qualified self type; the explicit
// bound replaces it.
#[derive(Serialize)]
#[brelk(bound = "T::A: brelk::Serialize")]
struct ContainerBound<T: HasAssoc> {
    a: <T as HasAssoc>::A,
}

#[derive(Serialize)]
struct FieldBound<T: HasAssoc> {
    #[brelk(bound(serialize = "T::A: brelk::Serialize"))]
    a: <T as HasAssoc>::A,
}

#[derive(Serialize)]
enum VariantBound<T: HasAssoc> {
    #[brelk(bound(serialize = "T::A: brelk::Serialize"))]
    V(<T as HasAssoc>::A),
    #[brelk(skip_serializing)]
    #[allow(dead_code)]
    W(T),
}

#[derive(Serialize)]
struct Defaults<T = u8> {
    t: T,
}

#[derive(Serialize)]
struct Lifetimes<'a, 'b: 'a, T: 'a + ?Sized> {
    s: &'a str,
    t: &'b [&'a T],
}

#[derive(Serialize)]
struct ConstGeneric<const N: usize> {
    a: [u8; N],
}

#[derive(Serialize)]
struct WhereClause<T>
where
    T: Copy,
{
    t: T,
}

#[derive(Serialize)]
struct Node {
    v: u8,
    next: Option<Box<Self>>,
}

#[derive(Serialize)]
enum List<T> {
    Cons(T, Box<Self>),
    Nil,
}

#[test]
fn generics_and_bounds() {
    let pair = |name: &'static str, key: &'static str, v: Token| {
        vec![
            Token::Struct { name, len: 1 },
            Token::Str(key),
            v,
            Token::StructEnd,
        ]
    };
    assert_ser_tokens(
        &Inferred {
            a: 1u8,
            marker: PhantomData,
        },
        &[
            Token::Struct {
                name: "Inferred",
                len: 2,
            },
            Token::Str("a"),
            Token::U8(1),
            Token::Str("marker"),
            Token::UnitStruct {
                name: "PhantomData",
            },
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &OnlyPhantom::<NotSerialize> {
            marker: PhantomData,
        },
        &pair(
            "OnlyPhantom",
            "marker",
            Token::UnitStruct {
                name: "PhantomData",
            },
        ),
    );
    assert_ser_tokens(
        &SkippedParam {
            t: NotSerialize,
            n: 3,
        },
        &pair("SkippedParam", "n", Token::U8(3)),
    );
    assert_ser_tokens(
        &WithParam {
            v: vec![NotSerialize, NotSerialize],
        },
        &pair("WithParam", "v", Token::U64(2)),
    );
    assert_ser_tokens(
        &Associated::<std::vec::IntoIter<u8>> { item: 4 },
        &pair("Associated", "item", Token::U8(4)),
    );
    assert_ser_tokens(
        &ContainerBound::<NotSerialize> { a: 5 },
        &pair("ContainerBound", "a", Token::U8(5)),
    );
    assert_ser_tokens(
        &FieldBound::<NotSerialize> { a: 6 },
        &pair("FieldBound", "a", Token::U8(6)),
    );
    assert_ser_tokens(
        &VariantBound::<NotSerialize>::V(7),
        &[
            Token::NewtypeVariant {
                name: "VariantBound",
                variant_index: 0,
                variant: "V",
            },
            Token::U8(7),
        ],
    );
    assert_ser_tokens(
        &Defaults::<u8> { t: 8 },
        &pair("Defaults", "t", Token::U8(8)),
    );
    let x = 9u8;
    assert_ser_tokens(
        &Lifetimes::<u8> { s: "s", t: &[&x] },
        &[
            Token::Struct {
                name: "Lifetimes",
                len: 2,
            },
            Token::Str("s"),
            Token::Str("s"),
            Token::Str("t"),
            Token::Seq { len: Some(1) },
            Token::U8(9),
            Token::SeqEnd,
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &ConstGeneric::<2> { a: [1, 2] },
        &[
            Token::Struct {
                name: "ConstGeneric",
                len: 1,
            },
            Token::Str("a"),
            Token::Tuple { len: 2 },
            Token::U8(1),
            Token::U8(2),
            Token::TupleEnd,
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &WhereClause { t: 1u8 },
        &pair("WhereClause", "t", Token::U8(1)),
    );
}

#[test]
fn self_in_field_types() {
    let node = Node {
        v: 1,
        next: Some(Box::new(Node { v: 2, next: None })),
    };
    assert_ser_tokens(
        &node,
        &[
            Token::Struct {
                name: "Node",
                len: 2,
            },
            Token::Str("v"),
            Token::U8(1),
            Token::Str("next"),
            Token::Some,
            Token::Struct {
                name: "Node",
                len: 2,
            },
            Token::Str("v"),
            Token::U8(2),
            Token::Str("next"),
            Token::None,
            Token::StructEnd,
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &List::Cons(1u8, Box::new(List::Nil)),
        &[
            Token::TupleVariant {
                name: "List",
                variant_index: 0,
                variant: "Cons",
                len: 2,
            },
            Token::U8(1),
            Token::UnitVariant {
                name: "List",
                variant_index: 1,
                variant: "Nil",
            },
            Token::TupleVariantEnd,
        ],
    );
}

// ---------------------------------------------------------------------------
// the runtime path

#[derive(Serialize)]
#[brelk(crate = "renamed_runtime")]
struct CustomPath {
    a: u8,
}

#[test]
fn custom_runtime_path() {
    assert_ser_tokens(
        &CustomPath { a: 1 },
        &[
            Token::Struct {
                name: "CustomPath",
                len: 1,
            },
            Token::Str("a"),
            Token::U8(1),
            Token::StructEnd,
        ],
    );
}
