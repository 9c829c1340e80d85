//! The data model in JSON: the runtime's std impls and hand-written struct
//! and enum impls, written and read back.

mod common;

use std::borrow::Cow;
use std::collections::{BTreeMap, BTreeSet, HashMap, HashSet, VecDeque};
use std::fmt::Debug;
use std::marker::PhantomData;
use std::net::{IpAddr, Ipv4Addr, Ipv6Addr, SocketAddr};
use std::num::{NonZeroU32, Wrapping};
use std::path::PathBuf;
use std::time::{Duration, SystemTime, UNIX_EPOCH};

use brelk::de::DeserializeOwned;
use brelk::Serialize;
use brelk_json::{from_str, to_string, to_string_pretty};
use common::{assert_error_at, Color, Meters, Point, Shape, Unit};

#[track_caller]
fn round_trip<T>(value: T, json: &str)
where
    T: Serialize + DeserializeOwned + PartialEq + Debug,
{
    assert_eq!(to_string(&value).unwrap(), json, "writing {:?}", value);
    let back: T = from_str(json).unwrap_or_else(|e| panic!("reading {}: {}", json, e));
    assert_eq!(back, value, "reading {}", json);
}

#[test]
fn scalars() {
    round_trip(true, "true");
    round_trip(i8::MIN, "-128");
    round_trip(i16::MIN, "-32768");
    round_trip(i32::MIN, "-2147483648");
    round_trip(i64::MIN, "-9223372036854775808");
    round_trip(i128::MIN, "-170141183460469231731687303715884105728");
    round_trip(u8::MAX, "255");
    round_trip(u16::MAX, "65535");
    round_trip(u32::MAX, "4294967295");
    round_trip(u64::MAX, "18446744073709551615");
    round_trip(u128::MAX, "340282366920938463463374607431768211455");
    round_trip(1.5f32, "1.5");
    round_trip(-0.25f64, "-0.25");
    round_trip('x', r#""x""#);
    round_trip('😀', "\"😀\"");
    round_trip(String::from("a\"b"), r#""a\"b""#);
    round_trip(NonZeroU32::new(7).unwrap(), "7");
    round_trip(Wrapping(9u8), "9");
    round_trip(std::cmp::Reverse(3i16), "3");
}

#[test]
fn options_units_and_wrappers() {
    round_trip(Some(5u8), "5");
    round_trip(None::<u8>, "null");
    round_trip((), "null");
    round_trip(Unit, "null");
    round_trip(Meters(12), "12");
    round_trip(PhantomData::<u64>, "null");
    round_trip(Box::new(-4i32), "-4");
    round_trip(Cow::<str>::Owned("cow".into()), r#""cow""#);
    round_trip(Ok::<u8, String>(1), r#"{"Ok":1}"#);
    round_trip(Err::<u8, String>("bad".into()), r#"{"Err":"bad"}"#);
}

#[test]
fn sequences_and_tuples() {
    round_trip((1u8, "a".to_string(), false), r#"[1,"a",false]"#);
    round_trip([1u16, 2, 3], "[1,2,3]");
    round_trip([0u8; 0], "[]");
    round_trip(vec![vec![1i32], vec![], vec![-2, 3]], "[[1],[],[-2,3]]");
    round_trip(VecDeque::from([3u8, 1]), "[3,1]");
    round_trip(BTreeSet::from(['b', 'a']), r#"["a","b"]"#);
    round_trip(HashSet::from([42u64]), "[42]");
    round_trip(Box::<[u8]>::from([1u8, 2].as_slice()), "[1,2]");
}

#[test]
fn maps_with_string_and_quoted_keys() {
    round_trip(
        BTreeMap::from([("b".to_string(), 1u8), ("a".to_string(), 2)]),
        r#"{"a":2,"b":1}"#,
    );
    round_trip(
        BTreeMap::from([(-5i32, "x".to_string()), (10, "y".to_string())]),
        r#"{"-5":"x","10":"y"}"#,
    );
    round_trip(
        BTreeMap::from([(u128::MAX, 1u8)]),
        r#"{"340282366920938463463374607431768211455":1}"#,
    );
    round_trip(
        BTreeMap::from([(i128::MIN, 1u8)]),
        r#"{"-170141183460469231731687303715884105728":1}"#,
    );
    round_trip(
        BTreeMap::from([(true, 1u8), (false, 0)]),
        r#"{"false":0,"true":1}"#,
    );
    round_trip(BTreeMap::from([('k', 1u8)]), r#"{"k":1}"#);
    round_trip(
        BTreeMap::from([(Color::Green, 1u8), (Color::Red, 2)]),
        r#"{"Red":2,"Green":1}"#,
    );
    round_trip(
        HashMap::from([(7u16, vec![Some(1u8), None])]),
        r#"{"7":[1,null]}"#,
    );

    // A quoted key must hold the key type's text, all of it.
    assert_error_at::<BTreeMap<u8, u8>>(r#"{"1": 1, "x": 2}"#, "invalid number", 1, 10);
    assert_error_at::<BTreeMap<u8, u8>>(r#"{"01": 1}"#, "invalid number", 1, 2);
    assert_error_at::<BTreeMap<u8, u8>>(r#"{"1 ": 1}"#, "invalid number", 1, 2);
    assert_error_at::<BTreeMap<u8, u8>>(
        r#"{"300": 1}"#,
        "invalid value: integer `300`, expected u8",
        1,
        2,
    );
    assert_error_at::<BTreeMap<bool, u8>>(
        r#"{"yes": 1}"#,
        r#"invalid type: string "yes", expected a boolean"#,
        1,
        2,
    );
    // Keys that have no string form cannot be written.
    let err = to_string(&BTreeMap::from([(vec![1u8], 1u8)])).unwrap_err();
    assert_eq!(err.to_string(), "key must be a string");
    assert!(err.is_data());
    let err = to_string(&BTreeMap::from([((), 1u8)])).unwrap_err();
    assert_eq!(err.to_string(), "key must be a string");
}

#[test]
fn std_structs_and_net_addresses() {
    round_trip(Duration::new(3, 500), r#"{"secs":3,"nanos":500}"#);
    round_trip(
        UNIX_EPOCH + Duration::new(1_700_000_000, 7),
        r#"{"secs_since_epoch":1700000000,"nanos_since_epoch":7}"#,
    );
    let _: SystemTime = from_str(r#"{"secs_since_epoch":0,"nanos_since_epoch":0}"#).unwrap();
    round_trip(1u8..5, r#"{"start":1,"end":5}"#);
    round_trip(1u8..=5, r#"{"start":1,"end":5}"#);
    round_trip(IpAddr::V4(Ipv4Addr::new(127, 0, 0, 1)), r#""127.0.0.1""#);
    round_trip(Ipv6Addr::LOCALHOST, r#""::1""#);
    round_trip(
        SocketAddr::from(([10, 0, 0, 2], 8080)),
        r#""10.0.0.2:8080""#,
    );
    round_trip(PathBuf::from("/tmp/x y"), r#""/tmp/x y""#);
    // Structs are also read from an array of their fields.
    assert_eq!(
        from_str::<Duration>("[3, 500]").unwrap(),
        Duration::new(3, 500)
    );
}

#[test]
fn hand_written_structs_and_enums() {
    round_trip(Point { x: 1, y: -2 }, r#"{"x":1,"y":-2}"#);
    round_trip(Shape::Empty, r#""Empty""#);
    round_trip(Shape::Circle(0.5), r#"{"Circle":0.5}"#);
    round_trip(Shape::Line(1, 2), r#"{"Line":[1,2]}"#);
    round_trip(Shape::Rect { w: 3, h: 4 }, r#"{"Rect":{"w":3,"h":4}}"#);
    round_trip(
        vec![Shape::Empty, Shape::Line(0, 0)],
        r#"["Empty",{"Line":[0,0]}]"#,
    );

    // Other accepted forms.
    let cases: &[(&str, Shape)] = &[
        (
            r#" { "Rect" : {"h": 6, "w": 5} } "#,
            Shape::Rect { w: 5, h: 6 },
        ),
        (r#"{"Empty": null}"#, Shape::Empty),
        (r#"{"Circle": 2}"#, Shape::Circle(2.0)),
    ];
    for (json, expected) in cases {
        assert_eq!(&from_str::<Shape>(json).unwrap(), expected, "{}", json);
    }
    assert_eq!(from_str::<Point>("[7, 8]").unwrap(), Point { x: 7, y: 8 });
}

#[test]
fn data_errors_carry_their_position() {
    assert_error_at::<Point>(r#"{"x": 1 }"#, "missing field `y`", 1, 9);
    assert_error_at::<Point>("[1, 2, 3]", "array has more elements than expected", 1, 8);
    assert_error_at::<Point>(r#"{"x": 1, "x": 2, "y": 3}"#, "duplicate field `x`", 1, 13);
    assert_error_at::<Vec<Point>>(
        "[{\"x\": 1,\n \"y\": \"2\"}]",
        r#"invalid type: string "2", expected i32"#,
        2,
        7,
    );
    assert_error_at::<Point>(
        "true",
        "invalid type: boolean `true`, expected struct Point",
        1,
        1,
    );
    assert_error_at::<Shape>(
        r#""Nope""#,
        "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Line`, `Rect`",
        1,
        1,
    );
    assert_error_at::<Shape>(
        r#"  {"Circle": 1, "Line": [1, 2]}"#,
        "expected `}` after the content of an enum variant",
        1,
        15,
    );
    assert_error_at::<Shape>("{}", "invalid type: map, expected enum Shape", 1, 1);
    assert_error_at::<Shape>("[1]", "invalid type: sequence, expected enum Shape", 1, 1);
    assert_error_at::<Shape>(
        r#""Circle""#,
        "invalid type: unit variant, expected newtype variant",
        1,
        1,
    );
    assert_error_at::<Shape>(
        r#"{"Rect": {"w": 1, "d": 2}}"#,
        "unknown field `d`, expected `w` or `h`",
        1,
        22,
    );
    assert_error_at::<Unit>(
        "0",
        "invalid type: integer `0`, expected unit struct Unit",
        1,
        1,
    );
    assert_error_at::<Option<u8>>("\"x\"", r#"invalid type: string "x", expected u8"#, 1, 1);
    assert_error_at::<(u8, bool)>("[1]", "invalid length 1, expected a tuple of size 2", 1, 3);
}

#[test]
fn pretty_output() {
    let value = (
        Point { x: 1, y: 2 },
        Vec::<u8>::new(),
        BTreeMap::<String, u8>::new(),
        vec![Shape::Empty, Shape::Line(1, 2), Shape::Rect { w: 3, h: 4 }],
        Some("s"),
    );
    let expected = r#"[
  {
    "x": 1,
    "y": 2
  },
  [],
  {},
  [
    "Empty",
    {
      "Line": [
        1,
        2
      ]
    },
    {
      "Rect": {
        "w": 3,
        "h": 4
      }
    }
  ],
  "s"
]"#;
    assert_eq!(to_string_pretty(&value).unwrap(), expected);
    assert_eq!(to_string_pretty(&5u8).unwrap(), "5");
    assert_eq!(
        to_string_pretty(&Shape::Circle(1.0)).unwrap(),
        "{\n  \"Circle\": 1.0\n}"
    );
    // The pretty text reads back to the same value.
    type Back = (
        Point,
        Vec<u8>,
        BTreeMap<String, u8>,
        Vec<Shape>,
        Option<String>,
    );
    let back: Back = from_str(expected).unwrap();
    assert_eq!(back.3, value.3);
}

#[test]
fn writers_and_bytes() {
    let mut out = Vec::new();
    brelk_json::to_writer(&mut out, &Point { x: 1, y: 2 }).unwrap();
    assert_eq!(out, br#"{"x":1,"y":2}"#);
    assert_eq!(brelk_json::to_vec(&[1u8, 2]).unwrap(), b"[1,2]");

    struct Failing;
    impl std::io::Write for Failing {
        fn write(&mut self, _: &[u8]) -> std::io::Result<usize> {
            Err(std::io::Error::new(
                std::io::ErrorKind::Other,
                "pipe closed",
            ))
        }
        fn flush(&mut self) -> std::io::Result<()> {
            Ok(())
        }
    }
    let err = brelk_json::to_writer(Failing, &"x").unwrap_err();
    assert!(err.is_io());
    assert_eq!(err.to_string(), "pipe closed");

    // Bytes are an array of numbers, and are read from an array or a string.
    struct Bytes<'a>(&'a [u8]);
    impl Serialize for Bytes<'_> {
        fn serialize<S: brelk::Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
            s.serialize_bytes(self.0)
        }
    }
    assert_eq!(to_string(&Bytes(b"\x00\xff")).unwrap(), "[0,255]");
    let borrowed: &[u8] = from_str(r#""abc""#).unwrap();
    assert_eq!(borrowed, b"abc");
}
