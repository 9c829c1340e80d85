//! Streams of values and incremental readers: the same values and offsets
//! whether the input is in memory or arrives in pieces of any size, I/O
//! failures reported as I/O errors, cut-off values as EOF errors.

use std::io::{self, Read};

use brelk::de::IgnoredAny;
use brelk_json::{Category, Deserializer, Value};

/// A reader that hands out its input in the given piece sizes (cycled),
/// optionally failing with `Interrupted` before every piece, and failing
/// with `error` once the input is used up (else reporting the end).
struct Pieces {
    input: Vec<u8>,
    at: usize,
    sizes: Vec<usize>,
    next_size: usize,
    interrupt: bool,
    interrupted: bool,
    error: Option<io::ErrorKind>,
}

impl Pieces {
    fn new(input: &[u8], sizes: &[usize]) -> Self {
        Pieces {
            input: input.to_vec(),
            at: 0,
            sizes: sizes.to_vec(),
            next_size: 0,
            interrupt: false,
            interrupted: false,
            error: None,
        }
    }
}

impl Read for Pieces {
    fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
        if self.interrupt && !self.interrupted {
            self.interrupted = true;
            return Err(io::Error::new(io::ErrorKind::Interrupted, "again"));
        }
        self.interrupted = false;
        if self.at == self.input.len() {
            return match self.error {
                Some(kind) => Err(io::Error::new(kind, "the stream broke")),
                None => Ok(0),
            };
        }
        let size = self.sizes[self.next_size % self.sizes.len()];
        self.next_size += 1;
        let n = size.min(buf.len()).min(self.input.len() - self.at);
        buf[..n].copy_from_slice(&self.input[self.at..self.at + n]);
        self.at += n;
        Ok(n)
    }
}

/// Every value of a stream (as text, to compare) with the offset after it,
/// and the error that ended it, if any.
fn collect<'de, R: brelk_json::de::Read<'de>>(
    de: Deserializer<R>,
) -> (Vec<(String, usize)>, Option<brelk_json::Error>) {
    let mut stream = de.into_iter::<Value>();
    let mut values = Vec::new();
    while let Some(item) = stream.next() {
        match item {
            Ok(v) => values.push((v.to_string(), stream.byte_offset())),
            Err(err) => {
                assert!(stream.next().is_none(), "the stream goes on after {}", err);
                return (values, Some(err));
            }
        }
    }
    (values, None)
}

const SAMPLE: &str = "\u{feff}{\"a\": [1, -2.5e3, \"x\\u00e9\\\"\\ud83d\\ude00\", true], \"é\": null}\n12 \"s\"[]{}false\t-0 \"\\n\"  [{\"k\":[[]]}]";

#[test]
fn a_stream_split_at_every_offset_reads_the_same_values() {
    let (expected, err) = collect(Deserializer::from_str(SAMPLE));
    assert!(err.is_none(), "{:?}", err);
    let texts: Vec<&str> = expected.iter().map(|(t, _)| t.as_str()).collect();
    assert_eq!(
        texts,
        [
            r#"{"a":[1,-2500.0,"xé\"😀",true],"é":null}"#,
            "12",
            r#""s""#,
            "[]",
            "{}",
            "false",
            "0",
            r#""\n""#,
            r#"[{"k":[[]]}]"#,
        ]
    );
    let bytes = SAMPLE.as_bytes();
    assert_eq!(expected.last().unwrap().1, bytes.len());
    assert_eq!(collect(Deserializer::from_slice(bytes)).0, expected);
    for split in 0..=bytes.len() {
        let mut reader = Pieces::new(bytes, &[split.max(1), bytes.len()]);
        reader.interrupt = split % 2 == 1;
        let (got, err) = collect(Deserializer::from_reader(reader));
        assert!(err.is_none(), "split at {}: {:?}", split, err);
        assert_eq!(got, expected, "split at {}", split);
    }
    for sizes in [&[1][..], &[2, 3], &[7, 1, 1]] {
        let (got, err) = collect(Deserializer::from_reader(Pieces::new(bytes, sizes)));
        assert!(err.is_none(), "pieces {:?}: {:?}", sizes, err);
        assert_eq!(got, expected, "pieces {:?}", sizes);
    }
}

