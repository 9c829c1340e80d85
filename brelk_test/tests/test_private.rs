// The support module that derived impls call, exercised through
// hand-written impls that make the same calls as the generated code.

use std::borrow::Cow;
use std::collections::BTreeMap;
use std::fmt;
use std::marker::PhantomData;
use std::rc::Rc;
use std::time::Duration;

use brelk::__private229 as private;
use brelk::__private229::de::{
    Borrowed, Content, ContentDeserializer, ContentRefDeserializer, ContentVisitor,
    FlatMapDeserializer, IdentifierDeserializer, TagContentOtherField, TagContentOtherFieldVisitor,
    TagOrContentField, TagOrContentFieldVisitor,
};
use brelk::__private229::ser::FlatMapSerializer;
use brelk::de::{self, DeserializeSeed, EnumAccess, VariantAccess, Visitor};
use brelk::ser::{self as bser, SerializeMap, SerializeStruct};
use brelk::{Deserialize, Deserializer as _, Serialize, Serializer};
use brelk_test::{
    assert_de_tokens, assert_de_tokens_error, assert_ser_tokens, assert_ser_tokens_error,
    Deserializer, Error, Token,
};

// ---------------------------------------------------------------------------
// Fixtures

// A plain struct with the impls a derive writes for `struct Inner { b: u8 }`.
#[derive(Debug, PartialEq)]
struct Inner {
    b: u8,
}

impl Serialize for Inner {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        let mut state = serializer.serialize_struct("Inner", 1)?;
        state.serialize_field("b", &self.b)?;
        state.end()
    }
}

// The variant identifier of `enum E { A, B(..) }`.
#[derive(Debug, PartialEq, Clone, Copy)]
enum Variant {
    A,
    B,
}

const VARIANTS: &[&str] = &["A", "B"];

impl<'de> Deserialize<'de> for Variant {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Variant;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("variant identifier")
            }
            fn visit_str<E: de::Error>(self, v: &str) -> Result<Variant, E> {
                match v {
                    "A" => Ok(Variant::A),
                    "B" => Ok(Variant::B),
                    _ => Err(E::unknown_variant(v, VARIANTS)),
                }
            }
        }
        d.deserialize_identifier(V)
    }
}

// An externally tagged `enum Ext { A, B(u8) }`.
#[derive(Debug, PartialEq)]
enum Ext {
    A,
    B(u8),
}

impl<'de> Deserialize<'de> for Ext {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Ext;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("enum Ext")
            }
            fn visit_enum<A: EnumAccess<'de>>(self, data: A) -> Result<Ext, A::Error> {
                match data.variant()? {
                    (Variant::A, v) => v.unit_variant().map(|()| Ext::A),
                    (Variant::B, v) => v.newtype_variant().map(Ext::B),
                }
            }
        }
        d.deserialize_enum("Ext", VARIANTS, V)
    }
}

// An internally tagged `#[brelk(tag = "type")] enum Int { A, B(Duration) }`,
// read as the generated code reads it.
#[derive(Debug, PartialEq)]
enum Int {
    A,
    B(Duration),
}

impl<'de> Deserialize<'de> for Int {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        let (tag, content) = d.deserialize_any(
            private::de::TaggedContentVisitor::<Variant>::new("type", "internally tagged enum Int"),
        )?;
        let d = ContentDeserializer::<D::Error>::new(content);
        match tag {
            Variant::A => {
                d.deserialize_any(private::de::InternallyTaggedUnitVisitor::new("Int", "A"))?;
                Ok(Int::A)
            }
            Variant::B => private::Result::map(Duration::deserialize(d), Int::B),
        }
    }
}

// `struct Outer<T> { a: u8, #[brelk(flatten)] rest: T }`, written as the
// generated code writes it.
struct Outer<T> {
    a: u8,
    rest: T,
}

impl<T: Serialize> Serialize for Outer<T> {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        let mut state = serializer.serialize_map(private::None)?;
        state.serialize_entry("a", &self.a)?;
        Serialize::serialize(&self.rest, FlatMapSerializer(&mut state))?;
        state.end()
    }
}

// The newtype variant `V` of `#[brelk(tag = "type")] enum E { V(T) }`.
struct TaggedNewtype<T>(T);

impl<T: Serialize> Serialize for TaggedNewtype<T> {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        private::ser::serialize_tagged_newtype(serializer, "E", "V", "type", "v", &self.0)
    }
}

// Values of every enum-variant shape, to be flattened or tagged.
enum Shapes {
    Unit,
    Newtype(u8),
    Tuple(u8, u8),
    Struct { x: u8 },
}

