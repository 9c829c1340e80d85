//! Derived types through TOML: what the reader hands them, what the writer
//! makes of them, and that whatever is written reads back equal.

use std::borrow::Cow;
use std::collections::BTreeMap;
use std::fmt::Debug;

use brelk::de::DeserializeOwned;
use brelk::{Deserialize, Serialize};
use brelk_toml::{from_str, from_value, to_string, to_string_pretty, to_value, Datetime, Value};

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Manifest {
    name: String,
    version: String,
    edition: Option<u16>,
    authors: Vec<String>,
    features: BTreeMap<String, Vec<String>>,
    profile: Profile,
    dependencies: Vec<Dependency>,
    published: Option<Datetime>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Profile {
    opt_level: u8,
    debug: bool,
    lto: Lto,
    inner: Inner,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Inner {
    ratio: f64,
    tags: Vec<(String, i32)>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
enum Lto {
    Off,
    Thin,
    Fat { codegen_units: u32 },
    Level(i64),
    Pair(u8, String),
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Dependency {
    name: String,
    optional: bool,
    path: Option<String>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Scalars {
    small: i8,
    big: i64,
    min: i64,
    unsigned: u32,
    max_u64_that_fits: u64,
    float32: f32,
    neg_zero: f64,
    inf: f64,
    neg_inf: f64,
    tiny: f64,
    huge: f64,
    letter: char,
    quoted_key_holder: BTreeMap<String, String>,
    nested: Vec<Vec<u8>>,
    empty: Vec<u8>,
    unit_variants: Vec<Lto>,
    mixed_variants: Vec<Lto>,
    text: String,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Times {
    odt: Datetime,
    ldt: Datetime,
    ld: Datetime,
    lt: Datetime,
    list: Vec<Datetime>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Deep {
    a: DeepA,
    list: Vec<DeepList>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct DeepA {
    b: BTreeMap<String, DeepList>,
    empty: BTreeMap<String, u8>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct DeepList {
    x: i32,
    children: Vec<DeepChild>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct DeepChild {
    y: String,
    #[brelk(default)]
    grand: Vec<BTreeMap<String, bool>>,
}

#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Nothing;

/// TOML has no null: unit values are empty tables.
#[derive(Serialize, Deserialize, PartialEq, Debug, Clone)]
struct Units {
    marker: std::marker::PhantomData<u8>,
    unit: (),
    nothing: Nothing,
    maybe: Option<()>,
    units: Vec<()>,
    map: BTreeMap<String, ()>,
}

fn manifest() -> Manifest {
    Manifest {
        name: "brelk".into(),
        version: "1.0.229".into(),
        edition: None,
        authors: vec!["A <a@example.invalid>".into(), "B".into()],
        features: [
            ("default".to_owned(), vec!["std".to_owned()]),
            ("with space".to_owned(), vec![]),
        ]
        .into_iter()
        .collect(),
        profile: Profile {
            opt_level: 3,
            debug: false,
            lto: Lto::Fat { codegen_units: 1 },
            inner: Inner {
                ratio: 0.1,
                tags: vec![("a".into(), -1), ("b\"c".into(), 2)],
            },
        },
        dependencies: vec![
            Dependency {
                name: "core".into(),
                optional: false,
                path: Some("../core".into()),
            },
            Dependency {
                name: "extra".into(),
                optional: true,
                path: None,
            },
        ],
        published: Some("2024-02-29T23:59:60.5+05:30".parse().unwrap()),
    }
}

fn scalars() -> Scalars {
    Scalars {
        small: -128,
        big: i64::MAX,
        min: i64::MIN,
        unsigned: u32::MAX,
        max_u64_that_fits: i64::MAX as u64,
        float32: 0.1,
        neg_zero: -0.0,
        inf: f64::INFINITY,
        neg_inf: f64::NEG_INFINITY,
        tiny: 5e-324,
        huge: 1.7976931348623157e308,
        letter: 'é',
        quoted_key_holder: [
            ("".to_owned(), "empty key".to_owned()),
            ("a.b".to_owned(), "dotted".to_owned()),
            ("ünï".to_owned(), "tab\there".to_owned()),
            ("quote\"key".to_owned(), "C:\\path".to_owned()),
            ("bare-key_1".to_owned(), "it's \"both\" \\".to_owned()),
        ]
        .into_iter()
        .collect(),
        nested: vec![vec![1, 2], vec![], vec![255]],
        empty: vec![],
        unit_variants: vec![Lto::Off, Lto::Thin],
        mixed_variants: vec![Lto::Level(-5), Lto::Pair(7, "x".into()), Lto::Off],
        text: "line 1\nline \"2\"\r\n\u{1}\u{7f} \"\"\" end\"".into(),
    }
}

fn times() -> Times {
    let p = |s: &str| s.parse::<Datetime>().unwrap();
    Times {
        odt: p("1979-05-27T00:32:00.999999-07:00"),
        ldt: p("1979-05-27T07:32:00"),
        ld: p("1979-05-27"),
        lt: p("00:32:00.5"),
        list: vec![p("2000-01-01T00:00:00Z"), p("12:00:00")],
    }
}

fn deep() -> Deep {
    let child = |y: &str, grand: Vec<BTreeMap<String, bool>>| DeepChild { y: y.into(), grand };
    let flag = |k: &str| [(k.to_owned(), true)].into_iter().collect();
    Deep {
        a: DeepA {
            b: [(
                "c".to_owned(),
                DeepList {
                    x: 1,
                    children: vec![child("p", vec![flag("q"), flag("r")])],
                },
            )]
            .into_iter()
            .collect(),
            empty: BTreeMap::new(),
        },
        list: vec![
            DeepList {
                x: 2,
                children: vec![],
            },
            DeepList {
                x: 3,
                children: vec![child("s", vec![]), child("t", vec![flag("u")])],
            },
        ],
    }
}

/// Written compact and pretty, and through `Value`, the value reads back
/// equal.
fn round_trip<T: Serialize + DeserializeOwned + PartialEq + Debug>(value: &T) {
    for pretty in [false, true] {
        let text = if pretty {
            to_string_pretty(value)
        } else {
            to_string(value)
        }
        .unwrap();
        let back: T = from_str(&text).unwrap_or_else(|e| panic!("{}\nin:\n{}", e, text));
        assert_eq!(&back, value, "text:\n{}", text);
        // The text is also a document whose `Value` is the value's.
        let v: Value = from_str(&text).unwrap();
        assert_eq!(v, to_value(value).unwrap(), "text:\n{}", text);
    }
    let back: T = from_value(to_value(value).unwrap()).unwrap();
    assert_eq!(&back, value);
}

#[test]
fn derived_types_round_trip() {
    round_trip(&manifest());
    round_trip(&scalars());
    round_trip(&times());
    round_trip(&deep());
    let units = Units {
        marker: std::marker::PhantomData,
        unit: (),
        nothing: Nothing,
        maybe: Some(()),
        units: vec![(), ()],
        map: BTreeMap::from([("a".to_owned(), ())]),
    };
    round_trip(&units);
    assert_eq!(
        to_string(&units).unwrap(),
        "[marker]\n[unit]\n[nothing]\n[maybe]\n[[units]]\n[[units]]\n[map.a]\n"
    );
    let mut m = manifest();
    m.dependencies.clear();
    m.features.clear();
    m.profile.lto = Lto::Off;
    m.edition = Some(2021);
    round_trip(&m);
}

#[test]
fn values_round_trip() {
    let docs = [
        "a = 1\nb = [1, 'x', 2.5, true, 1979-05-27, [[]], {}, { x = [{ y = 1 }] }]\n",
        "[a.b.c]\n[[a.b.d]]\n[[a.b.d]]\nz = -0.0\n[e]\n\"\" = nan\n",
        "x = [{ a = 1 }, { b = 2 }]\ny = [{}, []]\n",
        "s = \"\\u0000\\b\\t\\n\\f\\r\\\"\\\\\\u007F\\U0001F600\"\n",
    ];
    for doc in docs {
        let v: Value = doc.parse().unwrap();
        for pretty in [false, true] {
            let text = if pretty {
                to_string_pretty(&v)
            } else {
                to_string(&v)
            }
            .unwrap();
            let back: Value = text.parse().unwrap();
            // NaN is never equal to itself; compare the text instead.
            assert_eq!(
                to_string(&back).unwrap(),
                to_string(&v).unwrap(),
                "{}",
                text
            );
        }
    }
}

#[test]
fn floats_read_back_bit_exact() {
    let floats = [
        0.0,
        -0.0,
        0.1,
        1.0 / 3.0,
        1e300,
        -2.5e-300,
        5e-324,
        f64::MAX,
        f64::MIN_POSITIVE,
        123456789012345680.0,
        f64::INFINITY,
        f64::NEG_INFINITY,
        f64::NAN,
        -f64::NAN,
    ];
    for f in floats {
        let text = to_string(&BTreeMap::from([("f", f)])).unwrap();
        let back: BTreeMap<String, f64> = from_str(&text).unwrap();
        let g = back["f"];
        if f.is_nan() {
            assert!(
                g.is_nan() && g.is_sign_negative() == f.is_sign_negative(),
                "{}",
                text
            );
        } else {
            assert_eq!(g.to_bits(), f.to_bits(), "{}", text);
        }
    }
}

#[test]
fn writer_layout() {
    assert_eq!(
        to_string(&manifest()).unwrap(),
        r#"name = "brelk"
version = "1.0.229"
authors = ["A <a@example.invalid>", "B"]
published = 2024-02-29T23:59:60.5+05:30
[features]
default = ["std"]
"with space" = []
[profile]
opt_level = 3
debug = false
[profile.lto.Fat]
codegen_units = 1
[profile.inner]
ratio = 0.1
tags = [["a", -1], ['b"c', 2]]
[[dependencies]]
name = "core"
optional = false
path = "../core"
[[dependencies]]
name = "extra"
optional = true
"#
    );
    assert_eq!(
        to_string_pretty(&deep()).unwrap(),
        r#"[a.b.c]
x = 1

[[a.b.c.children]]
y = "p"

[[a.b.c.children.grand]]
q = true

[[a.b.c.children.grand]]
r = true

[a.empty]

[[list]]
x = 2
children = []

[[list]]
x = 3

[[list.children]]
y = "s"
grand = []

[[list.children]]
y = "t"

[[list.children.grand]]
u = true
"#
    );
    let s = scalars();
    let text = to_string(&s).unwrap();
    for line in [
        "float32 = 0.1\n",
        "neg_zero = -0.0\n",
        "inf = inf\n",
        "neg_inf = -inf\n",
        "tiny = 5e-324\n",
        "letter = \"é\"\n",
        "mixed_variants = [{ Level = -5 }, { Pair = [7, \"x\"] }, \"Off\"]\n",
        "text = \"line 1\\nline \\\"2\\\"\\r\\n\\u0001\\u007F \\\"\\\"\\\" end\\\"\"\n",
        "\"\" = \"empty key\"\n",
        "\"a.b\" = \"dotted\"\n",
        "bare-key_1 = \"it's \\\"both\\\" \\\\\"\n",
        "\"quote\\\"key\" = 'C:\\path'\n",
        "\"ünï\" = \"tab\there\"\n",
    ] {
        assert!(text.contains(line), "{:?} not in\n{}", line, text);
    }
    // Pretty: a string with line breaks as a multi-line string, whose
    // quotes cannot close it early.
    let pretty = to_string_pretty(&BTreeMap::from([("s", "a\n\"\"\"b\"")])).unwrap();
    assert_eq!(pretty, "s = \"\"\"\na\n\\\"\\\"\"b\\\"\"\"\"\n");
    // Pretty: a long array one element per line.
    let long: Vec<String> = (0..12).map(|i| format!("element-{}", i)).collect();
    let pretty = to_string_pretty(&BTreeMap::from([("xs", long)])).unwrap();
    assert!(
        pretty.starts_with("xs = [\n    \"element-0\",\n"),
        "{}",
        pretty
    );
    assert!(pretty.ends_with("    \"element-11\",\n]\n"), "{}", pretty);
}

#[test]
fn what_toml_cannot_hold_is_an_error() {
    #[derive(Serialize)]
    struct WithNones {
        xs: Vec<Option<u8>>,
    }
    #[derive(Serialize)]
    struct Big {
        n: u64,
    }
    #[derive(Serialize)]
    struct Wide {
        n: i128,
    }
    let cases: Vec<(brelk_toml::Result<String>, &str)> = vec![
        (
            to_string(&WithNones {
                xs: vec![Some(1), None],
            }),
            "TOML cannot hold a `None` inside an array",
        ),
        (
            to_string(&5),
            "the top level of a TOML document must be a table (a struct or a map), not an integer",
        ),
        (
            to_string(&vec![1, 2]),
            "the top level of a TOML document must be a table (a struct or a map), not an array",
        ),
        (
            to_string(&None::<u8>),
            "a `None` has no TOML form on its own",
        ),
        (
            to_string(&BTreeMap::from([(1, "one")])),
            "map key must be a string",
        ),
        (
            to_string(&Big { n: u64::MAX }),
            "integer 18446744073709551615 is out of range for TOML (a 64-bit signed integer)",
        ),
        (
            to_string(&Wide {
                n: i64::MIN as i128 - 1,
            }),
            "integer -9223372036854775809 is out of range for TOML (a 64-bit signed integer)",
        ),
    ];
    for (result, message) in cases {
        assert_eq!(result.unwrap_err().to_string(), message);
    }
    // `None` in a struct or map leaves the key out.
    let text = to_string(&BTreeMap::from([("a", Some(1)), ("b", None)])).unwrap();
    assert_eq!(text, "a = 1\n");
}

#[test]
fn reading_into_derived_types() {
    #[derive(Deserialize, Debug)]
    struct Borrowing<'a> {
        plain: &'a str,
        literal: &'a str,
        #[brelk(borrow)]
        escaped: Cow<'a, str>,
        optional: Option<&'a str>,
        ml_literal: &'a str,
    }
    let text =
        "plain = \"abc\"\nliteral = 'C:\\x'\nescaped = \"a\\tb\"\nml_literal = '''\nraw\\n'''\n";
    let b: Borrowing = from_str(text).unwrap();
    assert_eq!(b.plain, "abc");
    assert_eq!(b.literal, "C:\\x");
    assert_eq!(b.escaped, "a\tb");
    assert!(matches!(b.escaped, Cow::Owned(_)));
    assert_eq!(b.optional, None);
    assert_eq!(b.ml_literal, "raw\\n");
    // The borrowed strings point into the text.
    let range = text.as_bytes().as_ptr_range();
    assert!(range.contains(&b.plain.as_ptr()) && range.contains(&b.literal.as_ptr()));

    // Map keys as integers, a struct read from an array, enums from a
    // string or a one-key table.
    let ports: BTreeMap<u16, String> = from_str("80 = 'http'\n443 = 'https'\n").unwrap();
    assert_eq!(ports[&443], "https");
    #[derive(Deserialize, PartialEq, Debug)]
    struct Point(i32, i32);
    #[derive(Deserialize, PartialEq, Debug)]
    struct Shapes {
        p: Point,
        l: Vec<Lto>,
    }
    let s: Shapes =
        from_str("p = [1, -2]\nl = ['Thin', { Level = 3 }, { Fat = { codegen_units = 4 } }]")
            .unwrap();
    assert_eq!(s.p, Point(1, -2));
    assert_eq!(
        s.l,
        [Lto::Thin, Lto::Level(3), Lto::Fat { codegen_units: 4 }]
    );
    // A datetime read into a `String` is its text.
    let m: BTreeMap<String, String> = from_str("when = 1979-05-27 07:32:00z").unwrap();
    assert_eq!(m["when"], "1979-05-27T07:32:00Z");
}

#[test]
fn data_errors_name_the_problem_and_the_place() {
    #[derive(Deserialize, Debug)]
    #[brelk(deny_unknown_fields)]
    #[allow(dead_code)]
    struct Strict {
        port: u8,
        name: String,
        #[brelk(default)]
        mode: Option<Lto>,
    }
    #[derive(Deserialize, Debug)]
    #[allow(dead_code)]
    struct Borrowed<'a> {
        s: &'a str,
    }
    let cases: Vec<(brelk_toml::Result<()>, &str)> = vec![
        (
            from_str::<Strict>("name = 'x'\nport = 300\n").map(drop),
            "invalid value: integer `300`, expected u8 at line 2 column 8",
        ),
        (
            from_str::<Strict>("port = 1\n").map(drop),
            "missing field `name` at line 1 column 1",
        ),
        (
            from_str::<Strict>("port = 1\nname = 'x'\n  colour = 1\n").map(drop),
            "unknown field `colour`, expected one of `port`, `name`, `mode` at line 3 column 3",
        ),
        (
            from_str::<Strict>("port = 1\nname = 'x'\nmode = 'Medium'\n").map(drop),
            "unknown variant `Medium`, expected one of `Off`, `Thin`, `Fat`, `Level`, `Pair` at line 3 column 8",
        ),
        (
            from_str::<Strict>("port = 1\nname = 'x'\nmode = 7\n").map(drop),
            "invalid type: integer `7`, expected a string (unit variant) or a table with one key at line 3 column 8",
        ),
        (
            from_str::<Strict>("port = 1\nname = 'x'\n[mode.Off]\n").map(drop),
            "invalid type: map, expected unit variant at line 3 column 1",
        ),
        (
            from_str::<Borrowed>("s = \"a\\nb\"").map(drop),
            "invalid type: string \"a\\nb\", expected a borrowed string at line 1 column 5",
        ),
        (
            from_str::<Vec<u8>>("a = 1").map(drop),
            "invalid type: map, expected a sequence at line 1 column 1",
        ),
    ];
    for (result, message) in cases {
        assert_eq!(result.unwrap_err().to_string(), message);
    }
}

#[test]
fn datetimes_keep_their_kind() {
    let t = times();
    let text = to_string(&t).unwrap();
    assert_eq!(
        text,
        "odt = 1979-05-27T00:32:00.999999-07:00\nldt = 1979-05-27T07:32:00\nld = 1979-05-27\nlt = 00:32:00.5\nlist = [2000-01-01T00:00:00Z, 12:00:00]\n"
    );
    let v: Value = from_str(&text).unwrap();
    assert!(v["ld"].is_datetime() && v["list"][1].is_datetime());
    // Other formats see the text.
    let json = brelk_json::to_string(&t.ld).unwrap();
    assert_eq!(json, "\"1979-05-27\"");
    let back: Datetime = brelk_json::from_str(&json).unwrap();
    assert_eq!(back, t.ld);
    // Buffered content (an untagged enum) keeps it a datetime.
    #[derive(Deserialize, PartialEq, Debug)]
    #[brelk(untagged)]
    enum When {
        At(Datetime),
        Never(bool),
    }
    let m: BTreeMap<String, When> = from_str("a = 12:00:00\nb = false").unwrap();
    assert_eq!(m["a"], When::At("12:00:00".parse().unwrap()));
    assert_eq!(m["b"], When::Never(false));
    // A string is not a datetime kind of its own, but reads as one.
    let d: BTreeMap<String, Datetime> = from_str("d = '1979-05-27'").unwrap();
    assert_eq!(d["d"], t.ld);
}

#[test]
fn datetime_text_and_accessors() {
    use brelk_toml::{Date, DatetimeKind, Offset, Time};
    let cases = [
        (
            "1979-05-27T07:32:00Z",
            DatetimeKind::OffsetDateTime,
            "1979-05-27T07:32:00Z",
        ),
        (
            "1979-05-27 07:32:00.100+01:30",
            DatetimeKind::OffsetDateTime,
            "1979-05-27T07:32:00.1+01:30",
        ),
        (
            "1979-05-27t07:32:00-00:00",
            DatetimeKind::OffsetDateTime,
            "1979-05-27T07:32:00+00:00",
        ),
        (
            "1979-05-27T07:32:00.1234567891",
            DatetimeKind::LocalDateTime,
            "1979-05-27T07:32:00.123456789",
        ),
        ("2000-02-29", DatetimeKind::LocalDate, "2000-02-29"),
        ("23:59:60", DatetimeKind::LocalTime, "23:59:60"),
    ];
    for (text, kind, display) in cases {
        let d: Datetime = text.parse().unwrap();
        assert_eq!(d.kind(), kind, "{}", text);
        assert_eq!(d.to_string(), display);
        assert_eq!(display.parse::<Datetime>().unwrap(), d);
    }
    let d: Datetime = "1979-05-27 07:32:00.100+01:30".parse().unwrap();
    assert_eq!(
        d.date(),
        Some(Date {
            year: 1979,
            month: 5,
            day: 27
        })
    );
    assert_eq!(
        d.time(),
        Some(Time {
            hour: 7,
            minute: 32,
            second: 0,
            nanosecond: 100_000_000
        })
    );
    assert_eq!(d.offset(), Some(Offset::Custom { minutes: 90 }));
    let bad = [
        ("1979-13-01", "invalid date: month out of range"),
        ("1900-02-29", "invalid date: day out of range"),
        (
            "07:32",
            "invalid time: expected `:` and seconds after the minutes",
        ),
        (
            "1979-05-27T07:32:00+05",
            "invalid offset: expected `:` after the hours",
        ),
        (
            "1979-05-27x",
            "invalid datetime: unexpected characters after it",
        ),
        ("24:00:00", "invalid time: hour out of range"),
    ];
    for (text, message) in bad {
        assert_eq!(
            text.parse::<Datetime>().unwrap_err().to_string(),
            message,
            "{}",
            text
        );
    }
}

#[test]
fn value_api() {
    let mut v: Value = "title = 'x'\n[owner]\nname = 'Tom'\nids = [1, 2]\n[[items]]\nn = 1.5\n"
        .parse()
        .unwrap();
    assert_eq!(v["title"].as_str(), Some("x"));
    assert_eq!(v["owner"]["ids"][1].as_integer(), Some(2));
    assert_eq!(v["items"][0]["n"].as_float(), Some(1.5));
    assert_eq!(v["owner"]["ids"][0].as_i64(), Some(1));
    assert_eq!(v["owner"]["ids"][0].as_float(), None);
    assert_eq!(v["owner"]["ids"][0].as_f64(), Some(1.0));
    assert_eq!(v["title"].as_f64(), None);
    assert_eq!(v.get("nope"), None);
    assert_eq!(v["owner"].get("ids").map(Value::type_str), Some("array"));
    assert!(v["items"].is_array() && v["owner"].is_table() && v["title"].is_str());
    v["owner"]["name"] = Value::from("Ann");
    v["owner"]["ids"][0] = Value::from(7);
    v.as_table_mut()
        .unwrap()
        .insert("on".to_owned(), Value::from(true));
    assert_eq!(
        v.to_string(),
        "title = \"x\"\non = true\n[owner]\nname = \"Ann\"\nids = [7, 2]\n[[items]]\nn = 1.5\n"
    );
    assert_eq!(v["owner"]["ids"].to_string(), "[7, 2]");
    let keys: Vec<&String> = v.as_table().unwrap().keys().collect();
    assert_eq!(keys, ["title", "owner", "items", "on"]);
    // Tables compare without regard to order.
    let a: Value = "x = 1\ny = 2".parse().unwrap();
    let b: Value = "y = 2\nx = 1".parse().unwrap();
    assert_eq!(a, b);
    // A large table finds its keys through the index.
    let big: String = (0..100).map(|i| format!("k{} = {}\n", i, i)).collect();
    let t: brelk_toml::Table = big.parse().unwrap();
    assert_eq!(t["k77"].as_integer(), Some(77));
    assert!(big.parse::<Value>().unwrap().get("k100").is_none());
    // From a format that allows a key twice, the later value wins and keeps
    // the first place, in small and large tables.
    for n in [3, 30] {
        let mut json: Vec<String> = (0..n).map(|i| format!("\"k{}\": {}", i, i)).collect();
        json.push("\"k1\": -1".to_owned());
        let v: Value = brelk_json::from_str(&format!("{{{}}}", json.join(","))).unwrap();
        let t = v.as_table().unwrap();
        assert_eq!((t.len(), t["k1"].as_integer()), (n, Some(-1)));
        assert_eq!(t.keys().nth(1).map(String::as_str), Some("k1"));
        assert_eq!(t.get("k2").and_then(Value::as_integer), Some(2));
    }
}

#[test]
#[should_panic(expected = "no key \"missing\" in this TOML table")]
fn indexing_a_missing_key_panics() {
    let v: Value = "a = 1".parse().unwrap();
    let _ = &v["missing"];
}