#[test]
fn values_may_be_adjacent_where_unambiguous() {
    // (input, values, the error that ends the stream)
    let cases: &[(&str, &[&str], Option<&str>)] = &[
        (r#"1"a"[]{}"#, &["1", r#""a""#, "[]", "{}"], None),
        ("12", &["12"], None),
        ("1 2", &["1", "2"], None),
        ("  \n ", &[], None),
        ("", &[], None),
        ("null[1]true{}", &["null", "[1]", "true", "{}"], None),
        ("1x", &[], Some("trailing characters at line 1 column 2")),
        (
            "truefalse",
            &[],
            Some("trailing characters at line 1 column 5"),
        ),
        ("[1] ]", &["[1]"], Some("expected value at line 1 column 5")),
        (
            "{} {\"a\" 1}",
            &["{}"],
            Some("expected `:` at line 1 column 9"),
        ),
        (
            "1 [2,",
            &["1"],
            Some("EOF while parsing a list at line 1 column 6"),
        ),
    ];
    for &(input, values, error) in cases {
        for reader in [false, true] {
            let (got, err) = if reader {
                collect(Deserializer::from_reader(Pieces::new(
                    input.as_bytes(),
                    &[1],
                )))
            } else {
                collect(Deserializer::from_str(input))
            };
            let texts: Vec<&str> = got.iter().map(|(t, _)| t.as_str()).collect();
            assert_eq!(texts, values, "{:?}", input);
            assert_eq!(err.map(|e| e.to_string()).as_deref(), error, "{:?}", input);
        }
    }
}

#[test]
fn byte_offset_stays_after_the_last_good_value() {
    let input = "{\"a\":1}\n{\"a\":2}\n{\"a\":";
    let mut stream = Deserializer::from_str(input).into_iter::<Value>();
    assert_eq!(stream.byte_offset(), 0);
    assert!(stream.next().unwrap().is_ok());
    assert_eq!(stream.byte_offset(), 7);
    assert!(stream.next().unwrap().is_ok());
    assert_eq!(stream.byte_offset(), 15);
    let err = stream.next().unwrap().unwrap_err();
    assert!(err.is_eof(), "{}", err);
    assert_eq!(stream.byte_offset(), 15);
    assert!(stream.next().is_none());
}

#[test]
fn a_failed_read_is_an_io_error_wherever_it_happens() {
    // Cut the sample at every offset and make the reader fail there: the
    // values before the cut are read, then the failure is the I/O error.
    let bytes = SAMPLE.as_bytes();
    let (all, _) = collect(Deserializer::from_str(SAMPLE));
    for cut in 0..bytes.len() {
        let mut reader = Pieces::new(&bytes[..cut], &[3]);
        reader.error = Some(io::ErrorKind::ConnectionReset);
        let (got, err) = collect(Deserializer::from_reader(reader));
        let err = err.unwrap_or_else(|| panic!("cut at {}: no error", cut));
        assert_eq!(err.classify(), Category::Io, "cut at {}: {}", cut, err);
        assert_eq!(err.io_error_kind(), Some(io::ErrorKind::ConnectionReset));
        assert_eq!(err.to_string(), "the stream broke");
        // Only values that ended before the cut, and a number ending right
        // at the cut is not taken for whole.
        assert!(got.len() <= all.len());
        assert_eq!(got[..], all[..got.len()], "cut at {}", cut);
        assert!(got.last().map_or(0, |v| v.1) <= cut);

        // One value: a cut inside it (or in the whitespace after it) is
        // the I/O error; after that, the next value is trailing characters.
        let mut reader = Pieces::new(&bytes[..cut], &[5]);
        reader.error = Some(io::ErrorKind::Other);
        let err = brelk_json::from_reader::<_, Value>(reader).unwrap_err();
        if cut > all[0].1 + 1 {
            assert_eq!(err.to_string(), "trailing characters at line 2 column 1");
            continue;
        }
        assert!(err.is_io(), "cut at {}: {}", cut, err);
        let back: io::Error = err.into();
        assert_eq!(back.kind(), io::ErrorKind::Other);
    }
}

#[test]
fn a_value_cut_off_is_an_eof_error() {
    let inputs = [
        "[1,",
        "[1",
        "[",
        "{\"a\"",
        "{\"a\":",
        "{\"a\":1",
        "{",
        "\"abc",
        "\"a\\",
        "\"\\u12",
        "\"\\ud83d",
        "\"\\ud83d\\",
        "tru",
        "n",
        "-",
        "1.",
        "1e",
        "1e+",
        "",
    ];
    for input in inputs {
        let from_str = brelk_json::from_str::<Value>(input).unwrap_err();
        assert!(from_str.is_eof(), "{:?}: {}", input, from_str);
        for sizes in [&[1][..], &[64]] {
            let from_reader =
                brelk_json::from_reader::<_, Value>(Pieces::new(input.as_bytes(), sizes))
                    .unwrap_err();
            assert_eq!(
                from_reader.to_string(),
                from_str.to_string(),
                "{:?} read in pieces of {:?}",
                input,
                sizes
            );
            let back: io::Error = from_reader.into();
            assert_eq!(back.kind(), io::ErrorKind::UnexpectedEof);
        }
    }
}

#[test]
fn errors_from_a_reader_have_the_positions_of_errors_from_a_str() {
    let inputs = [
        "[1, 2,\n 3,, 4]",
        "{\"a\": 1,\n\"b\": tru }",
        "\"é\u{1F600}\" \"x\\q\"",
        "[\"a\",\n\n\"\u{1}\"]",
        "\n\n   [1] x",
        "{\"é\": [1, 2], \"b\": {\"c\": 01}}",
    ];
    for input in inputs {
        let expected = collect(Deserializer::from_str(input));
        assert!(expected.1.is_some(), "{:?}", input);
        for sizes in [&[1][..], &[2, 5], &[4096]] {
            let got = collect(Deserializer::from_reader(Pieces::new(
                input.as_bytes(),
                sizes,
            )));
            assert_eq!(got.0, expected.0, "{:?}", input);
            assert_eq!(
                got.1.map(|e| e.to_string()),
                expected.1.as_ref().map(|e| e.to_string()),
                "{:?} in pieces of {:?}",
                input,
                sizes
            );
        }
    }
}

#[test]
fn positions_stay_right_after_the_reader_drops_what_it_has_read() {
    // Long enough that the buffer drops the lines already read, many
    // times over, before the error; multi-byte characters shift columns.
    let mut lines = String::new();
    for n in 0..5000 {
        lines.push_str(&format!(
            "{{\"n\": {}, \"s\": \"é{}\"}}\n",
            n,
            "x".repeat(n % 50)
        ));
    }
    let top_level_array = format!("[{}]", lines.trim_end().replace('\n', ",\n"));
    for (input, bad) in [
        (lines.clone(), "{\"n\": é}"),
        (lines.clone(), "  \"é\" 1x"),
        (top_level_array.clone(), "]"),
    ] {
        let input = if input.starts_with('[') {
            format!("{}, {{\"é\": [1, 2,, 3]}}]", &input[..input.len() - 1])
        } else {
            format!("{}{}", input, bad)
        };
        let expected = collect(Deserializer::from_str(&input));
        let err = expected.1.as_ref().expect("an error");
        assert!(err.line() > 4000, "{}", err);
        for sizes in [&[1000][..], &[4096, 17], &[65536]] {
            let got = collect(Deserializer::from_reader(Pieces::new(
                input.as_bytes(),
                sizes,
            )));
            assert_eq!(got.0.len(), expected.0.len());
            assert_eq!(
                got.1.map(|e| e.to_string()),
                Some(err.to_string()),
                "pieces of {:?}",
                sizes
            );
        }
        if input.starts_with('[') {
            let from_str = brelk_json::from_str::<Vec<Value>>(&input).unwrap_err();
            let from_reader =
                brelk_json::from_reader::<_, Vec<Value>>(Pieces::new(input.as_bytes(), &[999]))
                    .unwrap_err();
            assert_eq!(from_reader.to_string(), from_str.to_string());
        }
    }
}

#[test]
fn invalid_utf8_from_a_reader_is_an_error() {
    let input = b"[\"ok\", \"a\xff\"]";
    for sizes in [&[1][..], &[100]] {
        let err = brelk_json::from_reader::<_, Value>(Pieces::new(input, sizes)).unwrap_err();
        assert_eq!(
            err.to_string(),
            "invalid UTF-8 in string at line 1 column 10"
        );
    }
    // Characters cut by chunk ends, bad bytes after good ones, in keys,
    // in ignored values, a character cut by the end of the input: the
    // same result as from a slice, wherever the chunks end.
    let inputs: [&[u8]; 7] = [
        "[\"é€😀\", \"ü\"]".as_bytes(),
        b"[\"\xc3\xa9\", \"\xc3\"]",
        b"{\"\xe2\x82\": 1}",
        b"[\"\xf0\x9f\x98\x80\", \"\xed\xa0\x80\"]",
        b"[\"\xc3\xa9\", 1, \"\xc3",
        b"\"\xc3",
        b"[\"ok\"] \xff",
    ];
    for input in inputs {
        let expected = brelk_json::from_slice::<Value>(input).map_err(|e| e.to_string());
        for sizes in [&[1][..], &[2], &[3, 1], &[5], &[4096]] {
            let got = brelk_json::from_reader::<_, Value>(Pieces::new(input, sizes))
                .map_err(|e| e.to_string());
            assert_eq!(
                got,
                expected,
                "{:?} in pieces of {:?}",
                String::from_utf8_lossy(input),
                sizes
            );
        }
        let ignored = brelk_json::from_slice::<IgnoredAny>(input).map_err(|e| e.to_string());
        let got = brelk_json::from_reader::<_, IgnoredAny>(Pieces::new(input, &[1]))
            .map_err(|e| e.to_string());
        assert_eq!(got, ignored);
    }
}

#[test]
fn from_reader_checks_what_follows_the_value() {
    let err = brelk_json::from_reader::<_, Vec<u8>>(&b"[1] [2]"[..]).unwrap_err();
    assert_eq!(err.to_string(), "trailing characters at line 1 column 5");
    let v: Vec<u8> = brelk_json::from_reader(&b"\xEF\xBB\xBF [1]  \n"[..]).unwrap();
    assert_eq!(v, [1]);
}

#[test]
fn strings_from_a_reader_are_not_borrowed() {
    // A `&str` cannot outlive a stream's buffer: asking for one is a type
    // error for the visitor, not unsoundness.
    let mut de = Deserializer::from_reader(&b"\"plain\""[..]);
    let err = <&str as brelk::Deserialize>::deserialize(&mut de).unwrap_err();
    assert!(err.is_data(), "{}", err);
    let mut de = Deserializer::from_reader(&b"\"plain\""[..]);
    let s = <String as brelk::Deserialize>::deserialize(&mut de).unwrap();
    assert_eq!(s, "plain");
}

#[test]
fn constructing_a_reader_reads_nothing() {
    struct Untouchable;
    impl Read for Untouchable {
        fn read(&mut self, _: &mut [u8]) -> io::Result<usize> {
            panic!("read before the first value was asked for");
        }
    }
    let _de = Deserializer::from_reader(Untouchable);
    let _stream = Deserializer::from_reader(Untouchable).into_iter::<Value>();
    // A byte order mark alone, then the value in later reads.
    let v: Vec<u8> = brelk_json::from_reader(Pieces::new(b"\xEF\xBB\xBF[7]", &[3, 1])).unwrap();
    assert_eq!(v, [7]);
}

#[test]
fn ignored_values_from_a_reader() {
    let input = b"{\"a\": [1, {\"b\": \"\\u00e9\"}], \"c\": -1.5e-3} [true, null]";
    let stream = Deserializer::from_reader(Pieces::new(input, &[1])).into_iter::<IgnoredAny>();
    let mut n = 0;
    for item in stream {
        item.unwrap();
        n += 1;
    }
    assert_eq!(n, 2);
}

#[cfg(feature = "unbounded_depth")]
#[test]
fn the_recursion_limit_can_be_lifted() {
    use brelk::Deserialize;
    let deep = format!("{}{}", "[".repeat(2000), "]".repeat(2000));
    let err = brelk_json::from_str::<Value>(&deep).unwrap_err();
    assert_eq!(
        err.to_string(),
        "recursion limit exceeded at line 1 column 129"
    );
    let handle = std::thread::Builder::new()
        .stack_size(256 << 20)
        .spawn(move || {
            let mut de = Deserializer::from_str(&deep);
            de.disable_recursion_limit();
            let v = Value::deserialize(&mut de).map(|v| v.as_array().map(Vec::len));
            let mut de = Deserializer::from_str(&deep);
            de.disable_recursion_limit();
            let ignored = IgnoredAny::deserialize(&mut de).map(drop);
            (v, ignored)
        })
        .unwrap();
    let (v, ignored) = handle.join().unwrap();
    assert_eq!(v.unwrap(), Some(1));
    ignored.unwrap();
}