impl Serialize for Shapes {
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        use brelk::ser::{SerializeStructVariant, SerializeTupleVariant};
        match *self {
            Shapes::Unit => serializer.serialize_unit_variant("Shapes", 0, "Unit"),
            Shapes::Newtype(ref v) => {
                serializer.serialize_newtype_variant("Shapes", 1, "Newtype", v)
            }
            Shapes::Tuple(ref a, ref b) => {
                let mut s = serializer.serialize_tuple_variant("Shapes", 2, "Tuple", 2)?;
                s.serialize_field(a)?;
                s.serialize_field(b)?;
                s.end()
            }
            Shapes::Struct { ref x } => {
                let mut s = serializer.serialize_struct_variant("Shapes", 3, "Struct", 1)?;
                s.serialize_field("x", x)?;
                s.end()
            }
        }
    }
}

fn content_of(tokens: &'static [Token]) -> Content<'static> {
    ContentVisitor::new()
        .deserialize(&mut Deserializer::new(tokens))
        .unwrap()
}

fn owned(s: &str) -> Content<'static> {
    Content::String(s.to_string())
}

// ---------------------------------------------------------------------------
// Serializing

#[test]
fn flat_map_serializer_writes_entries_into_the_open_map() {
    let a = [Token::Map { len: None }, Token::Str("a"), Token::U8(1)];
    let with = |rest: &[Token]| [&a[..], rest, &[Token::MapEnd]].concat();

    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: Inner { b: 2 },
        },
        &with(&[Token::Str("b"), Token::U8(2)]),
    );
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: BTreeMap::from([("k", 3u8), ("l", 4)]),
        },
        &with(&[Token::Str("k"), Token::U8(3), Token::Str("l"), Token::U8(4)]),
    );
    // Options, units and unit structs add nothing or their inner entries.
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: Some(Inner { b: 2 }),
        },
        &with(&[Token::Str("b"), Token::U8(2)]),
    );
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: None::<Inner>,
        },
        &with(&[]),
    );
    assert_ser_tokens(&Outer { a: 1, rest: () }, &with(&[]));
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: PhantomData::<u8>,
        },
        &with(&[]),
    );
    // Enum variants become one entry keyed by the variant name.
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: Shapes::Unit,
        },
        &with(&[Token::Str("Unit"), Token::Unit]),
    );
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: Shapes::Newtype(5),
        },
        &with(&[Token::Str("Newtype"), Token::U8(5)]),
    );
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: Shapes::Tuple(5, 6),
        },
        &with(&[
            Token::Str("Tuple"),
            Token::Seq { len: Some(2) },
            Token::U8(5),
            Token::U8(6),
            Token::SeqEnd,
        ]),
    );
    assert_ser_tokens(
        &Outer {
            a: 1,
            rest: Shapes::Struct { x: 7 },
        },
        &with(&[
            Token::Str("Struct"),
            Token::Struct {
                name: "Struct",
                len: 1,
            },
            Token::Str("x"),
            Token::U8(7),
            Token::StructEnd,
        ]),
    );
}

#[test]
fn flat_map_serializer_rejects_scalars_and_sequences() {
    let open = [Token::Map { len: None }, Token::Str("a"), Token::U8(1)];
    assert_ser_tokens_error(
        &Outer { a: 1, rest: 5u8 },
        &open,
        "can only flatten structs and maps (got an integer)",
    );
    assert_ser_tokens_error(
        &Outer { a: 1, rest: "s" },
        &open,
        "can only flatten structs and maps (got a string)",
    );
    assert_ser_tokens_error(
        &Outer {
            a: 1,
            rest: vec![1u8],
        },
        &open,
        "can only flatten structs and maps (got a sequence)",
    );
}

#[test]
fn tagged_newtype_injects_the_tag() {
    let tag = [Token::Str("type"), Token::Str("v")];
    assert_ser_tokens(
        &TaggedNewtype(Inner { b: 2 }),
        &[
            &[Token::Struct {
                name: "Inner",
                len: 2,
            }][..],
            &tag,
            &[Token::Str("b"), Token::U8(2), Token::StructEnd],
        ]
        .concat(),
    );
    assert_ser_tokens(
        &TaggedNewtype(BTreeMap::from([("k", 1u8)])),
        &[
            &[Token::Map { len: Some(2) }][..],
            &tag,
            &[Token::Str("k"), Token::U8(1), Token::MapEnd],
        ]
        .concat(),
    );
    assert_ser_tokens(
        &TaggedNewtype(()),
        &[&[Token::Map { len: Some(1) }][..], &tag, &[Token::MapEnd]].concat(),
    );
    assert_ser_tokens(
        &TaggedNewtype(Shapes::Struct { x: 7 }),
        &[
            &[Token::Map { len: Some(2) }][..],
            &tag,
            &[
                Token::Str("Struct"),
                Token::Struct {
                    name: "Struct",
                    len: 1,
                },
                Token::Str("x"),
                Token::U8(7),
                Token::StructEnd,
                Token::MapEnd,
            ],
        ]
        .concat(),
    );
}

