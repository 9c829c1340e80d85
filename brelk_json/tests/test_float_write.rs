//! The text written for `f64`: the shortest digits that read back to the
//! same bits, laid out exactly as `{:?}` lays them out, on every path that
//! writes a float (a bare value, inside a `Value`, as an object key).

use brelk_json::{json, Value};

// splitmix64: well-mixed 64-bit patterns, the same on every run.
struct Bits(u64);

impl Bits {
    fn next(&mut self) -> u64 {
        self.0 = self.0.wrapping_add(0x9E37_79B9_7F4A_7C15);
        let mut z = self.0;
        z = (z ^ (z >> 30)).wrapping_mul(0xBF58_476D_1CE4_E5B9);
        z = (z ^ (z >> 27)).wrapping_mul(0x94D0_49BB_1331_11EB);
        z ^ (z >> 31)
    }
}

// The significant digits of a float's text, without sign, point, leading
// or trailing zeros and exponent: "-0.00120" and "1.2e-3" both give "12".
fn significant_digits(text: &str) -> String {
    let mantissa = text.split('e').next().unwrap();
    let digits: String = mantissa.chars().filter(char::is_ascii_digit).collect();
    let digits = digits.trim_start_matches('0').trim_end_matches('0');
    if digits.is_empty() {
        "0".to_string()
    } else {
        digits.to_string()
    }
}

fn check(v: f64) {
    let text = brelk_json::to_string(&v).unwrap();
    let ctx = format!("bits {:#018x}", v.to_bits());
    if !v.is_finite() {
        assert_eq!(text, "null", "{}", ctx);
        return;
    }
    assert_eq!(text, format!("{:?}", v), "{}", ctx);
    // `{:e}` prints the shortest round-trip digits too, in another layout:
    // the same digits must come out.
    assert_eq!(
        significant_digits(&text),
        significant_digits(&format!("{:e}", v)),
        "{}",
        ctx
    );
    let back: f64 = brelk_json::from_str(&text).unwrap();
    assert_eq!(
        back.to_bits(),
        v.to_bits(),
        "{} reads back differently",
        text
    );
}

#[test]
fn random_bit_patterns() {
    let mut bits = Bits(0xF10A7);
    for _ in 0..200_000 {
        check(f64::from_bits(bits.next()));
    }
}

#[test]
fn random_values_of_everyday_magnitude() {
    // Most floats in documents are between 1e-6 and 1e9; random bit
    // patterns rarely land there.
    let mut bits = Bits(0xCA7ADA);
    for _ in 0..100_000 {
        let exponent = 1003 + bits.next() % 50;
        let v = f64::from_bits(exponent << 52 | bits.next() >> 12);
        check(v);
        check(-v);
    }
}

#[test]
#[allow(clippy::excessive_precision)]
fn edge_cases() {
    let mut cases = vec![
        0.0,
        -0.0,
        5e-324,
        -5e-324,
        1e-323,
        f64::from_bits(0x000F_FFFF_FFFF_FFFF), // largest subnormal
        f64::MIN_POSITIVE,
        f64::MAX,
        f64::MIN,
        f64::EPSILON,
        f64::NAN,
        f64::INFINITY,
        f64::NEG_INFINITY,
        0.1,
        0.3,
        1.0 / 3.0,
        2.0 / 3.0,
        9007199254740992.0, // 2^53
        9007199254740994.0,
        18446744073709551616.0, // 2^64
        123456789.0,
        -65.613616999999977,
        0.00012207031249999999,
        9.999999999999999e-5,
        9999999999999998.0,
        1.7976931348623155e308,
        4.35,
    ];
    // Integer-valued floats of every length, and powers of ten with their
    // neighbours (where the layout switches between plain and exponent
    // form, and where the digit count changes).
    let mut whole = 1.0f64;
    for _ in 0..25 {
        cases.extend([whole, whole + 1.0, whole * 7.0]);
        whole *= 10.0;
    }
    for e in -325..=308 {
        let p: f64 = format!("1e{}", e).parse().unwrap();
        cases.extend([p, f64::from_bits(p.to_bits() + 1)]);
        if p.to_bits() > 0 {
            cases.push(f64::from_bits(p.to_bits() - 1));
        }
    }
    // Every binade's edges, subnormals included.
    for exponent in 0..2047u64 {
        for mantissa in [0, 1, (1 << 52) - 1] {
            cases.push(f64::from_bits(exponent << 52 | mantissa));
        }
    }
    for v in cases {
        check(v);
        check(-v);
    }
}

