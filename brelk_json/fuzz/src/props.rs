//! What must hold for any input bytes, checked by the libFuzzer target
//! (`lib.rs`) and by the deterministic mutation test
//! (`brelk_json/tests/test_mutation.rs`), which includes this file.
//!
//! [`check`] panics with the property that failed:
//!
//! - reading never panics, and accepts exactly what a separate strict
//!   recognizer of JSON accepts (so an error is never reported as success,
//!   nor valid text rejected);
//! - a parsed `Value` written compactly or pretty parses back equal, and
//!   writing it again gives the same text;
//! - typed reads agree with `Value` reads: a derived untagged enum that
//!   accepts any JSON converts to the same `Value`, and a derived record
//!   (with a flattened map, an internally tagged enum and untagged values)
//!   reads the same from the text as from the `Value`, and round-trips.

use std::collections::BTreeMap;

use brelk::{Deserialize, Serialize};
use brelk_json::Value;

/// Nesting accepted by the reader.
const DEPTH_LIMIT: usize = 128;

/// Any JSON value, read through the untagged (buffered) path.
#[derive(Serialize, Deserialize, Debug, PartialEq, Clone)]
#[brelk(untagged)]
pub enum Any {
    Null(()),
    Bool(bool),
    U(u64),
    I(i64),
    U128(u128),
    I128(i128),
    F(f64),
    S(String),
    L(Vec<Any>),
    M(BTreeMap<String, Any>),
}

/// The shape of the record seeds.
#[derive(Serialize, Deserialize, Debug, PartialEq, Clone)]
pub struct Doc {
    pub id: u64,
    pub name: String,
    #[brelk(default)]
    pub tags: Vec<String>,
    pub score: Option<f64>,
    pub kind: Option<Kind>,
    pub child: Option<Box<Doc>>,
    #[brelk(flatten)]
    pub extra: BTreeMap<String, Any>,
}

#[derive(Serialize, Deserialize, Debug, PartialEq, Clone)]
#[brelk(tag = "type", rename_all = "lowercase")]
pub enum Kind {
    Circle { r: f64 },
    Rect { w: f64, h: f64 },
    Point,
    Label(Label),
}

#[derive(Serialize, Deserialize, Debug, PartialEq, Clone)]
pub struct Label {
    pub text: String,
    #[brelk(default)]
    pub size: Option<u32>,
}

/// Checks every property on `input`; panics naming the one that failed.
pub fn check(input: &[u8]) {
    let verdict = recognize(input);
    let value = brelk_json::from_slice::<Value>(input);
    let value = match (verdict, value) {
        (Err(why), Ok(v)) => panic!("accepted invalid JSON ({why}): {v:?}"),
        (Ok(_), Err(e)) => panic!("rejected valid JSON: {e}"),
        (Err(_), Err(_)) => {
            // Every reader must refuse it, typed or not.
            assert!(
                brelk_json::from_slice::<Any>(input).is_err(),
                "Any accepted invalid JSON"
            );
            assert!(
                brelk_json::from_slice::<Doc>(input).is_err(),
                "Doc accepted invalid JSON"
            );
            if let Ok(text) = std::str::from_utf8(input) {
                assert!(
                    brelk_json::from_str::<Value>(text).is_err(),
                    "from_str accepted what from_slice refused"
                );
            }
            return;
        }
        (Ok(shape), Ok(v)) => (shape, v),
    };
    let (shape, value) = value;

    // Text round trips.
    let compact = brelk_json::to_string(&value).expect("write compact");
    let again: Value = brelk_json::from_str(&compact).expect("read back compact");
    assert_eq!(again, value, "compact round trip of {compact}");
    assert_eq!(
        brelk_json::to_string(&again).unwrap(),
        compact,
        "compact text is not stable"
    );
    assert!(
        recognize(compact.as_bytes()).is_ok(),
        "wrote invalid JSON: {compact}"
    );
    let pretty = brelk_json::to_string_pretty(&value).expect("write pretty");
    let again: Value = brelk_json::from_str(&pretty).expect("read back pretty");
    assert_eq!(again, value, "pretty round trip of {pretty}");

    // The untagged reader sees the same value, from the text and from the
    // `Value`.
    let any: Any = brelk_json::from_slice(input).expect("Any reads valid JSON");
    assert_eq!(
        brelk_json::to_value(&any).expect("Any to Value"),
        value,
        "Any and Value disagree"
    );
    let any_from_value: Any = brelk_json::from_value(value.clone()).expect("Any from Value");
    assert_eq!(any_from_value, any, "Any from text and from Value disagree");

    // The record reads the same from the text and from the `Value`
    // (unless a key repeats: the text reader reports the duplicate, the
    // `Value` kept the last one).
    let from_text = brelk_json::from_slice::<Doc>(input);
    if !shape.repeated_key {
        let from_value = brelk_json::from_value::<Doc>(value.clone());
        match (&from_text, &from_value) {
            (Ok(a), Ok(b)) => assert_eq!(a, b, "Doc from text and from Value disagree"),
            (Err(_), Err(_)) => {}
            (a, b) => panic!("Doc from text: {a:?}, from Value: {b:?}"),
        }
    }
    if let Ok(doc) = from_text {
        let text = brelk_json::to_string(&doc).expect("write Doc");
        let back: Doc = brelk_json::from_str(&text).expect("read written Doc");
        assert_eq!(back, doc, "Doc round trip through {text}");
    }
}