#[test]
fn tagged_newtype_rejects_other_shapes_naming_the_variant() {
    assert_ser_tokens_error(
        &TaggedNewtype(vec![1u8]),
        &[],
        "cannot serialize tagged newtype variant E::V containing a sequence",
    );
    assert_ser_tokens_error(
        &TaggedNewtype("s"),
        &[],
        "cannot serialize tagged newtype variant E::V containing a string",
    );
    assert_ser_tokens_error(
        &TaggedNewtype(Some(1u8)),
        &[],
        "cannot serialize tagged newtype variant E::V containing an optional",
    );
    assert_ser_tokens_error(
        &TaggedNewtype(1u8),
        &[],
        "cannot serialize tagged newtype variant E::V containing an integer",
    );
}

#[test]
fn adjacent_tag_is_a_unit_variant_and_reads_back() {
    let tag = private::ser::AdjacentlyTaggedEnumVariant {
        enum_name: "E",
        variant_index: 1,
        variant_name: "B",
    };
    let tokens = [Token::UnitVariant {
        name: "E",
        variant_index: 1,
        variant: "B",
    }];
    assert_ser_tokens(&tag, &tokens);

    let seed = || private::de::AdjacentlyTaggedEnumVariantSeed::<Variant> {
        enum_name: "E",
        variants: VARIANTS,
        fields_enum: PhantomData,
    };
    assert_eq!(
        seed().deserialize(&mut Deserializer::new(&tokens)),
        Ok(Variant::B)
    );
    let unknown = [Token::UnitVariant {
        name: "E",
        variant_index: 2,
        variant: "C",
    }];
    assert_eq!(
        seed()
            .deserialize(&mut Deserializer::new(&unknown))
            .unwrap_err()
            .message(),
        "unknown variant `C`, expected `A` or `B`"
    );
    // A tag that carries content is not a tag.
    let newtype = [
        Token::NewtypeVariant {
            name: "E",
            variant_index: 1,
            variant: "B",
        },
        Token::U8(0),
    ];
    assert_eq!(
        seed()
            .deserialize(&mut Deserializer::new(&newtype))
            .unwrap_err()
            .message(),
        "invalid type: newtype variant, expected unit variant"
    );
}

#[test]
fn cannot_serialize_variant_and_constrain() {
    struct Unknown;
    impl Serialize for Unknown {
        fn serialize<S: Serializer>(&self, _: S) -> Result<S::Ok, S::Error> {
            Err(bser::Error::custom(private::ser::CannotSerializeVariant(
                &Some(3),
            )))
        }
    }
    assert_ser_tokens_error(&Unknown, &[], "enum variant cannot be serialized: Some(3)");
    let x = 5u8;
    assert!(std::ptr::eq(private::ser::constrain::<u8>(&x), &x));
}

// ---------------------------------------------------------------------------
// Buffered content

#[test]
fn content_keeps_the_form_strings_arrive_in() {
    assert_eq!(content_of(&[Token::BorrowedStr("x")]), Content::Str("x"));
    assert_eq!(content_of(&[Token::Str("x")]), owned("x"));
    assert_eq!(content_of(&[Token::String("x")]), owned("x"));
    assert_eq!(
        content_of(&[Token::BorrowedBytes(b"x")]),
        Content::Bytes(b"x")
    );
    assert_eq!(
        content_of(&[Token::Bytes(b"x")]),
        Content::ByteBuf(b"x".to_vec())
    );
    assert_eq!(
        content_of(&[
            Token::Map { len: Some(1) },
            Token::Str("k"),
            Token::Some,
            Token::NewtypeStruct { name: "N" },
            Token::Seq { len: Some(2) },
            Token::U8(1),
            Token::Unit,
            Token::SeqEnd,
            Token::MapEnd,
        ]),
        Content::Map(Rc::new(vec![(
            owned("k"),
            Content::Some(Rc::new(Content::Newtype(Rc::new(Content::Seq(Rc::new(
                vec![Content::U8(1), Content::Unit]
            ))))))
        )]))
    );
}

