//! Numbers: exact integers up to 128 bits, correctly rounded floats, and
//! the text they are written as.

mod common;

use brelk_json::{from_str, to_string, Value};
use common::assert_error_at;

#[test]
fn integer_extremes_read_exactly() {
    assert_eq!(from_str::<i64>("-9223372036854775808").unwrap(), i64::MIN);
    assert_eq!(from_str::<i64>("9223372036854775807").unwrap(), i64::MAX);
    assert_eq!(from_str::<u64>("18446744073709551615").unwrap(), u64::MAX);
    assert_eq!(
        from_str::<i128>("-9223372036854775809").unwrap(),
        i64::MIN as i128 - 1
    );
    assert_eq!(
        from_str::<u128>("18446744073709551616").unwrap(),
        u64::MAX as u128 + 1
    );
    assert_eq!(
        from_str::<i128>("-170141183460469231731687303715884105728").unwrap(),
        i128::MIN
    );
    assert_eq!(
        from_str::<i128>("170141183460469231731687303715884105727").unwrap(),
        i128::MAX
    );
    assert_eq!(
        from_str::<u128>("340282366920938463463374607431768211455").unwrap(),
        u128::MAX
    );
    // Small integers for 128-bit targets, and leading-zero-free zero.
    assert_eq!(from_str::<u128>("0").unwrap(), 0);
    assert_eq!(from_str::<i128>("-1").unwrap(), -1);
}

#[test]
fn integers_round_trip_through_text_and_value() {
    let values: &[i128] = &[
        0,
        -1,
        i64::MIN as i128,
        i64::MAX as i128,
        u64::MAX as i128,
        u64::MAX as i128 + 1,
        i64::MIN as i128 - 1,
        10_000_000_000_000_000_000,
        100_000_000_000_000_000_000_000_000_000_000_000_001,
        i128::MIN,
        i128::MAX,
    ];
    for &n in values {
        let text = to_string(&n).unwrap();
        assert_eq!(text, n.to_string());
        assert_eq!(from_str::<i128>(&text).unwrap(), n);
        // A Value keeps the integer exactly too.
        let v: Value = from_str(&text).unwrap();
        assert_eq!(v.as_number().unwrap().as_i128(), Some(n), "{}", text);
        assert_eq!(v.to_string(), text);
    }
    let text = to_string(&u128::MAX).unwrap();
    assert_eq!(text, "340282366920938463463374607431768211455");
    let v: Value = from_str(&text).unwrap();
    assert_eq!(v.as_number().unwrap().as_u128(), Some(u128::MAX));
    assert_eq!(v.to_string(), text);
}

#[test]
fn integers_out_of_the_target_range_fail() {
    assert_error_at::<u8>("256", "invalid value: integer `256`, expected u8", 1, 1);
    assert_error_at::<Vec<i8>>("[-129]", "invalid value: integer `-129`, expected i8", 1, 2);
    assert_error_at::<u32>("-1", "invalid value: integer `-1`, expected u32", 1, 1);
    assert_error_at::<u64>(
        "18446744073709551616",
        "invalid value: integer `18446744073709551616` as u128, expected u64",
        1,
        1,
    );
    // Beyond 128 bits there is no exact integer.
    assert_error_at::<u128>(
        "340282366920938463463374607431768211456",
        "number out of range",
        1,
        1,
    );
    assert_error_at::<i128>(
        "-170141183460469231731687303715884105729",
        "number out of range",
        1,
        1,
    );
    // A float is no integer.
    assert_error_at::<u32>(
        "2.5",
        "invalid type: floating point `2.5`, expected u32",
        1,
        1,
    );
    assert_error_at::<i64>(
        "1e3",
        "invalid type: floating point `1000.0`, expected i64",
        1,
        1,
    );
}

#[test]
fn floats_are_correctly_rounded() {
    let cases: &[(&str, f64)] = &[
        ("0.1", 0.1),
        ("5e-324", 5e-324),
        ("2.2250738585072014e-308", f64::MIN_POSITIVE),
        ("1.7976931348623157e308", f64::MAX),
        ("-1.7976931348623157e308", f64::MIN),
        // Halfway between two floats: ties to even.
        ("9007199254740993", 9007199254740992.0),
        // Integers beyond 128 bits are rounded once from their text.
        (
            "123456789012345678901234567890123456789012",
            1.2345678901234568e41,
        ),
        ("1e-400", 0.0),
        ("0.000001e6", 1.0),
    ];
    for &(input, expected) in cases {
        let v: f64 = from_str(input).unwrap();
        assert_eq!(v.to_bits(), expected.to_bits(), "input {}", input);
    }
    // The sign of zero survives.
    assert!(from_str::<f64>("-0.0").unwrap().is_sign_negative());
    assert!(from_str::<f64>("-0").unwrap().is_sign_negative());
    assert!(from_str::<f64>("-0e0").unwrap().is_sign_negative());
    // f32 is rounded from the text, not through f64.
    assert_eq!(from_str::<f32>("0.1").unwrap(), 0.1f32);
    assert_eq!(from_str::<f32>("3.4028235e38").unwrap(), f32::MAX);
    assert_eq!(
        from_str::<f32>("1.00000017881393432617187499").unwrap(),
        1.0000001f32
    );
    // A float whose magnitude rounds to infinity has no value.
    assert_error_at::<f64>("1e400", "number out of range", 1, 1);
    assert_error_at::<f64>("1.7976931348623159e308", "number out of range", 1, 1);
    assert_error_at::<Vec<f32>>("[1e39]", "number out of range", 1, 2);
    assert_error_at::<Value>("123e999999999999999999", "number out of range", 1, 1);
}

