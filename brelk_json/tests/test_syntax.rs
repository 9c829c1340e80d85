//! The JSON grammar: what is accepted, what is rejected, and where errors
//! are reported.

mod common;

use brelk::de::IgnoredAny;
use brelk_json::{from_slice, from_str, Category, Value};
use common::assert_error_at;

#[test]
fn valid_texts_are_accepted() {
    // (input, the same value written compactly)
    let cases: &[(&str, &str)] = &[
        ("null", "null"),
        ("true", "true"),
        (" \t\r\n false \n\t", "false"),
        ("0", "0"),
        ("-0", "0"),
        ("-0.0", "-0.0"),
        ("123", "123"),
        ("-123", "-123"),
        ("1E2", "100.0"),
        ("1e+2", "100.0"),
        ("1.5e-2", "0.015"),
        ("0.5", "0.5"),
        ("[]", "[]"),
        ("{}", "{}"),
        ("[ 1 , 2 ]", "[1,2]"),
        ("[[],[[]],{}]", "[[],[[]],{}]"),
        (r#"{"a":{"b":[{}, null]}}"#, r#"{"a":{"b":[{},null]}}"#),
        (r#"{ "" : 0 }"#, r#"{"":0}"#),
        (r#""""#, r#""""#),
        (r#""\u00e9\/\"""#, r#""é/\"""#),
        ("\"\u{7f}\u{10ffff}\"", "\"\u{7f}\u{10ffff}\""),
        // One leading byte order mark is skipped.
        ("\u{feff}[1]", "[1]"),
    ];
    for (input, written) in cases {
        let v: Value = from_str(input).unwrap_or_else(|e| panic!("{:?}: {}", input, e));
        assert_eq!(v.to_string(), *written, "input {:?}", input);
        let from_bytes: Value = from_slice(input.as_bytes()).unwrap();
        assert_eq!(from_bytes, v, "input {:?}", input);
    }
}

#[test]
fn invalid_texts_are_rejected_at_their_position() {
    // (input, message, line, column); columns count characters from 1.
    let cases: &[(&str, &str, usize, usize)] = &[
        ("", "EOF while parsing a value", 1, 1),
        ("  \n ", "EOF while parsing a value", 2, 2),
        ("[1,]", "trailing comma", 1, 4),
        (r#"{"a":1,}"#, "trailing comma", 1, 8),
        ("[1,\n  2,\n  ]", "trailing comma", 3, 3),
        ("01", "invalid number", 1, 2),
        ("-01", "invalid number", 1, 3),
        ("-", "EOF while parsing a value", 1, 2),
        ("-a", "invalid number", 1, 2),
        ("1.", "EOF while parsing a value", 1, 3),
        ("1.e3", "invalid number", 1, 3),
        (".5", "expected value", 1, 1),
        ("1e", "EOF while parsing a value", 1, 3),
        ("1e+", "EOF while parsing a value", 1, 4),
        ("1ex", "invalid number", 1, 3),
        ("+1", "expected value", 1, 1),
        ("NaN", "expected value", 1, 1),
        ("-Infinity", "invalid number", 1, 2),
        ("'a'", "expected value", 1, 1),
        ("// note\n1", "expected value", 1, 1),
        ("[1 /* note */]", "expected `,` or `]`", 1, 4),
        ("[1] x", "trailing characters", 1, 5),
        ("1 2", "trailing characters", 1, 3),
        ("tru", "EOF while parsing a value", 1, 4),
        ("trux", "expected ident", 1, 4),
        ("nulL", "expected ident", 1, 4),
        (r#""\x""#, "invalid escape", 1, 3),
        (r#""\u12g4""#, "invalid escape", 1, 6),
        (
            "\"a\tb\"",
            "control character (\\u0000-\\u001F) found while parsing a string",
            1,
            3,
        ),
        (
            "\"a\nb\"",
            "control character (\\u0000-\\u001F) found while parsing a string",
            1,
            3,
        ),
        (r#""\ud800""#, "lone leading surrogate in hex escape", 1, 2),
        (
            r#"["ab\ud800\u0041"]"#,
            "lone leading surrogate in hex escape",
            1,
            5,
        ),
        (
            r#""\udc00\ud800""#,
            "lone trailing surrogate in hex escape",
            1,
            2,
        ),
        ("\"abc", "EOF while parsing a string", 1, 5),
        (r#""\u00"#, "EOF while parsing a string", 1, 6),
        ("[1 2]", "expected `,` or `]`", 1, 4),
        (r#"{"a" 1}"#, "expected `:`", 1, 6),
        (r#"{"a":1 "b":2}"#, "expected `,` or `}`", 1, 8),
        ("{1:2}", "key must be a string", 1, 2),
        ("[", "EOF while parsing a list", 1, 2),
        (r#"{"a":1"#, "EOF while parsing an object", 1, 7),
        // Columns count characters, not bytes.
        ("{\n\"é\": x}", "expected value", 2, 6),
        ("1e400", "number out of range", 1, 1),
        ("[0, -1e400]", "number out of range", 1, 5),
        // Only one byte order mark is skipped.
        ("\u{feff}\u{feff}1", "expected value", 1, 1),
    ];
    for &(input, message, line, column) in cases {
        assert_error_at::<Value>(input, message, line, column);
    }
}

#[test]
fn errors_are_classified() {
    let cases: &[(&str, Category)] = &[
        ("[1, 2", Category::Eof),
        ("\"abc", Category::Eof),
        ("", Category::Eof),
        ("[1 2]", Category::Syntax),
        ("01", Category::Syntax),
        ("\"x\"", Category::Data),
    ];
    for (input, category) in cases {
        let err = from_str::<Vec<u8>>(input).unwrap_err();
        assert_eq!(err.classify(), *category, "input {:?}: {}", input, err);
    }
}

#[test]
fn invalid_utf8_in_byte_input_is_rejected() {
    let cases: &[(&[u8], &str, usize, usize)] = &[
        (b"\"\xff\"", "invalid UTF-8 in string", 1, 2),
        (b"[\"ab\xc3\"]", "invalid UTF-8 in string", 1, 5),
        // After an escape too.
        (b"\"\\n\xed\xa0\x80\"", "invalid UTF-8 in string", 1, 4),
        // Outside strings, non-ASCII bytes are no JSON at all.
        (b"\xff", "expected value", 1, 1),
    ];
    for &(input, message, line, column) in cases {
        let err = from_slice::<Value>(input).unwrap_err();
        assert_eq!(
            err.to_string(),
            format!("{} at line {} column {}", message, line, column)
        );
    }
    let v: String = from_slice("\"日本\\u8a9e\"".as_bytes()).unwrap();
    assert_eq!(v, "日本語");
}

fn nested(depth: usize) -> String {
    format!("{}{}", "[".repeat(depth), "]".repeat(depth))
}

#[test]
fn nesting_is_limited_to_128_levels() {
    // 128 levels read, and write back.
    let v: Value = from_str(&nested(128)).unwrap();
    assert_eq!(brelk_json::to_string(&v).unwrap(), nested(128));
    from_str::<IgnoredAny>(&nested(128)).unwrap();

    // One more is an error at the bracket that goes too deep.
    assert_error_at::<Value>(&nested(129), "recursion limit exceeded", 1, 129);
    assert_error_at::<IgnoredAny>(&nested(129), "recursion limit exceeded", 1, 129);

    // Far deeper input fails the same way instead of overflowing the stack.
    let deep = "[".repeat(100_000);
    assert_error_at::<Value>(&deep, "recursion limit exceeded", 1, 129);
    assert_error_at::<IgnoredAny>(&deep, "recursion limit exceeded", 1, 129);
    let objects = "{\"a\":".repeat(100_000);
    assert_error_at::<Value>(&objects, "recursion limit exceeded", 1, 129 * 5 - 4);
    // Typed targets share the limit: here a Vec of Vec of ... of Values.
    assert_error_at::<Vec<Vec<Value>>>(&deep, "recursion limit exceeded", 1, 129);
}

#[test]
fn ignored_values_are_still_checked() {
    // Skipped input (unknown fields, IgnoredAny) must be valid JSON too.
    let cases: &[(&str, &str, usize, usize)] = &[
        (r#"[1, {"a": [tru]}]"#, "expected ident", 1, 15),
        (r#"{"a": "\q"}"#, "invalid escape", 1, 9),
        (r#"{"a": [1,]}"#, "trailing comma", 1, 10),
        (r#"{"a" 1}"#, "expected `:`", 1, 6),
        (r#"{a: 1}"#, "key must be a string", 1, 2),
        ("[01]", "invalid number", 1, 3),
        ("[1] 2", "trailing characters", 1, 5),
    ];
    for &(input, message, line, column) in cases {
        assert_error_at::<IgnoredAny>(input, message, line, column);
    }
    // An unknown struct field is skipped with the same checks.
    assert_error_at::<common::Point>(
        r#"{"x": 1, "z": [1 2], "y": 2}"#,
        "expected `,` or `]`",
        1,
        18,
    );
    let p: common::Point = from_str(r#"{"x": 1, "z": {"deep": ["\u00e9", 1e5]}, "y": 2}"#).unwrap();
    assert_eq!(p, common::Point { x: 1, y: 2 });
}

#[test]
fn reader_streams_are_read_to_the_end() {
    let v: Vec<u32> = brelk_json::from_reader(&b"[1, 2]  "[..]).unwrap();
    assert_eq!(v, [1, 2]);
    let err = brelk_json::from_reader::<_, Vec<u32>>(&b"[1, 2] 3"[..]).unwrap_err();
    assert_eq!(err.to_string(), "trailing characters at line 1 column 8");

    struct Failing;
    impl std::io::Read for Failing {
        fn read(&mut self, _: &mut [u8]) -> std::io::Result<usize> {
            Err(std::io::Error::new(
                std::io::ErrorKind::Other,
                "disk on fire",
            ))
        }
    }
    let err = brelk_json::from_reader::<_, Value>(Failing).unwrap_err();
    assert!(err.is_io());
    assert_eq!(err.to_string(), "disk on fire");
    assert_eq!((err.line(), err.column()), (0, 0));
}
