// The token format itself: how failures are reported, how strings are
// handed out, the readable/compact switch, and the runtime's standard error
// messages as they reach a test.

use std::panic::{catch_unwind, UnwindSafe};

use brelk::de::{self, Deserialize, Visitor};
use brelk_test::{
    assert_de_tokens, assert_de_tokens_error, assert_ser_tokens, Configure, Deserializer, Token,
};

fn panic_message(f: impl FnOnce() + UnwindSafe) -> String {
    let payload = catch_unwind(f).expect_err("the assertion should fail");
    match payload.downcast::<String>() {
        Ok(s) => *s,
        Err(payload) => payload.downcast::<&str>().map(|s| s.to_string()).unwrap(),
    }
}

#[test]
fn a_serializer_mismatch_shows_both_lists_side_by_side() {
    let message = panic_message(|| {
        assert_ser_tokens(
            &(1u8, 2u16),
            &[Token::Tuple { len: 2 }, Token::U8(1), Token::U8(2)],
        )
    });
    let rows: Vec<&str> = message.lines().collect();
    assert_eq!(rows[0], "serialized tokens differ from the expected ones");
    assert!(
        rows[2].starts_with("    0  Tuple { len: 2 }"),
        "{}",
        message
    );
    assert!(rows[2].ends_with("Tuple { len: 2 }"), "{}", message);
    // The differing rows are marked; a missing token shows as `-`.
    assert!(rows[4].starts_with(">   2  U8(2)"), "{}", message);
    assert!(rows[4].ends_with("U16(2)"), "{}", message);
    assert!(rows[5].starts_with(">   3  -"), "{}", message);
    assert!(rows[5].ends_with("TupleEnd"), "{}", message);
}

#[test]
fn names_indices_and_lengths_are_checked_when_serializing() {
    struct Variant;
    impl brelk::Serialize for Variant {
        fn serialize<S: brelk::Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
            s.serialize_unit_variant("E", 1, "B")
        }
    }
    for wrong in [
        Token::UnitVariant {
            name: "F",
            variant_index: 1,
            variant: "B",
        },
        Token::UnitVariant {
            name: "E",
            variant_index: 0,
            variant: "B",
        },
        Token::UnitVariant {
            name: "E",
            variant_index: 1,
            variant: "C",
        },
    ] {
        let message = panic_message(move || assert_ser_tokens(&Variant, &[wrong]));
        assert!(message.contains(">   0"), "{}", message);
    }
    let message = panic_message(|| {
        assert_ser_tokens(
            &vec![1u8],
            &[Token::Seq { len: None }, Token::U8(1), Token::SeqEnd],
        )
    });
    assert!(message.contains("Seq { len: Some(1) }"), "{}", message);
}

#[test]
fn deserializing_failures_and_leftovers_are_reported() {
    let message = panic_message(|| assert_de_tokens(&1u8, &[Token::U8(1), Token::U8(2)]));
    assert_eq!(message, "1 tokens left over after deserializing: [U8(2)]");
    let message = panic_message(|| assert_de_tokens(&1u8, &[Token::U8(2)]));
    assert_eq!(
        message,
        "deserialized value differs\n  expected: 1\n    actual: 2"
    );
    let message =
        panic_message(|| assert_de_tokens(&vec![1u8], &[Token::Seq { len: None }, Token::U8(1)]));
    assert!(
        message.starts_with("tokens failed to deserialize: ran out of tokens"),
        "{}",
        message
    );
    let message = panic_message(|| assert_de_tokens_error::<u8>(&[Token::U8(1)], "x"));
    assert_eq!(
        message,
        "tokens deserialized to 1, expected the error \"x\""
    );
}