#[test]
fn integers_beyond_128_bits_read_as_floats() {
    let v: Value = from_str("1000000000000000000000000000000000000000").unwrap();
    assert_eq!(v.as_f64(), Some(1e39));
    assert!(v.as_number().unwrap().is_f64());
    assert_eq!(v.to_string(), "1e39");
}

#[test]
fn floats_are_written_in_shortest_round_trip_form() {
    let cases: &[(f64, &str)] = &[
        (1.0, "1.0"),
        (-0.0, "-0.0"),
        (0.0, "0.0"),
        (0.1, "0.1"),
        (-2.5, "-2.5"),
        (123456.789, "123456.789"),
        (1e16, "1e16"),
        (1e300, "1e300"),
        (5e-324, "5e-324"),
        (f64::MAX, "1.7976931348623157e308"),
        (f64::NAN, "null"),
        (f64::INFINITY, "null"),
        (f64::NEG_INFINITY, "null"),
    ];
    for &(v, expected) in cases {
        assert_eq!(to_string(&v).unwrap(), expected);
        if v.is_finite() {
            let back: f64 = from_str(expected).unwrap();
            assert_eq!(back.to_bits(), v.to_bits(), "{}", expected);
        }
    }
    assert_eq!(to_string(&0.1f32).unwrap(), "0.1");
    assert_eq!(to_string(&16777216f32).unwrap(), "16777216.0");
    assert_eq!(to_string(&f32::NAN).unwrap(), "null");
}

#[test]
fn floats_round_trip_bit_for_bit() {
    // A spread of magnitudes, subnormals and awkward mantissas.
    let mut x = 0x0123_4567_89ab_cdefu64;
    for _ in 0..2000 {
        // xorshift: deterministic, covers the whole bit space.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        let v = f64::from_bits(x);
        if !v.is_finite() {
            continue;
        }
        let text = to_string(&v).unwrap();
        let back: f64 = from_str(&text).unwrap();
        assert_eq!(back.to_bits(), v.to_bits(), "{}", text);
        let value: Value = from_str(&text).unwrap();
        assert_eq!(value.to_string(), text);
    }
}

#[test]
fn long_texts_round_exactly_through_every_entry_point() {
    let zeros = "0".repeat(655_360);
    let texts = [
        format!("1{}e-655360", zeros),
        format!("0.{}1e655360", &zeros[1..]),
        // The halfway point between 1.0 and the next float, then a
        // million zeros: ties to even (1.0); with a 1 after them: up.
        format!(
            "1.00000000000000011102230246251565404236316680908203125{}",
            zeros
        ),
    ];
    for text in &texts {
        assert_eq!(from_str::<f64>(text).unwrap(), 1.0);
        assert_eq!(from_str::<f32>(text).unwrap(), 1.0);
        assert_eq!(brelk_json::from_slice::<f64>(text.as_bytes()).unwrap(), 1.0);
        assert_eq!(
            brelk_json::from_reader::<_, f64>(text.as_bytes()).unwrap(),
            1.0
        );
        let v: Value = from_str(&format!("[{}]", text)).unwrap();
        assert_eq!(v[0].as_f64(), Some(1.0));
    }
    let above = format!("{}1", texts[2]);
    assert_eq!(from_str::<f64>(&above).unwrap(), 1.0000000000000002);
    // Far out of range either way, however the digits and exponent add up.
    assert_error_at::<f64>(&format!("1{}e-655000", zeros), "number out of range", 1, 1);
    assert_eq!(
        from_str::<f64>(&format!("0.{}1e655000", zeros)).unwrap(),
        0.0
    );
}

#[test]
fn number_errors_point_at_the_number() {
    assert_error_at::<Vec<f64>>("[1, 2e400]", "number out of range", 1, 5);
    assert_error_at::<Vec<f64>>("[1, 2.]", "invalid number", 1, 7);
    assert_error_at::<Vec<f64>>("[1, 2.", "EOF while parsing a value", 1, 7);
    assert_error_at::<Vec<f64>>("[1, 2.x]", "invalid number", 1, 7);
    assert_error_at::<Vec<f64>>("[1, -]", "invalid number", 1, 6);
    assert_error_at::<Vec<f64>>("[1, 01]", "invalid number", 1, 6);
    assert_error_at::<Vec<f64>>("[1, 1e+]", "invalid number", 1, 8);
    assert_error_at::<Vec<u64>>(
        "[1, 123456789012345678901]",
        "invalid value: integer `123456789012345678901` as u128, expected u64",
        1,
        5,
    );
}
