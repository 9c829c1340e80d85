//! Syntax errors: each names the problem and points at it.

use brelk_toml::{from_slice, from_str, Value};

#[test]
fn syntax_errors_name_the_problem_and_the_place() {
    let cases = [
        ("name = 1\nname = 2\n", "duplicate key `name` at line 2 column 1"),
        ("s = \"a\\qb\"", "invalid escape `\\q` at line 1 column 7"),
        ("s = \"\\uD800\"", "invalid escape `\\uD800`: not a Unicode scalar value at line 1 column 6"),
        ("s = \"\\u12\"", "invalid escape: `\\u` needs 4 hex digits at line 1 column 6"),
        ("s = \"abc", "unterminated string at line 1 column 5"),
        ("s = \"a\nb\"", "line break in a single-line string at line 1 column 7"),
        ("s = '''a''''''", "too many quotes at the end of a multi-line string at line 1 column 9"),
        ("[a]\n[a]\n", "table `a` is defined twice at line 2 column 2"),
        ("[a]\nb.c = 1\n[a.b]\n", "table `a.b` is already defined by dotted keys at line 3 column 4"),
        ("[a.b]\n[a]\nb.c = 1\n", "table `b` is defined by a header; dotted keys cannot add to it here at line 3 column 1"),
        ("a = {b = 1}\na.c = 2\n", "cannot add to the inline table `a` at line 2 column 1"),
        ("a = {b = 1}\n[a.c]\n", "cannot add to the inline table `a` at line 2 column 2"),
        ("a = [1]\n[[a]]\n", "`a` is an array of values; it cannot be extended with `[[a]]` at line 2 column 3"),
        ("[[a]]\n[a]\n", "`a` is an array of tables, not a table at line 2 column 2"),
        ("a = 1\n[a.b]\n", "key `a` already holds a value at line 2 column 2"),
        ("[x.\"y z\".w]\n[x.\"y z\".w]\n", "table `x.\"y z\".w` is defined twice at line 2 column 10"),
        ("[[a]]\n[a]\nb.c = 1\n", "`a` is an array of tables, not a table at line 2 column 2"),
        ("[[a.b]]\n[a]\nb.y = 2\n", "`b` is an array of tables; dotted keys cannot add to it at line 3 column 1"),
        ("p.q.r = 1\np.q.r = 2\n", "duplicate key `p.q.r` at line 2 column 5"),
        ("a = {x = 1,}", "trailing comma in an inline table at line 1 column 12"),
        ("a = {x = 1\n}", "line break in an inline table at line 1 column 11"),
        ("a = [1 2]", "expected `,` or `]` after an array element at line 1 column 8"),
        ("a = 9223372036854775808", "integer out of range for a 64-bit signed integer at line 1 column 5"),
        ("a = -9223372036854775809", "integer out of range for a 64-bit signed integer at line 1 column 5"),
        ("a = 0x8000000000000000", "integer out of range for a 64-bit signed integer at line 1 column 5"),
        ("a = 1e400", "float out of range (write `inf` for infinity) at line 1 column 5"),
        ("a = -1_000.5e1_000", "float out of range (write `inf` for infinity) at line 1 column 5"),
        ("a = 012", "leading zeros are not allowed in a number at line 1 column 5"),
        ("a = 1__2", "an underscore must stand between two digits at line 1 column 6"),
        ("a = 1.", "expected a digit after the decimal point at line 1 column 7"),
        ("a = +0x1", "expected a line break after a value at line 1 column 7"),
        ("a = tru", "expected a value, found `t` at line 1 column 5"),
        ("a = 1 b = 2", "expected a line break after a value at line 1 column 7"),
        ("a =", "expected a value at line 1 column 4"),
        ("= 1", "expected a key, found `=` at line 1 column 1"),
        ("a b = 1", "expected `=` after the key at line 1 column 3"),
        ("[a\n", "expected `]` to end the table header at line 1 column 3"),
        ("\"\"\"k\"\"\" = 1", "a key cannot be a multi-line string at line 1 column 1"),
        ("a = 1979-02-30", "invalid date: day out of range at line 1 column 13"),
        ("a = 07:60:00", "invalid time: minute out of range at line 1 column 8"),
        ("a = 1\r\n# ok\rb = 2", "control character 0x0d in a comment at line 2 column 5"),
        ("a = 1 # bell \u{7}", "control character 0x07 in a comment at line 1 column 14"),
        ("a = 'x\u{0}'", "control character 0x00 in a literal string at line 1 column 7"),
        ("a = \"é\u{1f}\"", "control character 0x1f in a string at line 1 column 7"),
        ("a\r= 1", "expected `=` after the key at line 1 column 2"),
    ];
    let mut failures = Vec::new();
    for (text, message) in cases {
        match from_str::<Value>(text) {
            Ok(v) => failures.push(format!("{:?}: accepted as {:?}", text, v)),
            Err(e) if e.to_string() != message || !e.is_syntax() => {
                failures.push(format!("{:?}:\n  got  {}\n  want {}", text, e, message))
            }
            Err(_) => {}
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n"));
}

/// The tree may be 128 levels deep, counting each key part, array and
/// inline table; deeper input is an error, not a stack overflow.
#[test]
fn nesting_is_capped_at_128_levels() {
    let parts = |n: usize| vec!["k"; n].join(".");
    let deep = "the document nests too deep (more than 128 levels)";
    let cases = [
        (format!("a = {}1{}", "[".repeat(127), "]".repeat(127)), None),
        (format!("a = {}", "[".repeat(200)), Some((1, 132))),
        (format!("{} = 1", parts(128)), None),
        (format!("{} = 1", parts(129)), Some((1, 257))),
        (format!("[{}]", parts(128)), None),
        (format!("[{}]", parts(129)), Some((1, 258))),
        (format!("[[{}]]", parts(128)), Some((1, 1))),
        // Key parts and inline tables add up.
        (
            format!("[{}]\n{} = {{ {} = 1 }}", parts(60), parts(60), parts(7)),
            None,
        ),
        (
            format!("[{}]\n{} = {{ {} = 1 }}", parts(60), parts(60), parts(8)),
            Some((2, 139)),
        ),
        (
            format!("a = {}", "{ b.b.b.b.b.b.b.b.b.b.b.b.b.b.b = ".repeat(100)),
            Some((1, 273)),
        ),
    ];
    for (text, error) in cases {
        match (from_str::<Value>(&text), error) {
            (Ok(_), None) => {}
            (Err(e), Some((line, column))) => {
                assert_eq!(e.message(), deep);
                assert_eq!((e.line(), e.column()), (line, column), "{:.40}", text);
            }
            (result, _) => panic!("{:.60}: {:?}", text, result.map(drop)),
        }
    }
}

#[test]
fn bytes_must_be_utf8_and_a_bom_is_skipped() {
    let err = from_slice::<Value>(b"a = 1\nb = \"\xc3\x28\"").unwrap_err();
    assert_eq!(err.to_string(), "invalid UTF-8 at line 2 column 6");
    assert_eq!((err.line(), err.column()), (2, 6));
    let v: Value = from_slice(b"\xef\xbb\xbfa = 1").unwrap();
    assert_eq!(v["a"].as_integer(), Some(1));
    let err = from_slice::<Value>(b"a = 1\n\xef\xbb\xbf").unwrap_err();
    assert_eq!(
        err.to_string(),
        "expected a key, found `\\u{feff}` at line 2 column 1"
    );
}

#[test]
fn line_ending_backslash_and_crlf() {
    let v: Value = from_str(
        "a = \"\"\"\r\none \\  \r\n\r\n   two\\\n\tthree\r\nfour\"\"\"\nb = '''\nx\r\ny'''\n",
    )
    .unwrap();
    assert_eq!(v["a"].as_str(), Some("one twothree\r\nfour"));
    assert_eq!(v["b"].as_str(), Some("x\r\ny"));
    let err = from_str::<Value>("a = \"\"\"x\\ y\"\"\"").unwrap_err();
    assert_eq!(err.to_string(), "invalid escape `\\ ` at line 1 column 9");
}

/// Every prefix of a document that uses most of the grammar, and the
/// document with any one byte replaced: the reader never panics, and
/// whatever it accepts is written back to text that reads as the same
/// value.
#[test]
fn damaged_documents_never_panic_and_what_reads_writes_back() {
    let doc = concat!(
        "\u{feff}# header\r\n",
        "title = \"T\\u00e9st \\\"q\\\"\"\n",
        "lit = 'C:\\dir'\n",
        "ml = \"\"\"\nline \\\n   joined\"\"\"\n",
        "mll = '''\n''two'' '''\n",
        "ints = [0xdead_BEEF, 0o17, 0b101, -1_000, +7]\n",
        "floats = [1.5e-3, -0.0, inf, -nan, 6.02E+23]\n",
        "dates = [1979-05-27T07:32:00.999-07:00, 1979-05-27 07:32:00, 1979-05-27, 07:32:00]\n",
        "inline = { a.b = 1, \"c d\" = [ { e = true } ] }\n",
        "a.dotted.key = false\n",
        "\n[table . \"quoted\"]\n",
        "x = 1 # comment\n",
        "[[aot]]\n",
        "y = [\n  1, # one\n  2,\n]\n",
        "[[aot]]\n",
        "[aot.sub]\n",
        "z = ''\n",
    );
    let bytes = doc.as_bytes();
    let check = |input: &[u8]| {
        if let Ok(v) = from_slice::<Value>(input) {
            let text = brelk_toml::to_string(&v).unwrap();
            let back: Value = from_str(&text)
                .unwrap_or_else(|e| panic!("{}\nwrote:\n{}\nfrom {:?}", e, text, input));
            assert_eq!(brelk_toml::to_string(&back).unwrap(), text);
        }
    };
    check(bytes);
    if let Err(e) = from_slice::<Value>(bytes) {
        panic!("{}", e);
    }
    for end in 0..bytes.len() {
        check(&bytes[..end]);
    }
    let mut damaged = bytes.to_vec();
    for i in 0..bytes.len() {
        for b in [
            b'"', b'\'', b'[', b']', b'{', b'=', b'.', b'\n', b'\r', b'\\', b'#', b'0', b'_', 0,
            0xff,
        ] {
            damaged[i] = b;
            check(&damaged);
        }
        damaged[i] = bytes[i];
    }
}

/// What the reader accepts at the depth limit is written back; a value
/// nested deeper than the reader would accept is an error when writing.
#[test]
fn the_writer_keeps_to_the_depth_limit() {
    let parts = |n: usize| vec!["k"; n].join(".");
    for doc in [
        format!("a = {}1{}", "[".repeat(127), "]".repeat(127)),
        format!("{} = 1", parts(128)),
        format!("[{}]\nx = 1", parts(127)),
        format!("[{}]\n{} = {{ {} = [] }}", parts(60), parts(60), parts(6)),
        format!("a = {}1{}", "[{ b = ".repeat(42), " }]".repeat(42)),
    ] {
        let v: Value = from_str(&doc).unwrap();
        let text = brelk_toml::to_string(&v).unwrap();
        assert_eq!(from_str::<Value>(&text).unwrap(), v, "{:.60}", doc);
    }
    let mut deep = Value::Integer(1);
    for _ in 0..129 {
        deep = Value::Array(vec![deep]);
    }
    let mut top = brelk_toml::Table::new();
    top.insert("a".to_owned(), deep);
    assert_eq!(
        brelk_toml::to_string(&top).unwrap_err().to_string(),
        "the value nests too deep for TOML (more than 128 levels)"
    );
    let mut deep = brelk_toml::Table::new();
    for _ in 0..129 {
        let mut t = brelk_toml::Table::new();
        t.insert("k".to_owned(), Value::Table(deep));
        deep = t;
    }
    assert!(brelk_toml::to_string(&deep).is_err());
}
