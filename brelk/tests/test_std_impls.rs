// The hand-written impls for standard types: the exact data-model calls they
// make, and how they read back, including the inputs they must refuse.

mod common;

use brelk::de::value::{Error, MapDeserializer};
use brelk::de::{Deserialize, IntoDeserializer};
use common::{record, tokens};
use std::cell::{Cell, RefCell};
use std::cmp::Reverse;
use std::collections::BTreeMap;
use std::net::{IpAddr, Ipv4Addr, Ipv6Addr, SocketAddr, SocketAddrV4};
use std::num::{NonZeroI32, NonZeroU8, Wrapping};
use std::path::{Path, PathBuf};
use std::sync::{Mutex, RwLock};
use std::time::{Duration, SystemTime, UNIX_EPOCH};

#[test]
fn serialize_calls_of_std_types() {
    let map: BTreeMap<&str, u8> = [("a", 1)].into_iter().collect();
    let cases: Vec<(Vec<String>, &[&str])> = vec![
        (record(&Some(5u8), true).unwrap(), &["some", "u8 5"]),
        (record(&None::<u8>, true).unwrap(), &["none"]),
        (record(&(), true).unwrap(), &["unit"]),
        (
            record(&std::marker::PhantomData::<String>, true).unwrap(),
            &["unit_struct PhantomData"],
        ),
        (
            record(&Ok::<u8, ()>(1), true).unwrap(),
            &["newtype_variant Result::Ok #0", "u8 1"],
        ),
        (
            record(&Err::<(), &str>("no"), true).unwrap(),
            &["newtype_variant Result::Err #1", "str no"],
        ),
        (
            record(&[1u8, 2], true).unwrap(),
            &["tuple 2", "u8 1", "u8 2", "end"],
        ),
        (record(&[0u8; 0], true).unwrap(), &["tuple 0", "end"]),
        (
            record(&[1u8, 2][..], true).unwrap(),
            &["seq Some(2)", "u8 1", "u8 2", "end"],
        ),
        (
            record(&vec!['x'], true).unwrap(),
            &["seq Some(1)", "char x", "end"],
        ),
        (
            record(&map, true).unwrap(),
            &["map Some(1)", "str a", "u8 1", "end"],
        ),
        (
            record(&(1u8, "s", true), true).unwrap(),
            &["tuple 3", "u8 1", "str s", "bool true", "end"],
        ),
        (
            record(&(2u16..5), true).unwrap(),
            &[
                "struct Range 2",
                "field start",
                "u16 2",
                "field end",
                "u16 5",
                "end",
            ],
        ),
        (
            record(&(2u16..=5), true).unwrap(),
            &[
                "struct RangeInclusive 2",
                "field start",
                "u16 2",
                "field end",
                "u16 5",
                "end",
            ],
        ),
        (
            record(&Duration::new(3, 7), true).unwrap(),
            &[
                "struct Duration 2",
                "field secs",
                "u64 3",
                "field nanos",
                "u32 7",
                "end",
            ],
        ),
        (
            record(&(UNIX_EPOCH + Duration::new(10, 5)), true).unwrap(),
            &[
                "struct SystemTime 2",
                "field secs_since_epoch",
                "u64 10",
                "field nanos_since_epoch",
                "u32 5",
                "end",
            ],
        ),
        (record(&-4isize, true).unwrap(), &["i64 -4"]),
        (record(&4usize, true).unwrap(), &["u64 4"]),
        (record(&Box::<str>::from("b"), true).unwrap(), &["str b"]),
        (
            record(&std::borrow::Cow::Borrowed("c"), true).unwrap(),
            &["str c"],
        ),
        (record(&Wrapping(9u8), true).unwrap(), &["u8 9"]),
        (record(&Reverse(9u8), true).unwrap(), &["u8 9"]),
        (
            record(&NonZeroU8::new(3).unwrap(), true).unwrap(),
            &["u8 3"],
        ),
        (record(&Cell::new(1i32), true).unwrap(), &["i32 1"]),
        (record(&RefCell::new(2i32), true).unwrap(), &["i32 2"]),
        (record(&Mutex::new(3i32), true).unwrap(), &["i32 3"]),
        (record(&RwLock::new(4i32), true).unwrap(), &["i32 4"]),
        (record(&&mut 5i32, true).unwrap(), &["i32 5"]),
        (record(Path::new("/tmp/x"), true).unwrap(), &["str /tmp/x"]),
        (
            record(&format_args!("{}-{}", 1, 2), true).unwrap(),
            &["str 1-2"],
        ),
    ];
    for (got, want) in cases {
        assert_eq!(got, tokens(want));
    }
}