// Records which visit method a string arrived through.
#[derive(Debug, PartialEq)]
enum Arrival {
    Borrowed(&'static str),
    Transient(String),
    Owned(String),
}

impl<'de: 'static> Deserialize<'de> for Arrival {
    fn deserialize<D: brelk::Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de: 'static> Visitor<'de> for V {
            type Value = Arrival;
            fn expecting(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
                f.write_str("a string")
            }
            fn visit_borrowed_str<E: de::Error>(self, v: &'de str) -> Result<Arrival, E> {
                Ok(Arrival::Borrowed(v))
            }
            fn visit_str<E: de::Error>(self, v: &str) -> Result<Arrival, E> {
                Ok(Arrival::Transient(v.to_string()))
            }
            fn visit_string<E: de::Error>(self, v: String) -> Result<Arrival, E> {
                Ok(Arrival::Owned(v))
            }
        }
        d.deserialize_str(V)
    }
}

#[test]
fn string_tokens_choose_the_visit_method() {
    assert_de_tokens(&Arrival::Borrowed("a"), &[Token::BorrowedStr("a")]);
    assert_de_tokens(&Arrival::Transient("a".into()), &[Token::Str("a")]);
    assert_de_tokens(&Arrival::Owned("a".into()), &[Token::String("a")]);
}

#[test]
fn configure_switches_human_readable_for_one_value() {
    struct Probe;
    impl brelk::Serialize for Probe {
        fn serialize<S: brelk::Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
            let readable = s.is_human_readable();
            s.serialize_bool(readable)
        }
    }
    assert_ser_tokens(&Probe, &[Token::Bool(true)]);
    assert_ser_tokens(&Probe.compact(), &[Token::Bool(false)]);
    assert_ser_tokens(&Probe.readable(), &[Token::Bool(true)]);
    // The switch covers everything inside the wrapped value and ends with it.
    assert_ser_tokens(
        &(Probe.compact(), Probe),
        &[
            Token::Tuple { len: 2 },
            Token::Bool(false),
            Token::Bool(true),
            Token::TupleEnd,
        ],
    );
    let mut d = Deserializer::new(&[]);
    assert!(brelk::Deserializer::is_human_readable(&&mut d));
}

// A reader of one type, its input, and the message it must fail with.
type ErrorCase = (
    fn(&'static [Token]) -> String,
    &'static [Token],
    &'static str,
);

#[test]
fn runtime_error_messages() {
    let cases: &[ErrorCase] = &[
        (
            err::<u8>,
            &[Token::Str("x")],
            "invalid type: string \"x\", expected u8",
        ),
        (
            err::<bool>,
            &[Token::Unit],
            "invalid type: unit, expected a boolean",
        ),
        (
            err::<String>,
            &[Token::Seq { len: Some(0) }, Token::SeqEnd],
            "invalid type: sequence, expected a string",
        ),
        (
            err::<u8>,
            &[Token::I64(-1)],
            "invalid value: integer `-1`, expected u8",
        ),
        (
            err::<(u8, u8)>,
            &[Token::Tuple { len: 1 }, Token::U8(1), Token::TupleEnd],
            "invalid length 1, expected a tuple of size 2",
        ),
        (
            err::<Result<u8, u8>>,
            &[Token::UnitVariant {
                name: "Result",
                variant_index: 2,
                variant: "Maybe",
            }],
            "unknown variant `Maybe`, expected `Ok` or `Err`",
        ),
        (
            err::<std::time::Duration>,
            &[
                Token::Map { len: Some(1) },
                Token::Str("secs"),
                Token::U64(1),
                Token::MapEnd,
            ],
            "missing field `nanos`",
        ),
        (
            err::<std::time::Duration>,
            &[
                Token::Map { len: Some(1) },
                Token::Str("mins"),
                Token::U64(1),
                Token::MapEnd,
            ],
            "unknown field `mins`, expected `secs` or `nanos`",
        ),
        (
            err::<std::time::Duration>,
            &[
                Token::Map { len: Some(2) },
                Token::Str("secs"),
                Token::U64(1),
                Token::Str("secs"),
                Token::U64(1),
                Token::MapEnd,
            ],
            "duplicate field `secs`",
        ),
    ];
    for (read, tokens, message) in cases {
        assert_eq!(read(tokens), *message, "{:?}", tokens);
    }
}

fn err<T: Deserialize<'static> + std::fmt::Debug>(tokens: &'static [Token]) -> String {
    T::deserialize(&mut Deserializer::new(tokens))
        .unwrap_err()
        .to_string()
}
