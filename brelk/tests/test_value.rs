// The value deserializers, borrowed versus owned strings, `IgnoredAny`, and
// the allocation cap on untrusted size hints.

use brelk::de::value::{
    BorrowedBytesDeserializer, BorrowedStrDeserializer, BytesDeserializer, Error,
    MapAccessDeserializer, MapDeserializer, SeqDeserializer, StrDeserializer, StringDeserializer,
};
use brelk::de::{
    Deserialize, DeserializeSeed, IgnoredAny, IntoDeserializer, MapAccess, SeqAccess, Visitor,
};
use std::borrow::Cow;
use std::collections::{BTreeMap, HashMap, VecDeque};
use std::fmt;
use std::marker::PhantomData;

fn from<'de, T: Deserialize<'de>, D: IntoDeserializer<'de, Error>>(input: D) -> Result<T, String> {
    T::deserialize(input.into_deserializer()).map_err(|e| e.to_string())
}

#[test]
fn primitives_read_through_into_deserializer() {
    assert_eq!(from::<u8, _>(200u8), Ok(200));
    assert_eq!(from::<i64, _>(-3i8), Ok(-3));
    assert_eq!(from::<u16, _>(7u64), Ok(7));
    assert_eq!(from::<i32, _>(9u32), Ok(9));
    assert_eq!(from::<u128, _>(u128::MAX), Ok(u128::MAX));
    assert_eq!(from::<f64, _>(1.5f32), Ok(1.5));
    assert_eq!(from::<f32, _>(3u8), Ok(3.0));
    assert_eq!(from::<bool, _>(true), Ok(true));
    assert_eq!(from::<char, _>('q'), Ok('q'));
    assert_eq!(from::<char, _>("é"), Ok('é'));
    assert_eq!(from::<(), _>(()), Ok(()));
    assert_eq!(from::<Option<u8>, _>(()), Ok(None));
    assert_eq!(from::<String, _>('c'), Ok("c".to_owned()));
}

#[test]
fn out_of_range_and_wrong_type_errors() {
    let cases: Vec<(Result<(), String>, &str)> = vec![
        (from::<u8, _>(300u16).map(drop), "invalid value: integer `300`, expected u8"),
        (from::<u32, _>(-1i32).map(drop), "invalid value: integer `-1`, expected u32"),
        (from::<i8, _>(128u64).map(drop), "invalid value: integer `128`, expected i8"),
        (
            from::<u64, _>(u128::MAX).map(drop),
            "invalid value: integer `340282366920938463463374607431768211455` as u128, expected u64",
        ),
        (from::<i16, _>(-70000i128).map(drop), "invalid value: integer `-70000`, expected i16"),
        (from::<bool, _>(1u8).map(drop), "invalid type: integer `1`, expected a boolean"),
        (from::<u8, _>(1.0f64).map(drop), "invalid type: floating point `1.0`, expected u8"),
        (from::<char, _>("ab").map(drop), "invalid value: string \"ab\", expected a character"),
        (from::<char, _>("").map(drop), "invalid value: string \"\", expected a character"),
        (from::<String, _>(5u8).map(drop), "invalid type: integer `5`, expected a string"),
        (from::<(), _>(false).map(drop), "invalid type: boolean `false`, expected unit"),
    ];
    for (result, text) in cases {
        assert_eq!(result, Err(text.to_owned()));
    }
}