// ---------------------------------------------------------------------------
// A strict JSON recognizer, written independently of the reader: the
// grammar, UTF-8, paired surrogates, finite numbers, at most 128 levels.

/// What the recognizer noticed about valid input.
#[derive(Debug, Default)]
pub struct Shape {
    /// Some object has the same key twice.
    pub repeated_key: bool,
}

/// `Ok` when `input` is one JSON value (after an optional byte order mark)
/// surrounded by whitespace only; else why not.
pub fn recognize(input: &[u8]) -> Result<Shape, &'static str> {
    let input = input.strip_prefix(b"\xEF\xBB\xBF").unwrap_or(input);
    let mut r = Recognizer {
        s: input,
        i: 0,
        depth: 0,
        shape: Shape::default(),
    };
    r.ws();
    r.value()?;
    r.ws();
    if r.i != r.s.len() {
        return Err("trailing characters");
    }
    Ok(r.shape)
}

struct Recognizer<'a> {
    s: &'a [u8],
    i: usize,
    depth: usize,
    shape: Shape,
}

impl Recognizer<'_> {
    fn peek(&self) -> Option<u8> {
        self.s.get(self.i).copied()
    }

    fn ws(&mut self) {
        while let Some(b' ' | b'\t' | b'\n' | b'\r') = self.peek() {
            self.i += 1;
        }
    }

    fn literal(&mut self, word: &[u8]) -> Result<(), &'static str> {
        if self.s[self.i..].starts_with(word) {
            self.i += word.len();
            Ok(())
        } else {
            Err("bad literal")
        }
    }

    fn value(&mut self) -> Result<(), &'static str> {
        match self.peek().ok_or("end of input")? {
            b'{' => self.object(),
            b'[' => self.array(),
            b'"' => self.string().map(drop),
            b't' => self.literal(b"true"),
            b'f' => self.literal(b"false"),
            b'n' => self.literal(b"null"),
            b'-' | b'0'..=b'9' => self.number(),
            _ => Err("not a value"),
        }
    }

    fn enter(&mut self) -> Result<(), &'static str> {
        self.depth += 1;
        self.i += 1;
        if self.depth > DEPTH_LIMIT {
            Err("too deep")
        } else {
            Ok(())
        }
    }

    fn array(&mut self) -> Result<(), &'static str> {
        self.enter()?;
        self.ws();
        if self.peek() == Some(b']') {
            self.i += 1;
            self.depth -= 1;
            return Ok(());
        }
        loop {
            self.ws();
            self.value()?;
            self.ws();
            match self.peek() {
                Some(b',') => self.i += 1,
                Some(b']') => {
                    self.i += 1;
                    self.depth -= 1;
                    return Ok(());
                }
                _ => return Err("array"),
            }
        }
    }

    fn object(&mut self) -> Result<(), &'static str> {
        self.enter()?;
        self.ws();
        if self.peek() == Some(b'}') {
            self.i += 1;
            self.depth -= 1;
            return Ok(());
        }
        let mut keys = Vec::new();
        loop {
            self.ws();
            if self.peek() != Some(b'"') {
                return Err("object key");
            }
            let key = self.string()?;
            if keys.contains(&key) {
                self.shape.repeated_key = true;
            }
            keys.push(key);
            self.ws();
            if self.peek() != Some(b':') {
                return Err("colon");
            }
            self.i += 1;
            self.ws();
            self.value()?;
            self.ws();
            match self.peek() {
                Some(b',') => self.i += 1,
                Some(b'}') => {
                    self.i += 1;
                    self.depth -= 1;
                    return Ok(());
                }
                _ => return Err("object"),
            }
        }
    }

    fn hex4(&mut self) -> Result<u32, &'static str> {
        let digits = self.s.get(self.i..self.i + 4).ok_or("short escape")?;
        let mut n = 0;
        for &d in digits {
            n = n * 16 + (d as char).to_digit(16).ok_or("bad hex")?;
        }
        self.i += 4;
        Ok(n)
    }

    // The decoded text of a string.
    fn string(&mut self) -> Result<String, &'static str> {
        self.i += 1;
        let mut out = Vec::new();
        loop {
            let c = self.peek().ok_or("unterminated string")?;
            self.i += 1;
            match c {
                b'"' => return String::from_utf8(out).map_err(|_| "invalid UTF-8"),
                0..=0x1F => return Err("control character"),
                b'\\' => {
                    let e = self.peek().ok_or("unterminated escape")?;
                    self.i += 1;
                    let ch = match e {
                        b'"' => '"',
                        b'\\' => '\\',
                        b'/' => '/',
                        b'b' => '\u{8}',
                        b'f' => '\u{c}',
                        b'n' => '\n',
                        b'r' => '\r',
                        b't' => '\t',
                        b'u' => {
                            let hi = self.hex4()?;
                            let code = match hi {
                                0xD800..=0xDBFF => {
                                    if !self.s[self.i..].starts_with(b"\\u") {
                                        return Err("lone leading surrogate");
                                    }
                                    self.i += 2;
                                    let lo = self.hex4()?;
                                    if !(0xDC00..=0xDFFF).contains(&lo) {
                                        return Err("unpaired surrogate");
                                    }
                                    0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00)
                                }
                                0xDC00..=0xDFFF => return Err("lone trailing surrogate"),
                                n => n,
                            };
                            char::from_u32(code).ok_or("bad code point")?
                        }
                        _ => return Err("bad escape"),
                    };
                    let mut buf = [0; 4];
                    out.extend_from_slice(ch.encode_utf8(&mut buf).as_bytes());
                }
                _ => out.push(c),
            }
        }
    }

    fn digits(&mut self) -> usize {
        let start = self.i;
        while let Some(b'0'..=b'9') = self.peek() {
            self.i += 1;
        }
        self.i - start
    }

    fn number(&mut self) -> Result<(), &'static str> {
        let start = self.i;
        let negative = self.peek() == Some(b'-');
        if negative {
            self.i += 1;
        }
        let int_start = self.i;
        match self.peek() {
            Some(b'0') => self.i += 1,
            Some(b'1'..=b'9') => {
                self.digits();
            }
            _ => return Err("number"),
        }
        let int_digits = &self.s[int_start..self.i];
        let mut float = false;
        if self.peek() == Some(b'.') {
            self.i += 1;
            if self.digits() == 0 {
                return Err("fraction");
            }
            float = true;
        }
        if let Some(b'e' | b'E') = self.peek() {
            self.i += 1;
            if let Some(b'+' | b'-') = self.peek() {
                self.i += 1;
            }
            if self.digits() == 0 {
                return Err("exponent");
            }
            float = true;
        }
        if !float {
            // Integers are exact up to 128 bits; wider ones become floats.
            let text = std::str::from_utf8(int_digits).unwrap();
            if let Ok(mag) = text.parse::<u128>() {
                if !negative || mag <= 1u128 << 127 {
                    return Ok(());
                }
            }
        }
        let text = std::str::from_utf8(&self.s[start..self.i]).unwrap();
        let v: f64 = text.parse().map_err(|_| "float syntax")?;
        if v.is_finite() {
            Ok(())
        } else {
            Err("number out of range")
        }
    }
}
