//! Writers and formatters: compact, indented with any indent, a custom
//! formatter, and writers that fail.

use std::io;

use brelk::Serialize;
use brelk_json::ser::{CompactFormatter, Formatter, PrettyFormatter, Serializer};
use brelk_json::{json, Value};

fn sample() -> Value {
    json!({"a": [1, 2.5, "s", null], "b": {}, "c": [], "d": {"e": [true, {"f": -1}]}})
}

#[test]
fn every_writer_gives_the_same_text() {
    let v = sample();
    let compact = r#"{"a":[1,2.5,"s",null],"b":{},"c":[],"d":{"e":[true,{"f":-1}]}}"#;
    let pretty = "{\n  \"a\": [\n    1,\n    2.5,\n    \"s\",\n    null\n  ],\n  \"b\": {},\n  \"c\": [],\n  \"d\": {\n    \"e\": [\n      true,\n      {\n        \"f\": -1\n      }\n    ]\n  }\n}";
    let mut w = Vec::new();
    brelk_json::to_writer(&mut w, &v).unwrap();
    let mut wp = Vec::new();
    brelk_json::to_writer_pretty(&mut wp, &v).unwrap();
    let mut ser = Serializer::new(Vec::new());
    v.serialize(&mut ser).unwrap();
    let mut ser_p = Serializer::pretty(Vec::new());
    v.serialize(&mut ser_p).unwrap();
    let mut ser_f = Serializer::with_formatter(Vec::new(), CompactFormatter);
    v.serialize(&mut ser_f).unwrap();
    let compact_outputs = [
        brelk_json::to_string(&v).unwrap().into_bytes(),
        brelk_json::to_vec(&v).unwrap(),
        w,
        ser.into_inner(),
        ser_f.into_inner(),
        v.to_string().into_bytes(),
    ];
    for out in compact_outputs {
        assert_eq!(String::from_utf8(out).unwrap(), compact);
    }
    let pretty_outputs = [
        brelk_json::to_string_pretty(&v).unwrap().into_bytes(),
        brelk_json::to_vec_pretty(&v).unwrap(),
        wp,
        ser_p.into_inner(),
        format!("{:#}", v).into_bytes(),
    ];
    for out in pretty_outputs {
        assert_eq!(String::from_utf8(out).unwrap(), pretty);
    }
}

#[test]
fn pretty_with_a_chosen_indent() {
    let v = sample();
    for indent in [&b""[..], b"    ", b"\t"] {
        let mut ser = Serializer::with_formatter(Vec::new(), PrettyFormatter::with_indent(indent));
        v.serialize(&mut ser).unwrap();
        let text = String::from_utf8(ser.into_inner()).unwrap();
        let two = brelk_json::to_string_pretty(&v).unwrap();
        let indent = std::str::from_utf8(indent).unwrap();
        let expected: Vec<String> = two
            .lines()
            .map(|l| {
                let depth = (l.len() - l.trim_start().len()) / 2;
                format!("{}{}", indent.repeat(depth), l.trim_start())
            })
            .collect();
        assert_eq!(text, expected.join("\n"));
        assert_eq!(brelk_json::from_str::<Value>(&text).unwrap(), v);
    }
    // Variants and map keys go through the formatter too.
    let mut ser = Serializer::with_formatter(Vec::new(), PrettyFormatter::with_indent(b"    "));
    let m = std::collections::BTreeMap::from([(1u8, Some(2u8))]);
    (m, Err::<(), _>((1, 2))).serialize(&mut ser).unwrap();
    assert_eq!(
        String::from_utf8(ser.into_inner()).unwrap(),
        "[\n    {\n        \"1\": 2\n    },\n    {\n        \"Err\": [\n            1,\n            2\n        ]\n    }\n]"
    );
}

// Marks the numbers, nulls, strings and key separators it writes, to show
// that the serializer goes through each hook.
struct Custom;

impl Formatter for Custom {
    fn write_null<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b"NULL")
    }
    fn write_u64<W: ?Sized + io::Write>(&mut self, w: &mut W, v: u64) -> io::Result<()> {
        write!(w, "<u{}>", v)
    }
    fn write_f64<W: ?Sized + io::Write>(&mut self, w: &mut W, v: f64) -> io::Result<()> {
        write!(w, "<f{}>", v)
    }
    fn write_string<W: ?Sized + io::Write>(&mut self, w: &mut W, s: &str) -> io::Result<()> {
        write!(w, "'{}'", s)
    }
    fn begin_object_value<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b"=")
    }
}

#[test]
fn a_custom_formatter() {
    let mut ser = Serializer::with_formatter(Vec::new(), Custom);
    json!({"k": [1, 0.5, null, "s"]})
        .serialize(&mut ser)
        .unwrap();
    assert_eq!(ser.into_inner(), b"{'k'=[<u1>,<f0.5>,NULL,'s']}");
}

struct Failing {
    after: usize,
    calls: usize,
}

impl io::Write for Failing {
    fn write(&mut self, buf: &[u8]) -> io::Result<usize> {
        self.calls += 1;
        if self.after < buf.len() {
            return Err(io::Error::new(io::ErrorKind::BrokenPipe, "closed"));
        }
        self.after -= buf.len();
        Ok(buf.len())
    }
    fn flush(&mut self) -> io::Result<()> {
        Ok(())
    }
}

#[test]
fn writer_errors_are_io_errors_and_writes_are_buffered() {
    let big: Vec<u32> = (0..10_000).collect();
    let mut ok = Failing {
        after: usize::MAX,
        calls: 0,
    };
    brelk_json::to_writer(&mut ok, &big).unwrap();
    // 48,890 bytes in writes of at most 8 KiB.
    assert!(ok.calls <= 7, "{} writes", ok.calls);
    for after in [0, 100, 20_000] {
        let err = brelk_json::to_writer(Failing { after, calls: 0 }, &big).unwrap_err();
        assert!(err.is_io(), "{}", err);
        let err = brelk_json::to_writer_pretty(Failing { after, calls: 0 }, &big).unwrap_err();
        assert!(err.is_io(), "{}", err);
    }
}
