// Round trips of the runtime's impls for standard types through the token
// format: each value must serialize to exactly its tokens and read back
// from them.

use std::borrow::Cow;
use std::cell::{Cell, RefCell};
use std::collections::{BTreeMap, BTreeSet, HashMap, HashSet, VecDeque};
use std::marker::PhantomData;
use std::net::{IpAddr, Ipv4Addr, Ipv6Addr, SocketAddr, SocketAddrV4};
use std::num::{NonZeroI64, NonZeroU8, Wrapping};
use std::rc::Rc;
use std::sync::{Arc, Mutex, RwLock};
use std::time::{Duration, UNIX_EPOCH};

use brelk::{Deserialize, Serialize};
use brelk_test::{
    assert_de_tokens, assert_ser_tokens, assert_tokens, Configure, Deserializer, Token,
};

// One `assert_tokens` per row; a failing row is reported at its own line.
macro_rules! round_trips {
    ($($value:expr => [$($token:expr),* $(,)?]),* $(,)?) => {
        $(assert_tokens(&$value, &[$($token),*]);)*
    };
}

#[test]
fn primitives() {
    round_trips! {
        true => [Token::Bool(true)],
        -8i8 => [Token::I8(-8)],
        -16i16 => [Token::I16(-16)],
        -32i32 => [Token::I32(-32)],
        i64::MIN => [Token::I64(i64::MIN)],
        i128::MIN => [Token::I128(i128::MIN)],
        u8::MAX => [Token::U8(u8::MAX)],
        16u16 => [Token::U16(16)],
        32u32 => [Token::U32(32)],
        u64::MAX => [Token::U64(u64::MAX)],
        u128::MAX => [Token::U128(u128::MAX)],
        1.5f32 => [Token::F32(1.5)],
        -2.25f64 => [Token::F64(-2.25)],
        'é' => [Token::Char('é')],
        7usize => [Token::U64(7)],
        -7isize => [Token::I64(-7)],
        () => [Token::Unit],
    }
}

#[test]
fn integers_read_from_other_integer_tokens_when_in_range() {
    assert_de_tokens(&300u16, &[Token::U64(300)]);
    assert_de_tokens(&-3i8, &[Token::I64(-3)]);
    assert_de_tokens(&5u8, &[Token::I32(5)]);
    assert_de_tokens(&2.0f64, &[Token::F32(2.0)]);
}

#[test]
fn strings_in_each_form() {
    // `String` accepts all three forms; the serializer writes one
    // `serialize_str` that any of them stands for.
    for token in [
        Token::Str("hé"),
        Token::BorrowedStr("hé"),
        Token::String("hé"),
    ] {
        assert_tokens(&String::from("hé"), &[token]);
    }
    // A `&str` keeps the input, so it needs a borrowed string.
    assert_tokens(&"abc", &[Token::BorrowedStr("abc")]);
    assert_tokens(&Cow::<str>::Owned("c".into()), &[Token::String("c")]);
    assert_tokens(&Box::<str>::from("b"), &[Token::Str("b")]);
    // A one-character string is a char.
    assert_de_tokens(&'x', &[Token::Str("x")]);
}

#[test]
fn byte_slices() {
    // Reading `&[u8]` borrows the input's bytes; writing a slice writes a
    // sequence, as for any slice.
    let bytes: &[u8] = b"ab";
    assert_de_tokens(&bytes, &[Token::BorrowedBytes(b"ab")]);
    assert_ser_tokens(
        &bytes,
        &[
            Token::Seq { len: Some(2) },
            Token::U8(b'a'),
            Token::U8(b'b'),
            Token::SeqEnd,
        ],
    );
}

#[test]
fn options_and_results() {
    round_trips! {
        Some(3u8) => [Token::Some, Token::U8(3)],
        None::<u8> => [Token::None],
        Some(Some(())) => [Token::Some, Token::Some, Token::Unit],
        Ok::<u8, String>(1) => [
            Token::NewtypeVariant { name: "Result", variant_index: 0, variant: "Ok" },
            Token::U8(1),
        ],
        Err::<u8, String>("e".into()) => [
            Token::NewtypeVariant { name: "Result", variant_index: 1, variant: "Err" },
            Token::Str("e"),
        ],
    }
    // A unit reads as `None`, as formats without an option type write it.
    assert_de_tokens(&None::<u8>, &[Token::Unit]);
    // The map-like enum form names the variant by string.
    assert_de_tokens(
        &Ok::<u8, u8>(4),
        &[
            Token::Enum { name: "Result" },
            Token::Str("Ok"),
            Token::U8(4),
        ],
    );
}