#[test]
fn network_addresses_pick_text_or_compact_form() {
    let v4 = Ipv4Addr::new(127, 0, 0, 1);
    let cases: Vec<(Vec<String>, &[&str])> = vec![
        (record(&IpAddr::V4(v4), true).unwrap(), &["str 127.0.0.1"]),
        (
            record(&IpAddr::V4(v4), false).unwrap(),
            &[
                "newtype_variant IpAddr::V4 #0",
                "tuple 4",
                "u8 127",
                "u8 0",
                "u8 0",
                "u8 1",
                "end",
            ],
        ),
        (record(&Ipv6Addr::LOCALHOST, true).unwrap(), &["str ::1"]),
        (
            record(&SocketAddr::from((v4, 80)), true).unwrap(),
            &["str 127.0.0.1:80"],
        ),
        (
            record(&SocketAddrV4::new(v4, 80), false).unwrap(),
            &[
                "tuple 2", "tuple 4", "u8 127", "u8 0", "u8 0", "u8 1", "end", "u16 80", "end",
            ],
        ),
    ];
    for (got, want) in cases {
        assert_eq!(got, tokens(want));
    }
    let compact_v6 = record(&Ipv6Addr::LOCALHOST, false).unwrap();
    assert_eq!(compact_v6.len(), 18);
    assert_eq!(compact_v6[0], "tuple 16");
    assert_eq!(compact_v6[16], "u8 1");
}

#[test]
fn serialize_failures() {
    let cell = RefCell::new(1u8);
    let guard = cell.borrow_mut();
    assert_eq!(
        record(&cell, true),
        Err("already mutably borrowed".to_owned())
    );
    drop(guard);

    let poisoned = Mutex::new(1u8);
    let _ = std::panic::catch_unwind(|| {
        let _lock = poisoned.lock().unwrap();
        panic!("poison the lock");
    });
    assert_eq!(
        record(&poisoned, true),
        Err("lock poison error while serializing".to_owned())
    );

    let before_epoch = UNIX_EPOCH - Duration::from_secs(1);
    assert_eq!(
        record(&before_epoch, true),
        Err("SystemTime must be later than UNIX_EPOCH".to_owned())
    );

    // The recording serializer keeps the default 128-bit methods.
    assert_eq!(
        record(&1i128, true),
        Err("i128 is not supported".to_owned())
    );
    assert_eq!(
        record(&1u128, true),
        Err("u128 is not supported".to_owned())
    );

    #[cfg(unix)]
    {
        use std::os::unix::ffi::OsStrExt;
        let path = Path::new(std::ffi::OsStr::from_bytes(b"/bad\xff"));
        assert_eq!(
            record(path, true),
            Err("path contains invalid UTF-8 characters".to_owned())
        );
        assert_eq!(
            record(path.as_os_str(), true).unwrap(),
            tokens(&[
                "newtype_variant OsString::Unix #0",
                "seq Some(5)",
                "u8 47",
                "u8 98",
                "u8 97",
                "u8 100",
                "u8 255",
                "end"
            ])
        );
    }
}

#[test]
fn collect_seq_passes_only_exact_lengths() {
    struct Odd(Vec<u8>);
    impl brelk::Serialize for Odd {
        fn serialize<S: brelk::Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
            s.collect_seq(self.0.iter().filter(|n| *n % 2 == 1))
        }
    }
    assert_eq!(
        record(&Odd(vec![1, 2, 3]), true).unwrap(),
        tokens(&["seq None", "u8 1", "u8 3", "end"])
    );
}

fn from<'de, T: Deserialize<'de>, D: IntoDeserializer<'de, Error>>(input: D) -> Result<T, String> {
    T::deserialize(input.into_deserializer()).map_err(|e| e.to_string())
}

