//! Strings: escapes in both directions, and which strings are handed out
//! borrowed.

use std::collections::BTreeMap;
use std::fmt;

use brelk::de::{self, Deserialize, Deserializer, Visitor};
use brelk_json::{from_str, to_string};

#[test]
fn escapes_are_decoded() {
    let cases: &[(&str, &str)] = &[
        (r#""plain""#, "plain"),
        (r#""\"\\\/\b\f\n\r\t""#, "\"\\/\u{8}\u{c}\n\r\t"),
        (r#""\u0041\u00e9\u65e5""#, "Aé日"),
        (r#""\ud83d\ude00""#, "😀"),
        (r#""\uD83D\uDE00x""#, "😀x"),
        (r#""\u0000""#, "\0"),
        (r#""a\u0022b""#, "a\"b"),
        ("\"日本 😀\"", "日本 😀"),
        (r#""\\u0041""#, "\\u0041"),
    ];
    for (input, expected) in cases {
        assert_eq!(
            from_str::<String>(input).unwrap(),
            *expected,
            "input {}",
            input
        );
    }
}

#[test]
fn strings_are_written_with_the_needed_escapes_only() {
    let cases: &[(&str, &str)] = &[
        ("plain", r#""plain""#),
        ("\"\\", r#""\"\\""#),
        ("\n\r\t\u{8}\u{c}", r#""\n\r\t\b\f""#),
        ("\0\u{1}\u{1f}", r#""\u0000\u0001\u001f""#),
        // `/`, DEL and non-ASCII are written as they are.
        ("/\u{7f}é😀", "\"/\u{7f}é😀\""),
        ("", r#""""#),
    ];
    for (value, expected) in cases {
        let text = to_string(value).unwrap();
        assert_eq!(text, *expected);
        assert_eq!(from_str::<String>(&text).unwrap(), *value);
    }
    assert_eq!(to_string(&'"').unwrap(), r#""\"""#);
    assert_eq!(from_str::<char>(r#""\u00e9""#).unwrap(), 'é');
}

// Byte-by-byte escaping, the reference for the run-skipping writer.
fn escape_slowly(s: &str) -> String {
    let mut out = String::from("\"");
    for c in s.chars() {
        match c {
            '"' => out += "\\\"",
            '\\' => out += "\\\\",
            '\n' => out += "\\n",
            '\r' => out += "\\r",
            '\t' => out += "\\t",
            '\u{8}' => out += "\\b",
            '\u{c}' => out += "\\f",
            c if (c as u32) < 0x20 => out += &format!("\\u{:04x}", c as u32),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

#[test]
fn long_strings_with_escapes_at_every_offset() {
    // One or two characters to escape at each position of strings that
    // span several eight-byte words, between ASCII or multi-byte text; also
    // read back, which crosses the same boundaries in the reader.
    let specials = ['"', '\\', '\n', '\u{0}', '\u{1f}'];
    for filler in [
        "abcdefghijklmnopqrstuvwxyz0123456789",
        "é€😀ñ",
        "~\u{7f}/ !#",
    ] {
        let base: Vec<char> = filler.chars().cycle().take(40).collect();
        for pos in 0..base.len() {
            for (k, &special) in specials.iter().enumerate() {
                let mut chars = base.clone();
                chars[pos] = special;
                // A second escape a few characters later, now and then.
                let second = pos + 1 + k * 3;
                if second < chars.len() {
                    chars[second] = specials[(k + 1) % specials.len()];
                }
                let value: String = chars.into_iter().collect();
                let text = to_string(&value).unwrap();
                assert_eq!(text, escape_slowly(&value), "{:?}", value);
                assert_eq!(from_str::<String>(&text).unwrap(), value);
            }
        }
    }
}

#[test]
fn plain_strings_of_every_length_are_copied_whole() {
    // Short strings are copied in word-sized pieces that overlap: every
    // length up to a few words, written into a buffer and through a writer,
    // and after other text.
    for filler in ["abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH", "é€😀ñ"] {
        for len in 0..=40 {
            let value: String = filler.chars().cycle().take(len).collect();
            let expected = escape_slowly(&value);
            assert_eq!(to_string(&value).unwrap(), expected);
            let mut written = Vec::new();
            brelk_json::to_writer(&mut written, &value).unwrap();
            assert_eq!(String::from_utf8(written).unwrap(), expected);
            // And with one character to escape at each place.
            for pos in 0..len.min(20) {
                let mut chars: Vec<char> = value.chars().collect();
                chars[pos] = ['"', '\n', '\u{1}'][pos % 3];
                let escaped: String = chars.into_iter().collect();
                assert_eq!(to_string(&escaped).unwrap(), escape_slowly(&escaped));
            }
            let pair = (len, value.clone(), "\n");
            assert_eq!(
                to_string(&pair).unwrap(),
                format!("[{},{},\"\\n\"]", len, expected)
            );
        }
    }
}

// Records how the deserializer handed the string over.
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
enum Handed {
    Borrowed(String),
    Transient(String),
    Owned(String),
}

impl<'de> Deserialize<'de> for Handed {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Handed;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("a string")
            }
            fn visit_borrowed_str<E: de::Error>(self, v: &'de str) -> Result<Handed, E> {
                Ok(Handed::Borrowed(v.to_owned()))
            }
            fn visit_str<E: de::Error>(self, v: &str) -> Result<Handed, E> {
                Ok(Handed::Transient(v.to_owned()))
            }
            fn visit_string<E: de::Error>(self, v: String) -> Result<Handed, E> {
                Ok(Handed::Owned(v))
            }
        }
        d.deserialize_str(V)
    }
}

#[test]
fn strings_without_escapes_are_borrowed() {
    let v: Vec<Handed> = from_str(r#"["abc", "a\nb", "", "\u00e9"]"#).unwrap();
    assert_eq!(
        v,
        [
            Handed::Borrowed("abc".into()),
            Handed::Transient("a\nb".into()),
            Handed::Borrowed("".into()),
            Handed::Transient("é".into()),
        ]
    );
    // Object keys follow the same rule.
    let m: BTreeMap<Handed, u8> = from_str(r#"{"k": 1, "\u006b2": 2}"#).unwrap();
    let keys: Vec<&Handed> = m.keys().collect();
    assert_eq!(
        keys,
        [
            &Handed::Borrowed("k".into()),
            &Handed::Transient("k2".into())
        ]
    );
}

#[test]
fn borrowed_str_points_into_the_input() {
    let input = String::from(r#"{"name": "brelk", "tags": ["a", "b"]}"#);
    let m: BTreeMap<&str, brelk_json::Value> = from_str(&input).unwrap();
    let name: &str = m.keys().next().copied().unwrap();
    let range = input.as_bytes().as_ptr_range();
    assert!(range.contains(&name.as_ptr()));
    let tags: Vec<&str> = from_str(r#"["a", "b"]"#).unwrap();
    assert_eq!(tags, ["a", "b"]);

    // A string with an escape cannot be borrowed: a clear type error.
    let err = from_str::<Vec<&str>>(r#"["ok", "a\"b"]"#).unwrap_err();
    assert_eq!(
        err.to_string(),
        r#"invalid type: string "a\"b", expected a borrowed string at line 1 column 8"#
    );
    assert_eq!((err.line(), err.column()), (1, 8));
}