#[test]
fn tuples_and_arrays() {
    round_trips! {
        (1u8,) => [Token::Tuple { len: 1 }, Token::U8(1), Token::TupleEnd],
        (1u8, "x".to_string(), true) => [
            Token::Tuple { len: 3 },
            Token::U8(1),
            Token::Str("x"),
            Token::Bool(true),
            Token::TupleEnd,
        ],
        [7u16, 8] => [Token::Tuple { len: 2 }, Token::U16(7), Token::U16(8), Token::TupleEnd],
        [0u8; 0] => [Token::Tuple { len: 0 }, Token::TupleEnd],
    }
    // A tuple also reads from a sequence.
    assert_de_tokens(
        &(1u8, 2u8),
        &[
            Token::Seq { len: Some(2) },
            Token::U8(1),
            Token::U8(2),
            Token::SeqEnd,
        ],
    );
}

#[test]
fn sequences_and_sets() {
    round_trips! {
        vec![1u8, 2] => [Token::Seq { len: Some(2) }, Token::U8(1), Token::U8(2), Token::SeqEnd],
        Vec::<u8>::new() => [Token::Seq { len: Some(0) }, Token::SeqEnd],
        VecDeque::from(vec![3i32]) => [Token::Seq { len: Some(1) }, Token::I32(3), Token::SeqEnd],
        BTreeSet::from([2u8, 1]) => [
            Token::Seq { len: Some(2) },
            Token::U8(1),
            Token::U8(2),
            Token::SeqEnd,
        ],
        HashSet::from([9u8]) => [Token::Seq { len: Some(1) }, Token::U8(9), Token::SeqEnd],
        Box::<[u8]>::from(vec![5u8]) => [Token::Seq { len: Some(1) }, Token::U8(5), Token::SeqEnd],
    }
    // The length a sequence announces is only a hint to the reader.
    assert_de_tokens(
        &vec![1u8],
        &[Token::Seq { len: None }, Token::U8(1), Token::SeqEnd],
    );
}

#[test]
fn maps() {
    round_trips! {
        BTreeMap::from([(2u8, "b".to_string()), (1, "a".to_string())]) => [
            Token::Map { len: Some(2) },
            Token::U8(1),
            Token::Str("a"),
            Token::U8(2),
            Token::Str("b"),
            Token::MapEnd,
        ],
        HashMap::from([("k".to_string(), vec![()])]) => [
            Token::Map { len: Some(1) },
            Token::Str("k"),
            Token::Seq { len: Some(1) },
            Token::Unit,
            Token::SeqEnd,
            Token::MapEnd,
        ],
        BTreeMap::<u8, u8>::new() => [Token::Map { len: Some(0) }, Token::MapEnd],
    }
}

#[test]
fn time() {
    round_trips! {
        Duration::new(3, 5) => [
            Token::Struct { name: "Duration", len: 2 },
            Token::Str("secs"),
            Token::U64(3),
            Token::Str("nanos"),
            Token::U32(5),
            Token::StructEnd,
        ],
        UNIX_EPOCH + Duration::new(10, 20) => [
            Token::Struct { name: "SystemTime", len: 2 },
            Token::Str("secs_since_epoch"),
            Token::U64(10),
            Token::Str("nanos_since_epoch"),
            Token::U32(20),
            Token::StructEnd,
        ],
    }
    // A struct also reads from a sequence of its fields.
    assert_de_tokens(
        &Duration::new(1, 2),
        &[
            Token::Seq { len: Some(2) },
            Token::U64(1),
            Token::U32(2),
            Token::SeqEnd,
        ],
    );
}