#[test]
fn content_replays_borrowed_strings_borrowed() {
    // Owned replay hands a borrowed string on borrowed and an owned one as
    // owned; replay by reference can only lend the owned one.
    let borrowed = Content::Str("x");
    let own = owned("x");
    assert_eq!(
        <&str>::deserialize(ContentDeserializer::<Error>::new(borrowed.clone())),
        Ok("x")
    );
    assert_eq!(
        <&str>::deserialize(ContentRefDeserializer::<Error>::new(&borrowed)),
        Ok("x")
    );
    assert_eq!(
        String::deserialize(ContentDeserializer::<Error>::new(own.clone())),
        Ok("x".to_string())
    );
    for result in [
        <&str>::deserialize(ContentDeserializer::<Error>::new(own.clone())),
        <&str>::deserialize(ContentRefDeserializer::<Error>::new(&own)),
    ] {
        assert_eq!(
            result.unwrap_err().message(),
            "invalid type: string \"x\", expected a borrowed string"
        );
    }
}

// Every reader, owned and by reference, sees the same value.
macro_rules! replays {
    ($($ty:ty: $tokens:expr => $expected:expr;)*) => {$({
        let content = content_of($tokens);
        let by_ref = <$ty as Deserialize>::deserialize(ContentRefDeserializer::<Error>::new(&content));
        let owned = <$ty as Deserialize>::deserialize(ContentDeserializer::<Error>::new(content.clone()));
        assert_eq!(by_ref, $expected, "by reference: {:?}", content);
        assert_eq!(owned, $expected, "owned: {:?}", content);
    })*};
}

#[test]
fn content_replays_to_any_visitor() {
    replays! {
        Vec<u8>: &[Token::Seq { len: Some(2) }, Token::U8(1), Token::U8(2), Token::SeqEnd] => Ok(vec![1, 2]);
        Option<u8>: &[Token::Some, Token::U8(1)] => Ok(Some(1));
        Option<u8>: &[Token::None] => Ok(None);
        Option<u8>: &[Token::Unit] => Ok(None);
        // A bare value reads as `Some` of itself.
        Option<u8>: &[Token::U8(4)] => Ok(Some(4));
        Ext: &[Token::Str("A")] => Ok(Ext::A);
        Ext: &[Token::Map { len: Some(1) }, Token::Str("B"), Token::U8(9), Token::MapEnd] => Ok(Ext::B(9));
        Duration: &[
            Token::Map { len: Some(2) },
            Token::Str("secs"), Token::U64(1),
            Token::Str("nanos"), Token::U32(2),
            Token::MapEnd,
        ] => Ok(Duration::new(1, 2));
        Duration: &[Token::Seq { len: Some(2) }, Token::U64(1), Token::U32(2), Token::SeqEnd] => Ok(Duration::new(1, 2));
        // A unit struct accepts the empty map an internally tagged newtype
        // variant leaves behind.
        PhantomData<u8>: &[Token::Map { len: Some(0) }, Token::MapEnd] => Ok(PhantomData);
        PhantomData<u8>: &[Token::Unit] => Ok(PhantomData);
    }
}

// Reads the first element of a sequence and stops.
#[derive(Debug, PartialEq)]
struct FirstOnly(u8);

impl<'de> Deserialize<'de> for FirstOnly {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = FirstOnly;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("a sequence")
            }
            fn visit_seq<A: de::SeqAccess<'de>>(self, mut seq: A) -> Result<FirstOnly, A::Error> {
                let first = seq
                    .next_element()?
                    .ok_or_else(|| de::Error::invalid_length(0, &self))?;
                Ok(FirstOnly(first))
            }
        }
        d.deserialize_seq(V)
    }
}

#[test]
fn content_replay_errors() {
    replays! {
        // Elements the reader did not take are an error, not dropped.
        FirstOnly: &[Token::Seq { len: Some(3) }, Token::U8(1), Token::U8(2), Token::U8(3), Token::SeqEnd]
            => Err(<Error as de::Error>::custom("invalid length 3, expected 1 element in sequence"));
        Ext: &[Token::Map { len: Some(2) }, Token::Str("A"), Token::Unit, Token::Str("B"), Token::U8(1), Token::MapEnd]
            => Err(<Error as de::Error>::custom("invalid value: map, expected map with a single key"));
        Ext: &[Token::U8(1)]
            => Err(<Error as de::Error>::custom("invalid type: integer `1`, expected string or map"));
        Ext: &[Token::Str("C")]
            => Err(<Error as de::Error>::custom("unknown variant `C`, expected `A` or `B`"));
        Ext: &[Token::Str("B")]
            => Err(<Error as de::Error>::custom("invalid type: unit variant, expected newtype variant"));
    }
}

