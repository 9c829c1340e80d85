// The standard error texts every format shares, built by `de::Error`'s
// provided constructors, and the `Unexpected` / `Expected` wording in them.

use brelk::de::value::Error;
use brelk::de::{self, Error as _, Expected, Unexpected, Visitor};
use std::fmt;

#[test]
fn name_lists_in_unknown_variant_and_field() {
    const NONE: &[&str] = &[];
    const ONE: &[&str] = &["a"];
    const TWO: &[&str] = &["a", "b"];
    const MANY: &[&str] = &["a", "b", "c", "d"];

    let cases: &[(&[&str], &str, &str)] = &[
        (
            NONE,
            "unknown variant `x`, there are no variants",
            "unknown field `x`, there are no fields",
        ),
        (
            ONE,
            "unknown variant `x`, expected `a`",
            "unknown field `x`, expected `a`",
        ),
        (
            TWO,
            "unknown variant `x`, expected `a` or `b`",
            "unknown field `x`, expected `a` or `b`",
        ),
        (
            MANY,
            "unknown variant `x`, expected one of `a`, `b`, `c`, `d`",
            "unknown field `x`, expected one of `a`, `b`, `c`, `d`",
        ),
    ];
    for (names, variant_text, field_text) in cases {
        assert_eq!(
            Error::unknown_variant("x", names).to_string(),
            *variant_text
        );
        assert_eq!(Error::unknown_field("x", names).to_string(), *field_text);
    }
}

#[test]
fn provided_constructors_use_the_standard_texts() {
    let cases = [
        (
            Error::invalid_type(Unexpected::Str("7"), &"u8"),
            "invalid type: string \"7\", expected u8",
        ),
        (
            Error::invalid_value(Unexpected::Signed(-1), &"a positive number"),
            "invalid value: integer `-1`, expected a positive number",
        ),
        (
            Error::invalid_length(3, &"a tuple of size 2"),
            "invalid length 3, expected a tuple of size 2",
        ),
        (Error::missing_field("id"), "missing field `id`"),
        (Error::duplicate_field("id"), "duplicate field `id`"),
        (de::Error::custom("plain words"), "plain words"),
    ];
    for (error, text) in cases {
        assert_eq!(error.to_string(), text);
    }
}

#[test]
fn unexpected_display() {
    let cases = [
        (Unexpected::Bool(true), "boolean `true`"),
        (Unexpected::Unsigned(5), "integer `5`"),
        (Unexpected::Signed(-5), "integer `-5`"),
        (Unexpected::Float(1.5), "floating point `1.5`"),
        // A whole float keeps its decimal point so it does not read as an integer.
        (Unexpected::Float(2.0), "floating point `2.0`"),
        (Unexpected::Float(f64::NAN), "floating point `NaN`"),
        (Unexpected::Char('c'), "character `c`"),
        (Unexpected::Str("x"), "string \"x\""),
        // Quotes and control characters inside the string are escaped.
        (Unexpected::Str("a\"b\n"), "string \"a\\\"b\\n\""),
        (Unexpected::Bytes(b"ab"), "byte array"),
        (Unexpected::Unit, "unit"),
        (Unexpected::Option, "Option value"),
        (Unexpected::NewtypeStruct, "newtype struct"),
        (Unexpected::Seq, "sequence"),
        (Unexpected::Map, "map"),
        (Unexpected::Enum, "enum"),
        (Unexpected::UnitVariant, "unit variant"),
        (Unexpected::NewtypeVariant, "newtype variant"),
        (Unexpected::TupleVariant, "tuple variant"),
        (Unexpected::StructVariant, "struct variant"),
        (Unexpected::Other("a mystery"), "a mystery"),
    ];
    for (unexpected, text) in cases {
        assert_eq!(unexpected.to_string(), text, "{:?}", unexpected);
    }
}

struct EvenVisitor;

impl<'de> Visitor<'de> for EvenVisitor {
    type Value = u64;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("an even number")
    }

    fn visit_u64<E: de::Error>(self, v: u64) -> Result<u64, E> {
        if v % 2 == 0 {
            Ok(v)
        } else {
            Err(E::invalid_value(Unexpected::Unsigned(v), &self))
        }
    }
}

#[test]
fn visitor_is_expected_through_expecting() {
    struct Show<'a>(&'a dyn Expected);
    impl fmt::Display for Show<'_> {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            self.0.fmt(f)
        }
    }
    assert_eq!(Show(&EvenVisitor).to_string(), "an even number");
    assert_eq!(
        (&EvenVisitor as &dyn Expected).to_string(),
        "an even number"
    );
    assert_eq!((&"a thing" as &dyn Expected).to_string(), "a thing");
}

// The default `visit_*` methods fail with a type error naming what came in
// and what the visitor expects; the narrower integer methods forward to
// `visit_u64` so a visitor written for `u64` accepts every unsigned input.
#[test]
fn visitor_defaults_forward_or_fail_with_invalid_type() {
    assert_eq!(EvenVisitor.visit_u8::<Error>(4), Ok(4));
    assert_eq!(EvenVisitor.visit_u32::<Error>(6), Ok(6));
    assert_eq!(EvenVisitor.visit_u128::<Error>(8), Ok(8));
    assert_eq!(
        EvenVisitor.visit_u16::<Error>(3).unwrap_err().to_string(),
        "invalid value: integer `3`, expected an even number"
    );

    let failures = [
        (EvenVisitor.visit_bool::<Error>(true), "invalid type: boolean `true`, expected an even number"),
        (EvenVisitor.visit_i8::<Error>(-2), "invalid type: integer `-2`, expected an even number"),
        (EvenVisitor.visit_f32::<Error>(0.5), "invalid type: floating point `0.5`, expected an even number"),
        (EvenVisitor.visit_char::<Error>('z'), "invalid type: string \"z\", expected an even number"),
        (EvenVisitor.visit_string::<Error>("s".to_owned()), "invalid type: string \"s\", expected an even number"),
        (EvenVisitor.visit_borrowed_bytes::<Error>(b"b"), "invalid type: byte array, expected an even number"),
        (EvenVisitor.visit_none::<Error>(), "invalid type: Option value, expected an even number"),
        (EvenVisitor.visit_unit::<Error>(), "invalid type: unit, expected an even number"),
        (
            EvenVisitor.visit_u128::<Error>(u128::MAX),
            "invalid type: integer `340282366920938463463374607431768211455` as u128, expected an even number",
        ),
        (
            EvenVisitor.visit_i128::<Error>(i128::MIN),
            "invalid type: integer `-170141183460469231731687303715884105728` as i128, expected an even number",
        ),
    ];
    for (result, text) in failures {
        assert_eq!(result.unwrap_err().to_string(), text);
    }
}

#[test]
fn value_error_is_both_error_kinds() {
    fn std_error<E: std::error::Error>(_: &E) {}
    let e = <Error as brelk::ser::Error>::custom("from ser");
    std_error(&e);
    assert_eq!(e.to_string(), "from ser");
    assert_eq!(format!("{:?}", e), "Error(\"from ser\")");
}