// `&str` and `&[u8]` keep a slice of the input, so only borrowed data will
// do; `String` and `Cow` take any form.
#[test]
fn borrowed_versus_owned_strings() {
    let input = String::from("text");

    let borrowed: Result<&str, Error> =
        Deserialize::deserialize(BorrowedStrDeserializer::<Error>::new(&input));
    assert_eq!(borrowed.unwrap().as_ptr(), input.as_ptr());

    let transient: Result<&str, Error> =
        Deserialize::deserialize(StrDeserializer::<Error>::new(&input));
    assert_eq!(
        transient.unwrap_err().to_string(),
        "invalid type: string \"text\", expected a borrowed string"
    );
    let owned: Result<&str, Error> =
        Deserialize::deserialize(StringDeserializer::<Error>::new(input.clone()));
    assert_eq!(
        owned.unwrap_err().to_string(),
        "invalid type: string \"text\", expected a borrowed string"
    );

    // Borrowed bytes that are UTF-8 serve a `&str` as well.
    let from_bytes: Result<&str, Error> =
        Deserialize::deserialize(BorrowedBytesDeserializer::<Error>::new(input.as_bytes()));
    assert_eq!(from_bytes.unwrap(), "text");
    let bad_bytes: Result<&str, Error> =
        Deserialize::deserialize(BorrowedBytesDeserializer::<Error>::new(b"\xff"));
    assert_eq!(
        bad_bytes.unwrap_err().to_string(),
        "invalid value: byte array, expected a borrowed string"
    );

    let bytes: Result<&[u8], Error> =
        Deserialize::deserialize(BorrowedStrDeserializer::<Error>::new(&input));
    assert_eq!(bytes.unwrap(), b"text");
    let transient_bytes: Result<&[u8], Error> =
        Deserialize::deserialize(BytesDeserializer::<Error>::new(b"xy"));
    assert_eq!(
        transient_bytes.unwrap_err().to_string(),
        "invalid type: byte array, expected a borrowed byte array"
    );

    for s in [
        String::deserialize(BorrowedStrDeserializer::<Error>::new(&input)),
        String::deserialize(StrDeserializer::<Error>::new(&input)),
        String::deserialize(StringDeserializer::<Error>::new(input.clone())),
        String::deserialize(BytesDeserializer::<Error>::new(input.as_bytes())),
    ] {
        assert_eq!(s.unwrap(), "text");
    }

    // A `Cow` is always read into its owned form.
    let cow: Cow<str> = Cow::deserialize(BorrowedStrDeserializer::<Error>::new(&input)).unwrap();
    assert!(matches!(cow, Cow::Owned(ref s) if s == "text"));
}

#[test]
fn seq_and_map_deserializers() {
    assert_eq!(from::<Vec<u16>, _>(vec![1u8, 2, 3]), Ok(vec![1, 2, 3]));
    assert_eq!(
        from::<(u8, String), _>(vec!["7", "x"]),
        Err("invalid type: string \"7\", expected u8".to_owned())
    );

    let map: BTreeMap<&str, u8> = [("a", 1), ("b", 2)].into_iter().collect();
    let back: HashMap<String, u32> = from(map.clone()).unwrap();
    assert_eq!(back.len(), 2);
    assert_eq!(back["b"], 2);

    // Asked for a sequence, a map deserializer yields its entries as pairs.
    let pairs: Vec<(String, u8)> =
        Vec::deserialize(MapDeserializer::<_, Error>::new(map.clone().into_iter())).unwrap();
    assert_eq!(pairs, vec![("a".to_owned(), 1), ("b".to_owned(), 2)]);
}

// A visitor that reads only the first element (or entry) and stops.
struct TakeFirst;

impl<'de> Visitor<'de> for TakeFirst {
    type Value = ();

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("anything")
    }

    fn visit_seq<A: SeqAccess<'de>>(self, mut seq: A) -> Result<(), A::Error> {
        seq.next_element::<IgnoredAny>()?;
        Ok(())
    }

    fn visit_map<A: MapAccess<'de>>(self, mut map: A) -> Result<(), A::Error> {
        map.next_entry::<IgnoredAny, IgnoredAny>()?;
        Ok(())
    }
}

#[test]
fn unread_elements_are_an_invalid_length() {
    use brelk::Deserializer;
    let seq = SeqDeserializer::<_, Error>::new(vec![1u8, 2, 3].into_iter());
    assert_eq!(
        seq.deserialize_any(TakeFirst).unwrap_err().to_string(),
        "invalid length 3, expected 1 element in sequence"
    );
    let map = MapDeserializer::<_, Error>::new(vec![(1u8, 1u8), (2, 2)].into_iter());
    assert_eq!(
        map.deserialize_any(TakeFirst).unwrap_err().to_string(),
        "invalid length 2, expected 1 element in map"
    );
    let exact = SeqDeserializer::<_, Error>::new(vec![1u8].into_iter());
    assert!(exact.deserialize_any(TakeFirst).is_ok());
}