#[test]
fn content_ref_deserializer_can_be_tried_repeatedly() {
    // As an untagged enum does: the same buffer offered to one reader after
    // another.
    let content = content_of(&[Token::Str("7")]);
    let d = ContentRefDeserializer::<Error>::new(&content);
    assert!(u8::deserialize(d).is_err());
    assert_eq!(String::deserialize(d), Ok("7".to_string()));
    assert_eq!(
        d.deserialize_any(private::de::UntaggedUnitVisitor::new("U", "A"))
            .unwrap_err()
            .message(),
        "invalid type: string \"7\", expected unit variant U::A"
    );
}

#[test]
fn content_as_str_reads_string_like_keys() {
    let cases = [
        (Content::Str("a"), Some("a")),
        (owned("b"), Some("b")),
        (Content::Bytes(b"c"), Some("c")),
        (Content::ByteBuf(vec![0xff]), None),
        (Content::U8(1), None),
    ];
    for (content, expected) in &cases {
        assert_eq!(
            private::de::content_as_str(content),
            *expected,
            "{:?}",
            content
        );
    }
}

// ---------------------------------------------------------------------------
// Internally tagged enums

#[test]
fn tagged_content_visitor_finds_the_tag_anywhere() {
    let unit = Token::Map { len: Some(1) };
    assert_de_tokens(
        &Int::A,
        &[unit, Token::Str("type"), Token::Str("A"), Token::MapEnd],
    );
    // Other entries of a unit variant are skipped.
    assert_de_tokens(
        &Int::A,
        &[
            Token::Map { len: Some(2) },
            Token::Str("type"),
            Token::Str("A"),
            Token::Str("x"),
            Token::U8(0),
            Token::MapEnd,
        ],
    );
    // The tag in the middle: the entries before it are buffered and read
    // after it.
    assert_de_tokens(
        &Int::B(Duration::new(1, 2)),
        &[
            Token::Map { len: Some(3) },
            Token::Str("secs"),
            Token::U64(1),
            Token::BorrowedStr("type"),
            Token::Str("B"),
            Token::Str("nanos"),
            Token::U32(2),
            Token::MapEnd,
        ],
    );
    // The sequence form: the tag first, then the content.
    assert_de_tokens(
        &Int::B(Duration::new(3, 4)),
        &[
            Token::Seq { len: Some(3) },
            Token::Str("B"),
            Token::U64(3),
            Token::U32(4),
            Token::SeqEnd,
        ],
    );
    assert_de_tokens(
        &Int::A,
        &[Token::Seq { len: Some(1) }, Token::Str("A"), Token::SeqEnd],
    );
}

