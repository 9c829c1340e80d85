//! Data errors that the reader's caller raises after the reader handed over
//! a value: buffered enums replayed by the runtime (internally and
//! adjacently tagged, untagged), flattened fields, `try_from` conversions.
//! They get the position where reading stopped when they leave the reader;
//! errors that already know their place keep it. Each case is read through
//! every entry point: `from_str`, `from_slice`, `from_reader` (whole and
//! one byte per read) and a stream of one value.

use std::convert::TryFrom;
use std::fmt::Debug;
use std::io;

use brelk::de::DeserializeOwned;
use brelk::Deserialize;
use brelk_json::{from_reader, from_slice, from_str, from_value, Deserializer, Value};

// The types are only read for their errors: their fields are never used.

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[brelk(tag = "type")]
enum Shape {
    Circle { r: u8 },
    Square { side: u8 },
    Dot,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[brelk(tag = "type", deny_unknown_fields)]
enum Strict {
    Circle { r: u8 },
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[brelk(tag = "t", content = "c")]
enum Msg {
    Move { x: u8 },
    Say(String),
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[brelk(untagged)]
enum Id {
    Num(u64),
    Name(String),
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
struct Doc {
    ids: Vec<Id>,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
struct Page {
    title: String,
    #[brelk(flatten)]
    meta: Meta,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
struct Meta {
    views: u32,
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
#[brelk(try_from = "u32")]
struct Even(u32);

impl TryFrom<u32> for Even {
    type Error = String;
    fn try_from(n: u32) -> Result<Self, String> {
        if n % 2 == 0 {
            Ok(Even(n))
        } else {
            Err(format!("{} is odd", n))
        }
    }
}

#[allow(dead_code)]
#[derive(Deserialize, Debug)]
struct Pair {
    n: Even,
}

/// A reader that hands out one byte per call, so that every value crosses
/// many refills of the reader's buffer.
struct OneByte<'a>(&'a [u8]);

impl io::Read for OneByte<'_> {
    fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
        match self.0.split_first() {
            Some((&b, rest)) if !buf.is_empty() => {
                buf[0] = b;
                self.0 = rest;
                Ok(1)
            }
            _ => Ok(0),
        }
    }
}

/// Reads `input` as a `T` through every entry point; each must fail with
/// `expected`.
fn check<T: DeserializeOwned + Debug>(input: &str, expected: &str) {
    let results = [
        ("from_str", from_str::<T>(input).map(drop)),
        ("from_slice", from_slice::<T>(input.as_bytes()).map(drop)),
        (
            "from_reader",
            from_reader::<_, T>(input.as_bytes()).map(drop),
        ),
        (
            "from_reader, one byte per read",
            from_reader::<_, T>(OneByte(input.as_bytes())).map(drop),
        ),
        (
            "stream",
            Deserializer::from_str(input)
                .into_iter::<T>()
                .next()
                .expect("one value")
                .map(drop),
        ),
        (
            "stream over a reader",
            Deserializer::from_reader(input.as_bytes())
                .into_iter::<T>()
                .next()
                .expect("one value")
                .map(drop),
        ),
    ];
    for (entry, result) in results {
        match result {
            Ok(()) => panic!("{}: {:?} was read without error", entry, input),
            Err(err) => assert_eq!(err.to_string(), expected, "{} of {:?}", entry, input),
        }
    }
}

type Check = fn(&str, &str);

#[test]
fn errors_raised_after_reading_get_the_position_where_reading_stopped() {
    // 400 elements before the bad one: the reader over a stream drops the
    // bytes of the elements read and must still count their lines.
    let long = format!(
        "[\n{}{{\"type\": \"Square\", \"side\": 1000}}\n]",
        "{\"type\": \"Dot\"},\n".repeat(400)
    );
    let cases: &[(&str, Check, &str, &str)] = &[
        // Internally tagged: the object is buffered, then replayed; the
        // error surfaces just after the object.
        (
            "internally tagged, bad field type",
            check::<Shape>,
            r#"{"type": "Circle", "r": "big"}"#,
            r#"invalid type: string "big", expected u8 at line 1 column 31"#,
        ),
        (
            "internally tagged, in an array on line 3",
            check::<Vec<Shape>>,
            "[\n  {\"type\": \"Dot\"},\n  {\"type\": \"Circle\", \"r\": 300}\n]",
            "invalid value: integer `300`, expected u8 at line 3 column 31",
        ),
        (
            "internally tagged, columns count characters",
            check::<Shape>,
            "{\"type\": \"Circle\",\n \"label\": \"été\", \"r\": -1}",
            "invalid value: integer `-1`, expected u8 at line 2 column 26",
        ),
        (
            "internally tagged, after 400 lines read from a stream",
            check::<Vec<Shape>>,
            &long,
            "invalid value: integer `1000`, expected u8 at line 402 column 33",
        ),
        // The tag is read as it goes by: its errors keep their place.
        (
            "internally tagged, unknown tag",
            check::<Shape>,
            r#"{"type": "Oval", "r": 1}"#,
            "unknown variant `Oval`, expected one of `Circle`, `Square`, `Dot` \
             at line 1 column 10",
        ),
        (
            "internally tagged, no tag",
            check::<Shape>,
            r#"{"r": 1}"#,
            "missing field `type` at line 1 column 8",
        ),
        // A syntax error while buffering keeps its place.
        (
            "internally tagged, syntax error inside",
            check::<Shape>,
            r#"{"type": "Circle", "r": 1,}"#,
            "trailing comma at line 1 column 27",
        ),
        (
            "deny_unknown_fields inside an internally tagged enum",
            check::<Strict>,
            r#"{"type": "Circle", "r": 1, "color": 2}"#,
            "unknown field `color`, expected `r` at line 1 column 39",
        ),
        (
            "deny_unknown_fields, in an array on line 2",
            check::<Vec<Strict>>,
            "[{\"type\": \"Circle\", \"r\": 1},\n {\"type\": \"Circle\", \"x\": 0}]",
            "unknown field `x`, expected `r` at line 2 column 28",
        ),
        // Adjacently tagged: content after the tag is read in place;
        // content before the tag is buffered and replayed once the tag is
        // known, at the closing brace.
        (
            "adjacently tagged, content after the tag",
            check::<Msg>,
            r#"{"t": "Move", "c": {"x": 256}}"#,
            "invalid value: integer `256`, expected u8 at line 1 column 26",
        ),
        (
            "adjacently tagged, content before the tag",
            check::<Msg>,
            r#"{"c": {"x": 256}, "t": "Move"}"#,
            "invalid value: integer `256`, expected u8 at line 1 column 30",
        ),
        (
            "adjacently tagged, wrong content type",
            check::<Msg>,
            r#"{"t": "Say", "c": 5}"#,
            "invalid type: integer `5`, expected a string at line 1 column 19",
        ),
        // Untagged: every variant is tried against the buffered value.
        (
            "untagged, no variant matches",
            check::<Id>,
            "true",
            "data did not match any variant of untagged enum Id at line 1 column 5",
        ),
        (
            "untagged, in an array on line 2",
            check::<Doc>,
            "{\"ids\": [1, \"a\",\n  false]}",
            "data did not match any variant of untagged enum Id at line 2 column 8",
        ),
        // Flatten: the entries left over are buffered and read at the
        // closing brace.
        (
            "flatten, bad value",
            check::<Page>,
            r#"{"title": "t", "views": -3}"#,
            "invalid value: integer `-3`, expected u32 at line 1 column 27",
        ),
        (
            "flatten, missing field",
            check::<Page>,
            r#"{"title": "t"}"#,
            "missing field `views` at line 1 column 14",
        ),
        // try_from: the conversion fails after the value was read.
        (
            "try_from at the top",
            check::<Even>,
            "  3  ",
            "3 is odd at line 1 column 4",
        ),
        (
            "try_from, in an array on line 3",
            check::<Vec<Even>>,
            "[2,\n 4,\n 7]",
            "7 is odd at line 3 column 3",
        ),
        (
            "try_from, a field",
            check::<Pair>,
            r#"{"n": 9}"#,
            "9 is odd at line 1 column 8",
        ),
        (
            "try_from inside an option",
            check::<Option<Even>>,
            "5",
            "5 is odd at line 1 column 2",
        ),
        // Errors raised by the reader itself keep their place.
        (
            "out of range at its number",
            check::<Vec<u8>>,
            "[1, 300, 2]",
            "invalid value: integer `300`, expected u8 at line 1 column 5",
        ),
    ];
    for (name, check, input, expected) in cases {
        println!("{}", name);
        check(input, expected);
    }
}

#[test]
fn each_value_of_a_stream_gets_its_own_position() {
    let input = "{\"type\": \"Dot\"}\n{\"type\": \"Circle\", \"r\": 1}\n{\"type\": \"Circle\", \"r\": \"x\"}";
    let expected = r#"invalid type: string "x", expected u8 at line 3 column 29"#;
    let from_text: Vec<_> = Deserializer::from_str(input)
        .into_iter::<Shape>()
        .map(|r| r.map_err(|e| e.to_string()).map(drop))
        .collect();
    let from_stream: Vec<_> = Deserializer::from_reader(OneByte(input.as_bytes()))
        .into_iter::<Shape>()
        .map(|r| r.map_err(|e| e.to_string()).map(drop))
        .collect();
    for got in [from_text, from_stream] {
        assert_eq!(got, [Ok(()), Ok(()), Err(expected.to_string())]);
    }

    let mut evens = Deserializer::from_str("2 4\n6 9 8").into_iter::<Even>();
    for _ in 0..3 {
        evens.next().unwrap().unwrap();
    }
    let err = evens.next().unwrap().unwrap_err();
    assert_eq!(err.to_string(), "9 is odd at line 2 column 4");
    assert_eq!((err.line(), err.column()), (2, 4));
    assert!(err.is_data());
    // After an error the stream ends.
    assert!(evens.next().is_none());
}

#[test]
fn errors_from_a_value_tree_have_no_position() {
    let tree: Value = from_str(r#"{"type": "Circle", "r": "big"}"#).unwrap();
    let err = from_value::<Shape>(tree).unwrap_err();
    assert_eq!(
        err.to_string(),
        r#"invalid type: string "big", expected u8"#
    );
    assert_eq!((err.line(), err.column()), (0, 0));
    let err = from_value::<Even>(from_str("3").unwrap()).unwrap_err();
    assert_eq!(err.to_string(), "3 is odd");
    assert!(err.is_data());
}

/// A reader whose read fails: the I/O error wins over anything the
/// caller's code makes of the cut input, and has no position.
#[test]
fn io_errors_stay_io_errors() {
    struct Failing<'a>(&'a [u8]);
    impl io::Read for Failing<'_> {
        fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
            if self.0.is_empty() {
                return Err(io::Error::new(io::ErrorKind::BrokenPipe, "cut"));
            }
            let n = self.0.len().min(buf.len());
            buf[..n].copy_from_slice(&self.0[..n]);
            self.0 = &self.0[n..];
            Ok(n)
        }
    }
    let err = from_reader::<_, Vec<Even>>(Failing(b"[2, 3")).unwrap_err();
    assert!(err.is_io(), "{}", err);
    assert_eq!(err.to_string(), "cut");
    assert_eq!((err.line(), err.column()), (0, 0));
}