#[test]
fn next_value_without_key_is_an_error_not_a_panic() {
    let mut map = MapDeserializer::<_, Error>::new(vec![(1u8, 2u8)].into_iter());
    let result: Result<u8, Error> = map.next_value();
    assert_eq!(
        result.unwrap_err().to_string(),
        "MapAccess::next_value called before next_key"
    );
}

#[test]
fn strings_read_as_unit_variants_only() {
    // `Result` has newtype variants; a bare name cannot carry their content.
    assert_eq!(
        from::<Result<u8, u8>, _>("Ok"),
        Err("invalid type: unit variant, expected newtype variant".to_owned())
    );
    assert_eq!(
        from::<Result<u8, u8>, _>("Maybe"),
        Err("unknown variant `Maybe`, expected `Ok` or `Err`".to_owned())
    );
    assert_eq!(
        from::<Result<u8, u8>, _>(5u32),
        Err("invalid value: integer `5`, expected variant index 0 <= i < 2".to_owned())
    );

    // From a one-entry map the key names the variant and the value holds it.
    let entries = vec![("Err", 9u8)];
    let d = MapAccessDeserializer::new(MapDeserializer::<_, Error>::new(entries.into_iter()));
    assert_eq!(Result::<u8, u8>::deserialize(d), Ok(Err(9)));
}

#[test]
fn ignored_any_skips_every_shape() {
    let nested: Vec<Vec<u8>> = vec![vec![1, 2], vec![], vec![3]];
    assert_eq!(from::<IgnoredAny, _>(nested), Ok(IgnoredAny));
    assert_eq!(from::<IgnoredAny, _>("s"), Ok(IgnoredAny));
    assert_eq!(from::<IgnoredAny, _>(()), Ok(IgnoredAny));
    assert_eq!(from::<IgnoredAny, _>(-1.5f64), Ok(IgnoredAny));
    assert_eq!(from::<IgnoredAny, _>(u128::MAX), Ok(IgnoredAny));
    let map: BTreeMap<u8, Vec<&str>> = [(1, vec!["a"]), (2, vec![])].into_iter().collect();
    assert_eq!(from::<IgnoredAny, _>(map), Ok(IgnoredAny));

    // Skipping a map's values must still consume them: the map deserializer
    // fails if any entry is left unread.
    struct Keys;
    impl<'de> Visitor<'de> for Keys {
        type Value = Vec<String>;
        fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("a map")
        }
        fn visit_map<A: MapAccess<'de>>(self, mut map: A) -> Result<Vec<String>, A::Error> {
            let mut keys = Vec::new();
            while let Some(k) = map.next_key::<String>()? {
                map.next_value::<IgnoredAny>()?;
                keys.push(k);
            }
            Ok(keys)
        }
    }
    use brelk::Deserializer;
    let d = MapDeserializer::<_, Error>::new(vec![("x", vec![1u8]), ("y", vec![])].into_iter());
    assert_eq!(d.deserialize_map(Keys).unwrap(), vec!["x", "y"]);
}

// A sequence whose size hint claims far more elements than it holds.
struct LyingSeq {
    left: u64,
}

impl<'de> SeqAccess<'de> for LyingSeq {
    type Error = Error;

    fn next_element_seed<T: DeserializeSeed<'de>>(
        &mut self,
        seed: T,
    ) -> Result<Option<T::Value>, Error> {
        if self.left == 0 {
            return Ok(None);
        }
        self.left -= 1;
        seed.deserialize(self.left.into_deserializer()).map(Some)
    }

    fn size_hint(&self) -> Option<usize> {
        Some(usize::MAX)
    }
}

struct LyingMap {
    left: u64,
    value_pending: bool,
}

impl<'de> MapAccess<'de> for LyingMap {
    type Error = Error;