#[test]
fn tagged_content_visitor_errors() {
    let cases: &[(&'static [Token], &str)] = &[
        (
            &[Token::Map { len: Some(0) }, Token::MapEnd],
            "missing field `type`",
        ),
        (
            &[Token::Seq { len: Some(0) }, Token::SeqEnd],
            "missing field `type`",
        ),
        (
            &[
                Token::Map { len: Some(2) },
                Token::Str("type"),
                Token::Str("A"),
                Token::Str("type"),
                Token::Str("A"),
                Token::MapEnd,
            ],
            "duplicate field `type`",
        ),
        (
            &[
                Token::Map { len: Some(1) },
                Token::Str("type"),
                Token::Str("Z"),
                Token::MapEnd,
            ],
            "unknown variant `Z`, expected `A` or `B`",
        ),
        (
            &[Token::U8(1)],
            "invalid type: integer `1`, expected internally tagged enum Int",
        ),
        // The tag alone leaves no content for a newtype variant to read.
        (
            &[
                Token::Map { len: Some(1) },
                Token::Str("type"),
                Token::Str("B"),
                Token::MapEnd,
            ],
            "missing field `secs`",
        ),
    ];
    for (tokens, message) in cases {
        assert_de_tokens_error::<Int>(tokens, message);
    }
}

#[test]
fn internally_tagged_unit_visitor_accepts_what_a_unit_variant_leaves() {
    let accepts: &[&'static [Token]] = &[
        &[Token::Unit],
        &[
            Token::Map { len: Some(1) },
            Token::Str("x"),
            Token::Seq { len: Some(1) },
            Token::U8(1),
            Token::SeqEnd,
            Token::MapEnd,
        ],
        &[Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
    ];
    for tokens in accepts {
        let mut d = Deserializer::new(tokens);
        assert_eq!(
            (&mut d).deserialize_any(private::de::InternallyTaggedUnitVisitor::new("E", "A")),
            Ok(())
        );
        assert!(d.remaining().is_empty());
    }
    let err = (&mut Deserializer::new(&[Token::U8(1)]))
        .deserialize_any(private::de::InternallyTaggedUnitVisitor::new("E", "A"))
        .unwrap_err();
    assert_eq!(
        err.message(),
        "invalid type: integer `1`, expected unit variant E::A"
    );
}

#[test]
fn untagged_unit_visitor_accepts_unit_and_none() {
    for token in [Token::Unit, Token::None] {
        let tokens = [token];
        assert_eq!(
            (&mut Deserializer::new(&tokens))
                .deserialize_any(private::de::UntaggedUnitVisitor::new("E", "A")),
            Ok(())
        );
    }
    let err = (&mut Deserializer::new(&[Token::Seq { len: Some(0) }, Token::SeqEnd]))
        .deserialize_any(private::de::UntaggedUnitVisitor::new("E", "A"))
        .unwrap_err();
    assert_eq!(
        err.message(),
        "invalid type: sequence, expected unit variant E::A"
    );
}

// ---------------------------------------------------------------------------
// Adjacently tagged enums: key classes

#[test]
fn adjacent_key_visitors_classify_keys() {
    let only = |t: &'static [Token]| {
        TagOrContentFieldVisitor {
            tag: "t",
            content: "c",
        }
        .deserialize(&mut Deserializer::new(t))
    };
    let other = |t: &'static [Token]| {
        TagContentOtherFieldVisitor {
            tag: "t",
            content: "c",
        }
        .deserialize(&mut Deserializer::new(t))
    };
    assert_eq!(only(&[Token::Str("t")]), Ok(TagOrContentField::Tag));
    assert_eq!(
        only(&[Token::BorrowedBytes(b"c")]),
        Ok(TagOrContentField::Content)
    );
    assert_eq!(only(&[Token::U64(1)]), Ok(TagOrContentField::Content));
    assert_eq!(
        only(&[Token::Str("z")]).unwrap_err().message(),
        "invalid value: string \"z\", expected \"t\" or \"c\""
    );
    assert_eq!(
        only(&[Token::U64(2)]).unwrap_err().message(),
        "invalid value: integer `2`, expected \"t\" or \"c\""
    );
    assert_eq!(other(&[Token::String("t")]), Ok(TagContentOtherField::Tag));
    assert_eq!(other(&[Token::U64(0)]), Ok(TagContentOtherField::Tag));
    assert_eq!(other(&[Token::Str("c")]), Ok(TagContentOtherField::Content));
    assert_eq!(other(&[Token::Str("z")]), Ok(TagContentOtherField::Other));
    assert_eq!(other(&[Token::U64(7)]), Ok(TagContentOtherField::Other));
}

// ---------------------------------------------------------------------------
// Flattened fields

fn entries() -> Vec<Option<(Content<'static>, Content<'static>)>> {
    vec![
        Some((Content::Str("secs"), Content::U64(1))),
        Some((owned("x"), owned("y"))),
        Some((Content::Str("nanos"), Content::U32(2))),
    ]
}

fn flat<'a>(
    entries: &'a mut Vec<Option<(Content<'static>, Content<'static>)>>,
) -> FlatMapDeserializer<'a, 'static, Error> {
    FlatMapDeserializer(entries, PhantomData)
}

#[test]
fn flat_map_deserializer_takes_what_each_field_uses() {
    let mut collect = entries();
    // A struct takes the entries named by its fields, in any position.
    assert_eq!(
        Duration::deserialize(flat(&mut collect)),
        Ok(Duration::new(1, 2))
    );
    assert_eq!(collect, vec![None, Some((owned("x"), owned("y"))), None]);
    // A map takes everything that is left.
    assert_eq!(
        BTreeMap::<String, String>::deserialize(flat(&mut collect)),
        Ok(BTreeMap::from([("x".to_string(), "y".to_string())]))
    );
    assert!(collect.iter().all(Option::is_none));
    // With nothing left, an option is `None`.
    assert_eq!(
        Option::<Duration>::deserialize(flat(&mut collect)),
        Ok(None)
    );
}

#[test]
fn flat_map_deserializer_options_and_enums() {
    let mut collect = entries();
    assert_eq!(
        Option::<Duration>::deserialize(flat(&mut collect)),
        Ok(Some(Duration::new(1, 2)))
    );
    let mut collect = vec![
        Some((owned("other"), Content::U8(0))),
        Some((Content::Str("B"), Content::U8(5))),
    ];
    assert_eq!(Ext::deserialize(flat(&mut collect)), Ok(Ext::B(5)));
    assert_eq!(collect, vec![Some((owned("other"), Content::U8(0))), None]);
    assert_eq!(
        Ext::deserialize(flat(&mut collect)).unwrap_err().message(),
        "no variant of enum Ext found in flattened data"
    );
}

