//! `#[brelk(...)]` attributes written by `macro_rules!` macros: fragments
//! (`$m:meta`, `$p:path`, `$e:expr`, ...) reach the derives wrapped in
//! invisible groups and must read as the tokens inside them.

// Generated code must compile without any warning.
#![deny(warnings)]

use brelk::{Deserialize, Serialize};
use brelk_test::{assert_de_tokens, assert_ser_tokens, assert_tokens, Token};

// Container and field attributes, one `meta` fragment per attribute or two
// in one list.
macro_rules! point {
    ($container:meta, $x:meta, $y_first:meta, $y_second:meta) => {
        #[derive(Serialize, Deserialize, PartialEq, Debug)]
        #[brelk($container)]
        struct Point {
            #[brelk($x)]
            x: u8,
            #[brelk($y_first, $y_second)]
            y: u8,
        }
    };
}

point!(
    rename_all = "UPPERCASE",
    rename = "ex",
    alias = "why",
    default
);

#[test]
fn container_and_field_fragments() {
    let p = Point { x: 1, y: 2 };
    assert_eq!(brelk_json::to_string(&p).unwrap(), r#"{"ex":1,"Y":2}"#);
    assert_eq!(
        brelk_json::from_str::<Point>(r#"{"ex":1,"why":5}"#).unwrap(),
        Point { x: 1, y: 5 }
    );
    assert_eq!(
        brelk_json::from_str::<Point>(r#"{"ex":3}"#).unwrap(),
        Point { x: 3, y: 0 }
    );
}

// Variant attributes, a both-sides `rename(...)` as one fragment, and a
// repetition of fragments.
macro_rules! shape {
    ($container:meta, $circle:meta, $($square:meta),*) => {
        #[derive(Serialize, Deserialize, PartialEq, Debug)]
        #[brelk($container)]
        enum Shape {
            #[brelk($circle)]
            Circle { r: u8 },
            #[brelk($($square),*)]
            Square { side: u8 },
        }
    };
}

shape!(
    tag = "kind",
    rename(serialize = "circle", deserialize = "round"),
    rename = "sq",
    alias = "box"
);

#[test]
fn variant_fragments() {
    let c = Shape::Circle { r: 4 };
    assert_eq!(
        brelk_json::to_string(&c).unwrap(),
        r#"{"kind":"circle","r":4}"#
    );
    assert_eq!(
        brelk_json::from_str::<Shape>(r#"{"kind":"round","r":4}"#).unwrap(),
        c
    );
    let s = Shape::Square { side: 2 };
    assert_eq!(
        brelk_json::to_string(&s).unwrap(),
        r#"{"kind":"sq","side":2}"#
    );
    for text in [r#"{"kind":"sq","side":2}"#, r#"{"kind":"box","side":2}"#] {
        assert_eq!(brelk_json::from_str::<Shape>(text).unwrap(), s, "{text}");
    }
}

// The fragments inside a `serialize = ..., deserialize = ...` list, and the
// keyword alone as a path.
macro_rules! sides {
    ($ser:meta, $de:meta, $key:path, $flag:path) => {
        #[derive(Serialize, Deserialize, PartialEq, Debug)]
        #[brelk(rename_all($ser, $de), $flag)]
        struct Sides {
            #[brelk($key = "renamed")]
            first_field: u8,
        }
    };
}

sides!(
    serialize = "camelCase",
    deserialize = "SCREAMING_SNAKE_CASE",
    rename,
    deny_unknown_fields
);

// `rename_all` sides among a repetition of fragments, checked on the
// token level.
macro_rules! cased {
    ($($attr:meta),+) => {
        #[derive(Serialize, Deserialize, PartialEq, Debug)]
        #[brelk($($attr),+)]
        struct Cased {
            first_field: u8,
            second_field: u8,
        }
    };
}

cased!(
    rename = "C",
    rename_all(serialize = "camelCase", deserialize = "kebab-case")
);

#[test]
fn both_sides_fragments() {
    let s = Sides { first_field: 7 };
    assert_eq!(brelk_json::to_string(&s).unwrap(), r#"{"renamed":7}"#);
    assert_eq!(
        brelk_json::from_str::<Sides>(r#"{"renamed":7}"#).unwrap(),
        s
    );
    let unknown = brelk_json::from_str::<Sides>(r#"{"renamed":7,"other":1}"#).unwrap_err();
    assert!(
        unknown.to_string().contains("unknown field `other`"),
        "{unknown}"
    );

    let c = Cased {
        first_field: 1,
        second_field: 2,
    };
    assert_ser_tokens(
        &c,
        &[
            Token::Struct { name: "C", len: 2 },
            Token::Str("firstField"),
            Token::U8(1),
            Token::Str("secondField"),
            Token::U8(2),
            Token::StructEnd,
        ],
    );
    assert_de_tokens(
        &c,
        &[
            Token::Struct { name: "C", len: 2 },
            Token::Str("first-field"),
            Token::U8(1),
            Token::Str("second-field"),
            Token::U8(2),
            Token::StructEnd,
        ],
    );
}

// Values as `tt`, `expr` and `literal` fragments (the path of
// `skip_serializing_if` as an `expr` too).
macro_rules! values_with_path {
    ($tt:tt, $expr:expr, $lit:literal, $path:expr) => {
        #[derive(Serialize, Deserialize, PartialEq, Debug)]
        struct Values {
            #[brelk(rename = $tt)]
            a: u8,
            #[brelk(rename = $expr)]
            b: u8,
            #[brelk(rename = $lit, skip_serializing_if = $path)]
            c: Option<u8>,
        }
    };
}

values_with_path!("tt", "expr", "lit", "Option::is_none");

#[test]
fn value_fragments() {
    let v = Values {
        a: 1,
        b: 2,
        c: None,
    };
    assert_eq!(brelk_json::to_string(&v).unwrap(), r#"{"tt":1,"expr":2}"#);
    let text = r#"{"tt":1,"expr":2,"lit":3}"#;
    let w = Values { c: Some(3), ..v };
    assert_eq!(brelk_json::to_string(&w).unwrap(), text);
    assert_eq!(brelk_json::from_str::<Values>(text).unwrap(), w);
}

mod wrapped {
    //! `with` through a meta fragment, a whole `#[$m]` attribute, and
    //! fragments forwarded from one macro to another.
    use super::*;

    pub mod doubled {
        use brelk::{Deserialize, Deserializer, Serializer};
        pub fn serialize<S: Serializer>(n: &u8, s: S) -> Result<S::Ok, S::Error> {
            s.serialize_u16(u16::from(*n) * 2)
        }
        pub fn deserialize<'de, D: Deserializer<'de>>(d: D) -> Result<u8, D::Error> {
            Ok((u16::deserialize(d)? / 2) as u8)
        }
    }

    macro_rules! inner {
        ($whole:meta, $field:meta) => {
            #[derive(Serialize, Deserialize, PartialEq, Debug)]
            #[$whole]
            pub struct Forwarded {
                #[brelk($field)]
                pub n: u8,
            }
        };
    }

    macro_rules! outer {
        ($whole:meta, $field:meta) => {
            inner!($whole, $field);
        };
    }

    outer!(brelk(rename = "F", deny_unknown_fields), with = "doubled");
}

#[test]
fn whole_attribute_and_forwarded_fragments() {
    let f = wrapped::Forwarded { n: 21 };
    assert_tokens(
        &f,
        &[
            Token::Struct { name: "F", len: 1 },
            Token::Str("n"),
            Token::U16(42),
            Token::StructEnd,
        ],
    );
    let unknown = brelk_json::from_str::<wrapped::Forwarded>(r#"{"n":2,"x":0}"#).unwrap_err();
    assert!(
        unknown.to_string().contains("unknown field `x`"),
        "{unknown}"
    );
}

// `repr(packed)` given as a fragment: the fields are copied out rather than
// borrowed, or the generated code would not compile (a reference to a
// packed `u32` is an error).
macro_rules! packed {
    ($repr:meta) => {
        #[derive(Serialize)]
        #[repr(C, $repr)]
        struct Packed {
            a: u8,
            b: u32,
        }
    };
}

packed!(packed);

macro_rules! packed_whole {
    ($whole:meta) => {
        #[derive(Serialize)]
        #[$whole]
        struct PackedWhole {
            a: u8,
            b: u32,
        }
    };
}

packed_whole!(repr(C, packed));

#[test]
fn packed_through_fragments() {
    assert_eq!(
        brelk_json::to_string(&Packed { a: 1, b: 2 }).unwrap(),
        r#"{"a":1,"b":2}"#
    );
    assert_eq!(
        brelk_json::to_string(&PackedWhole { a: 3, b: 4 }).unwrap(),
        r#"{"a":3,"b":4}"#
    );
}