#[test]
fn floats_inside_values_and_as_keys() {
    let value = json!({"a": [0.5, -0.0, 1e300, 5e-324, 100.0], "b": {"c": 1e-7}});
    assert_eq!(
        brelk_json::to_string(&value).unwrap(),
        r#"{"a":[0.5,-0.0,1e300,5e-324,100.0],"b":{"c":1e-7}}"#
    );
    let pretty = brelk_json::to_string_pretty(&Value::from(0.1 + 0.2)).unwrap();
    assert_eq!(pretty, "0.30000000000000004");

    let mut keyed = std::collections::HashMap::new();
    keyed.insert(Key(-1.25e-10), 1);
    assert_eq!(brelk_json::to_string(&keyed).unwrap(), r#"{"-1.25e-10":1}"#);
}

// A float map key (`f64` is not `Hash`).
#[derive(PartialEq)]
struct Key(f64);

impl Eq for Key {}

impl std::hash::Hash for Key {
    fn hash<H: std::hash::Hasher>(&self, state: &mut H) {
        self.0.to_bits().hash(state)
    }
}

impl brelk::Serialize for Key {
    fn serialize<S: brelk::Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        serializer.serialize_f64(self.0)
    }
}

// `to_vec` and `to_string` write through their own buffer; the text must
// be the one `Serializer` writes into any `io::Write`.
#[test]
fn buffered_and_streamed_text_agree() {
    #[derive(brelk::Serialize)]
    struct Mixed {
        small: f32,
        byte: u8,
        neg: i8,
        wide: i128,
        huge: u128,
        letter: char,
        text: String,
        keys: std::collections::BTreeMap<i64, bool>,
        maybe: Option<f64>,
        nothing: (),
        nan: f64,
    }
    let mut keys = std::collections::BTreeMap::new();
    keys.insert(i64::MIN, true);
    keys.insert(0, false);
    keys.insert(i64::MAX, true);
    let mixed = Mixed {
        small: 0.1,
        byte: 255,
        neg: -128,
        wide: i128::MIN,
        huge: u128::MAX,
        letter: '\u{7}',
        text: "quote \" backslash \\ tab \t nul \0 é 😀".to_string(),
        keys,
        maybe: Some(-2.5e-300),
        nothing: (),
        nan: f64::NAN,
    };
    let value = json!([
        null,
        true,
        false,
        0,
        -1,
        u64::MAX,
        i64::MIN,
        1.5,
        "",
        "\u{1f}\n",
        [],
        {},
        {"k": [[], {"x": -0.0}]}
    ]);
    fn streamed<T: brelk::Serialize>(value: &T) -> String {
        let mut ser = brelk_json::Serializer::new(Vec::new());
        value.serialize(&mut ser).unwrap();
        String::from_utf8(ser.into_inner()).unwrap()
    }
    assert_eq!(brelk_json::to_string(&mixed).unwrap(), streamed(&mixed));
    assert_eq!(brelk_json::to_string(&value).unwrap(), streamed(&value));
    assert_eq!(
        brelk_json::to_string(&value).unwrap(),
        r#"[null,true,false,0,-1,18446744073709551615,-9223372036854775808,1.5,"","\u001f\n",[],{},{"k":[[],{"x":-0.0}]}]"#
    );
    assert_eq!(
        brelk_json::to_string(&mixed).unwrap(),
        concat!(
            r#"{"small":0.1,"byte":255,"neg":-128,"wide":-170141183460469231731687303715884105728,"#,
            r#""huge":340282366920938463463374607431768211455,"letter":"\u0007","#,
            r#""text":"quote \" backslash \\ tab \t nul \u0000 é 😀","#,
            r#""keys":{"-9223372036854775808":true,"0":false,"9223372036854775807":true},"#,
            r#""maybe":-2.5e-300,"nothing":null,"nan":null}"#
        )
    );
}