// `struct Pair { b: u8, c: u8 }`, read as the generated code reads it.
#[derive(Debug, PartialEq)]
struct Pair {
    b: u8,
    c: u8,
}

impl<'de> Deserialize<'de> for Pair {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Pair;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("struct Pair")
            }
            fn visit_map<A: de::MapAccess<'de>>(self, mut map: A) -> Result<Pair, A::Error> {
                let (mut b, mut c) = (None, None);
                while let Some(key) = map.next_key::<String>()? {
                    match key.as_str() {
                        "b" => b = Some(map.next_value()?),
                        "c" => c = Some(map.next_value()?),
                        _ => {
                            map.next_value::<de::IgnoredAny>()?;
                        }
                    }
                }
                let b = match b {
                    Some(b) => b,
                    None => private::de::missing_field("b")?,
                };
                let c = match c {
                    Some(c) => c,
                    None => private::de::missing_field("c")?,
                };
                Ok(Pair { b, c })
            }
        }
        d.deserialize_struct("Pair", &["b", "c"], V)
    }
}

// `struct Holder { a: u8, #[brelk(flatten)] pair: Option<Pair>,
// #[brelk(flatten)] rest: BTreeMap<String, u8> }`: unknown keys are buffered,
// then each flattened field reads from the buffer in order.
#[derive(Debug, PartialEq)]
struct Holder {
    a: u8,
    pair: Option<Pair>,
    rest: BTreeMap<String, u8>,
}

impl<'de> Deserialize<'de> for Holder {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Holder;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("struct Holder")
            }
            fn visit_map<A: de::MapAccess<'de>>(self, mut map: A) -> Result<Holder, A::Error> {
                let mut a = None;
                let mut collect = Vec::<Option<(Content, Content)>>::new();
                while let Some(key) = map.next_key_seed(ContentVisitor::new())? {
                    if key.as_str() == Some("a") {
                        a = Some(map.next_value()?);
                    } else {
                        collect.push(Some((key, map.next_value_seed(ContentVisitor::new())?)));
                    }
                }
                let a = match a {
                    Some(a) => a,
                    None => private::de::missing_field("a")?,
                };
                let pair: Option<Pair> =
                    Deserialize::deserialize(FlatMapDeserializer(&mut collect, PhantomData))?;
                let rest: BTreeMap<String, u8> =
                    Deserialize::deserialize(FlatMapDeserializer(&mut collect, PhantomData))?;
                Ok(Holder { a, pair, rest })
            }
        }
        d.deserialize_map(V)
    }
}

#[test]
fn flattened_option_is_some_only_when_its_value_reads() {
    fn holder(pair: Option<Pair>, rest: &[(&str, u8)]) -> Holder {
        Holder {
            a: 1,
            pair,
            rest: rest.iter().map(|&(k, v)| (k.to_string(), v)).collect(),
        }
    }
    let cases: [(&[Token], Holder); 4] = [
        // Every field of the inner struct present, among other keys.
        (
            &[
                Token::Map { len: None },
                Token::Str("c"),
                Token::U8(3),
                Token::Str("a"),
                Token::U8(1),
                Token::Str("z"),
                Token::U8(9),
                Token::Str("b"),
                Token::U8(2),
                Token::MapEnd,
            ],
            holder(Some(Pair { b: 2, c: 3 }), &[("z", 9)]),
        ),
        // None of them: `None`, and the other keys go to the map after it.
        (
            &[
                Token::Map { len: None },
                Token::Str("a"),
                Token::U8(1),
                Token::Str("z"),
                Token::U8(9),
                Token::MapEnd,
            ],
            holder(None, &[("z", 9)]),
        ),
        // Only some of them: still `None`, and the keys the failed attempt
        // had taken are handed on to the map.
        (
            &[
                Token::Map { len: None },
                Token::Str("b"),
                Token::U8(2),
                Token::Str("a"),
                Token::U8(1),
                Token::MapEnd,
            ],
            holder(None, &[("b", 2)]),
        ),
        // Nothing buffered at all.
        (
            &[
                Token::Map { len: None },
                Token::Str("a"),
                Token::U8(1),
                Token::MapEnd,
            ],
            holder(None, &[]),
        ),
    ];
    for (tokens, expected) in cases {
        assert_de_tokens(&expected, tokens);
    }
    // An error outside the flattened option still fails the whole struct.
    assert_de_tokens_error::<Holder>(
        &[
            Token::Map { len: None },
            Token::Str("b"),
            Token::U8(2),
            Token::Str("c"),
            Token::U8(3),
            Token::MapEnd,
        ],
        "missing field `a`",
    );
}