    fn next_key_seed<K: DeserializeSeed<'de>>(
        &mut self,
        seed: K,
    ) -> Result<Option<K::Value>, Error> {
        if self.left == 0 {
            return Ok(None);
        }
        self.left -= 1;
        self.value_pending = true;
        seed.deserialize(self.left.into_deserializer()).map(Some)
    }

    fn next_value_seed<V: DeserializeSeed<'de>>(&mut self, seed: V) -> Result<V::Value, Error> {
        assert!(std::mem::take(&mut self.value_pending));
        seed.deserialize(0u64.into_deserializer())
    }

    fn size_hint(&self) -> Option<usize> {
        Some(usize::MAX)
    }
}

fn read_seq<T: for<'de> Deserialize<'de>>() -> T {
    T::deserialize(brelk::de::value::SeqAccessDeserializer::new(LyingSeq {
        left: 3,
    }))
    .unwrap()
}

#[test]
fn huge_size_hints_do_not_preallocate() {
    // Trusting the hint would ask for `usize::MAX` elements and abort.
    let v: Vec<u64> = read_seq();
    assert_eq!(v, vec![2, 1, 0]);
    assert!(v.capacity() <= (1 << 20) / 8, "capacity {}", v.capacity());

    let big: Vec<[u8; 4096]> = Vec::deserialize(brelk::de::value::SeqAccessDeserializer::new(
        LyingSeqArrays { left: 2 },
    ))
    .unwrap();
    assert_eq!(big.len(), 2);
    assert!(big.capacity() <= 256, "capacity {}", big.capacity());

    let zst: Vec<()> = Vec::deserialize(brelk::de::value::SeqAccessDeserializer::new(
        LyingSeqUnits { left: 5 },
    ))
    .unwrap();
    assert_eq!(zst.len(), 5);

    let d: VecDeque<u64> = read_seq();
    assert_eq!(d.len(), 3);
    let h: std::collections::HashSet<u64> = read_seq();
    assert_eq!(h.len(), 3);
    let b: std::collections::BinaryHeap<u64> = read_seq();
    assert_eq!(b.into_sorted_vec(), vec![0, 1, 2]);

    let m: HashMap<u64, u64> =
        HashMap::deserialize(brelk::de::value::MapAccessDeserializer::new(LyingMap {
            left: 3,
            value_pending: false,
        }))
        .unwrap();
    assert_eq!(m.len(), 3);
}

struct LyingSeqArrays {
    left: u32,
}

impl<'de> SeqAccess<'de> for LyingSeqArrays {
    type Error = Error;

    fn next_element_seed<T: DeserializeSeed<'de>>(
        &mut self,
        seed: T,
    ) -> Result<Option<T::Value>, Error> {
        if self.left == 0 {
            return Ok(None);
        }
        self.left -= 1;
        seed.deserialize(vec![7u8; 4096].into_deserializer())
            .map(Some)
    }

    fn size_hint(&self) -> Option<usize> {
        Some(usize::MAX / 2)
    }
}

struct LyingSeqUnits {
    left: u32,
}

impl<'de> SeqAccess<'de> for LyingSeqUnits {
    type Error = Error;

    fn next_element_seed<T: DeserializeSeed<'de>>(
        &mut self,
        seed: T,
    ) -> Result<Option<T::Value>, Error> {
        if self.left == 0 {
            return Ok(None);
        }
        self.left -= 1;
        seed.deserialize(().into_deserializer()).map(Some)
    }

    fn size_hint(&self) -> Option<usize> {
        Some(usize::MAX)
    }
}

#[test]
fn phantom_data_is_the_stateless_seed() {
    let d: brelk::de::value::U32Deserializer<Error> = 5u32.into_deserializer();
    assert_eq!(PhantomData::<u32>.deserialize(d), Ok(5));
    let d: brelk::de::value::U32Deserializer<Error> = 5u32.into_deserializer();
    assert_eq!(
        PhantomData::<u8>
            .deserialize(d.into_deserializer())
            .map(|n: u8| n),
        Ok(5)
    );
}