#[test]
fn net_addresses_readable_and_compact() {
    let v4 = Ipv4Addr::new(127, 0, 0, 1);
    round_trips! {
        v4.readable() => [Token::Str("127.0.0.1")],
        Ipv6Addr::LOCALHOST.readable() => [Token::Str("::1")],
        IpAddr::V4(v4).readable() => [Token::Str("127.0.0.1")],
        SocketAddr::from((v4, 80)).readable() => [Token::Str("127.0.0.1:80")],
        v4.compact() => [
            Token::Tuple { len: 4 },
            Token::U8(127),
            Token::U8(0),
            Token::U8(0),
            Token::U8(1),
            Token::TupleEnd,
        ],
        IpAddr::V4(v4).compact() => [
            Token::NewtypeVariant { name: "IpAddr", variant_index: 0, variant: "V4" },
            Token::Tuple { len: 4 },
            Token::U8(127),
            Token::U8(0),
            Token::U8(0),
            Token::U8(1),
            Token::TupleEnd,
        ],
        SocketAddrV4::new(v4, 8).compact() => [
            Token::Tuple { len: 2 },
            Token::Tuple { len: 4 },
            Token::U8(127),
            Token::U8(0),
            Token::U8(0),
            Token::U8(1),
            Token::TupleEnd,
            Token::U16(8),
            Token::TupleEnd,
        ],
    }
}

#[test]
fn wrappers_are_transparent() {
    round_trips! {
        NonZeroU8::new(5).unwrap() => [Token::U8(5)],
        NonZeroI64::new(-5).unwrap() => [Token::I64(-5)],
        Wrapping(7u32) => [Token::U32(7)],
        Cell::new(2u8) => [Token::U8(2)],
        RefCell::new(vec![1u8]) => [Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
        Box::new(4u8) => [Token::U8(4)],
        Rc::new(5u8) => [Token::U8(5)],
        Arc::new("s".to_string()) => [Token::Str("s")],
        Cow::<[u8]>::Owned(vec![1]) => [Token::Seq { len: Some(1) }, Token::U8(1), Token::SeqEnd],
    }
}

#[test]
fn locks_serialize_their_content() {
    // Locks have no `PartialEq`; read them back by hand.
    let tokens = [Token::U8(6)];
    assert_ser_tokens(&Mutex::new(6u8), &tokens);
    assert_ser_tokens(&RwLock::new(6u8), &tokens);
    let m = Mutex::<u8>::deserialize(&mut Deserializer::new(&tokens)).unwrap();
    assert_eq!(m.into_inner().unwrap(), 6);
    let rw = RwLock::<u8>::deserialize(&mut Deserializer::new(&tokens)).unwrap();
    assert_eq!(rw.into_inner().unwrap(), 6);
}

#[test]
fn ranges_and_phantom_data() {
    round_trips! {
        (1u8..4) => [
            Token::Struct { name: "Range", len: 2 },
            Token::Str("start"),
            Token::U8(1),
            Token::Str("end"),
            Token::U8(4),
            Token::StructEnd,
        ],
        (1u8..=4) => [
            Token::Struct { name: "RangeInclusive", len: 2 },
            Token::Str("start"),
            Token::U8(1),
            Token::Str("end"),
            Token::U8(4),
            Token::StructEnd,
        ],
        PhantomData::<String> => [Token::UnitStruct { name: "PhantomData" }],
    }
    assert_de_tokens(&PhantomData::<u8>, &[Token::Unit]);
}

// A hand-written impl with the calls generated code makes for a struct
// whose field is skipped when empty: the skip is recorded as a token.
struct Tagged {
    tag: Option<u8>,
}

impl Serialize for Tagged {
    fn serialize<S: brelk::Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        use brelk::ser::SerializeStruct;
        let mut state = serializer.serialize_struct("Tagged", self.tag.is_some() as usize)?;
        match &self.tag {
            Some(tag) => state.serialize_field("tag", tag)?,
            None => state.skip_field("tag")?,
        }
        state.end()
    }
}

#[test]
fn skipped_fields_are_recorded() {
    assert_ser_tokens(
        &Tagged { tag: None },
        &[
            Token::Struct {
                name: "Tagged",
                len: 0,
            },
            Token::SkipField("tag"),
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &Tagged { tag: Some(1) },
        &[
            Token::Struct {
                name: "Tagged",
                len: 1,
            },
            Token::Str("tag"),
            Token::U8(1),
            Token::StructEnd,
        ],
    );
}