fn from_map<T: for<'de> Deserialize<'de>>(entries: &[(&'static str, u64)]) -> Result<T, String> {
    T::deserialize(MapDeserializer::<_, Error>::new(entries.iter().copied()))
        .map_err(|e| e.to_string())
}

#[test]
fn arrays_and_tuples_need_their_exact_length() {
    assert_eq!(from::<[u8; 3], _>(vec![1u8, 2, 3]), Ok([1, 2, 3]));
    assert_eq!(
        from::<[u8; 3], _>(vec![1u8, 2]),
        Err("invalid length 2, expected an array of length 3".to_owned())
    );
    assert_eq!(
        from::<[u8; 3], _>(vec![1u8, 2, 3, 4, 5]),
        Err("invalid length 5, expected an array of length 3".to_owned())
    );
    assert_eq!(from::<[u8; 0], _>(Vec::<u8>::new()), Ok([]));
    assert_eq!(from::<[u8; 0], _>(()), Ok([]));
    assert_eq!(
        from::<[u8; 1], _>(()),
        Err("invalid type: unit, expected an array of length 1".to_owned())
    );
    // Elements already read are dropped cleanly when the input runs short.
    assert_eq!(
        from::<[String; 3], _>(vec!["a", "b"]),
        Err("invalid length 2, expected an array of length 3".to_owned())
    );

    assert_eq!(from::<(u8, u8), _>(vec![1u8, 2]), Ok((1, 2)));
    assert_eq!(
        from::<(u8, u8), _>(vec![1u8]),
        Err("invalid length 1, expected a tuple of size 2".to_owned())
    );
    assert_eq!(
        from::<(u8, u8), _>(vec![1u8, 2, 3]),
        Err("invalid length 3, expected a tuple of size 2".to_owned())
    );
}

#[test]
fn two_field_structs_read_from_maps_and_sequences() {
    assert_eq!(
        from_map::<Duration>(&[("nanos", 5), ("secs", 2)]),
        Ok(Duration::new(2, 5))
    );
    assert_eq!(from::<Duration, _>(vec![2u64, 5]), Ok(Duration::new(2, 5)));
    assert_eq!(
        from_map::<SystemTime>(&[("secs_since_epoch", 10), ("nanos_since_epoch", 1)]),
        Ok(UNIX_EPOCH + Duration::new(10, 1))
    );
    assert_eq!(
        from_map::<std::ops::Range<u64>>(&[("start", 1), ("end", 4)]),
        Ok(1..4)
    );
    assert_eq!(
        from_map::<std::ops::RangeInclusive<u64>>(&[("start", 1), ("end", 4)]),
        Ok(1..=4)
    );

    let failures: Vec<(Result<Duration, String>, &str)> = vec![
        (from_map(&[("secs", 1)]), "missing field `nanos`"),
        (from_map(&[("nanos", 1)]), "missing field `secs`"),
        (
            from_map(&[("secs", 1), ("secs", 2), ("nanos", 0)]),
            "duplicate field `secs`",
        ),
        (
            from_map(&[("sec", 1)]),
            "unknown field `sec`, expected `secs` or `nanos`",
        ),
        (
            from_map(&[("secs", 1), ("nanos", 1 << 40)]),
            "invalid value: integer `1099511627776`, expected u32",
        ),
        // The carried seconds would overflow: `Duration::new` would panic here.
        (
            from_map(&[("secs", u64::MAX), ("nanos", 1_500_000_000)]),
            "overflow deserializing Duration",
        ),
        (
            from(vec![1u64]),
            "invalid length 1, expected struct Duration",
        ),
    ];
    for (result, text) in failures {
        assert_eq!(result, Err(text.to_owned()));
    }
    assert_eq!(
        from_map::<SystemTime>(&[("secs_since_epoch", u64::MAX), ("nanos_since_epoch", 0)]),
        Err("overflow deserializing SystemTime".to_owned())
    );
}

#[test]
fn wrappers_and_smart_pointers() {
    assert_eq!(from::<Box<u8>, _>(1u8), Ok(Box::new(1)));
    assert_eq!(from::<Box<str>, _>("s"), Ok(Box::from("s")));
    assert_eq!(
        from::<Box<[u8]>, _>(vec![1u8, 2]),
        Ok(vec![1, 2].into_boxed_slice())
    );
    assert_eq!(from::<Wrapping<u8>, _>(1u8), Ok(Wrapping(1)));
    assert_eq!(from::<Reverse<u8>, _>(1u8), Ok(Reverse(1)));
    assert_eq!(from::<Cell<u8>, _>(1u8).map(|c| c.get()), Ok(1));
    assert_eq!(from::<RefCell<u8>, _>(1u8).map(RefCell::into_inner), Ok(1));
    assert_eq!(
        from::<Mutex<u8>, _>(1u8).map(|m| m.into_inner().unwrap()),
        Ok(1)
    );
    assert_eq!(from::<NonZeroU8, _>(3u8), Ok(NonZeroU8::new(3).unwrap()));
    assert_eq!(
        from::<NonZeroU8, _>(0u8),
        Err("invalid value: integer `0`, expected a nonzero u8".to_owned())
    );
    assert_eq!(
        from::<NonZeroI32, _>(0i32),
        Err("invalid value: integer `0`, expected a nonzero i32".to_owned())
    );
    assert_eq!(from::<PathBuf, _>("/a/b"), Ok(PathBuf::from("/a/b")));
}

#[cfg(feature = "rc")]
#[test]
fn rc_and_arc_read_fresh_allocations() {
    use std::rc::Rc;
    use std::sync::Arc;
    assert_eq!(from::<Rc<str>, _>("s"), Ok(Rc::from("s")));
    assert_eq!(from::<Arc<[u8]>, _>(vec![1u8]), Ok(Arc::from(vec![1u8])));
    assert_eq!(from::<Arc<u8>, _>(2u8), Ok(Arc::new(2)));
    assert_eq!(
        common::record(&Rc::new(5u8), true).unwrap(),
        tokens(&["u8 5"])
    );
}

#[test]
fn network_addresses_parse_from_text() {
    assert_eq!(
        from::<IpAddr, _>("10.0.0.1"),
        Ok(IpAddr::V4(Ipv4Addr::new(10, 0, 0, 1)))
    );
    assert_eq!(from::<Ipv6Addr, _>("::1"), Ok(Ipv6Addr::LOCALHOST));
    assert_eq!(
        from::<SocketAddr, _>("127.0.0.1:8080"),
        Ok(SocketAddr::from((Ipv4Addr::LOCALHOST, 8080)))
    );
    assert_eq!(
        from::<IpAddr, _>("300.1.1.1"),
        Err("invalid value: string \"300.1.1.1\", expected IP address".to_owned())
    );
    assert_eq!(
        from::<SocketAddrV4, _>(5u8),
        Err("invalid type: integer `5`, expected IPv4 socket address".to_owned())
    );
}