#[test]
fn flattened_option_failure_leaves_the_entries() {
    // `Duration` needs both `secs` and `nanos`; with `secs` alone the read
    // fails after taking it, and the entry must be back afterwards.
    let mut collect = vec![
        Some((Content::Str("secs"), Content::U64(1))),
        Some((owned("x"), owned("y"))),
    ];
    let before = collect.clone();
    assert_eq!(
        Option::<Duration>::deserialize(flat(&mut collect)),
        Ok(None)
    );
    assert_eq!(collect, before);
    // A nested option falls back the same way.
    assert_eq!(
        Option::<Option<Duration>>::deserialize(flat(&mut collect)),
        Ok(Some(None))
    );
    assert_eq!(collect, before);
}

#[test]
fn flat_map_deserializer_rejects_scalars() {
    let mut collect = entries();
    for err in [
        u8::deserialize(flat(&mut collect)).unwrap_err(),
        Vec::<u8>::deserialize(flat(&mut collect)).unwrap_err(),
        String::deserialize(flat(&mut collect)).unwrap_err(),
    ] {
        assert_eq!(err.message(), "can only flatten structs and maps");
    }
    assert_eq!(collect, entries(), "a failed read takes nothing");
}

// ---------------------------------------------------------------------------
// Small helpers

#[test]
fn missing_field_is_none_for_options_only() {
    assert_eq!(
        private::de::missing_field::<Option<u8>, Error>("x"),
        Ok(None)
    );
    assert_eq!(
        private::de::missing_field::<u8, Error>("x")
            .unwrap_err()
            .message(),
        "missing field `x`"
    );
    assert_eq!(
        private::de::missing_field::<Inner2, Error>("inner")
            .unwrap_err()
            .message(),
        "missing field `inner`"
    );
}

#[derive(Debug, PartialEq)]
struct Inner2;

impl<'de> Deserialize<'de> for Inner2 {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        d.deserialize_unit_struct("Inner2", brelk::de::IgnoredAny)
            .map(|_| Inner2)
    }
}

#[test]
fn identifier_deserializer_keeps_borrowed_values_borrowed() {
    let s = String::from("key");
    let transient: &str = &s;
    assert_eq!(
        String::deserialize(IdentifierDeserializer::<Error>::from(transient)),
        Ok("key".to_string())
    );
    assert_eq!(
        <&str>::deserialize(IdentifierDeserializer::<Error>::from(Borrowed("key"))),
        Ok("key")
    );
    assert!(<&str>::deserialize(IdentifierDeserializer::<Error>::from(transient)).is_err());
    let bytes: &'static [u8] = b"raw";
    assert_eq!(
        <&[u8]>::deserialize(IdentifierDeserializer::<Error>::from(Borrowed(bytes))),
        Ok(&b"raw"[..])
    );
    assert_eq!(
        u64::deserialize(IdentifierDeserializer::<Error>::from(9u64)),
        Ok(9)
    );
}

#[test]
fn borrow_cow_borrows_only_borrowed_input() {
    fn cow_str(tokens: &'static [Token]) -> Cow<'static, str> {
        private::de::borrow_cow_str(&mut Deserializer::new(tokens)).unwrap()
    }
    fn cow_bytes(tokens: &'static [Token]) -> Cow<'static, [u8]> {
        private::de::borrow_cow_bytes(&mut Deserializer::new(tokens)).unwrap()
    }
    assert!(matches!(
        cow_str(&[Token::BorrowedStr("a")]),
        Cow::Borrowed("a")
    ));
    assert!(matches!(cow_str(&[Token::Str("a")]), Cow::Owned(ref s) if s == "a"));
    assert!(matches!(
        cow_str(&[Token::BorrowedBytes(b"a")]),
        Cow::Borrowed("a")
    ));
    assert!(matches!(
        cow_bytes(&[Token::BorrowedBytes(b"a")]),
        Cow::Borrowed(b"a")
    ));
    assert!(matches!(cow_bytes(&[Token::ByteBuf(b"a")]), Cow::Owned(ref b) if b == b"a"));
    assert!(matches!(
        cow_bytes(&[Token::BorrowedStr("a")]),
        Cow::Borrowed(b"a")
    ));
    let err =
        private::de::borrow_cow_str::<_, Cow<str>>(&mut Deserializer::new(&[Token::Bytes(&[
            0xff,
        ])]))
        .unwrap_err();
    assert_eq!(
        err.message(),
        "invalid value: byte array, expected a string"
    );
}

#[test]
fn from_utf8_lossy_repairs_invalid_bytes() {
    assert_eq!(private::from_utf8_lossy(b"a\xffb"), "a\u{fffd}b");
    assert_eq!(private::from_utf8_lossy(b"ok"), "ok");
}
