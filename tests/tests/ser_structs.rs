//! `derive(Serialize)` on structs of every shape, checked call by call.

// Generated code must compile without any warning.
#![deny(warnings)]

use brelk::Serialize;
use brelk_test::{assert_ser_tokens, Token};

#[derive(Serialize)]
struct Unit;

#[derive(Serialize)]
struct Newtype(u8);

#[derive(Serialize)]
struct Tuple(u8, &'static str);

#[derive(Serialize)]
struct EmptyTuple();

#[derive(Serialize)]
struct EmptyBraces {}

#[derive(Serialize)]
struct Point {
    x: i32,
    y: i32,
}

#[test]
fn every_shape() {
    assert_ser_tokens(&Unit, &[Token::UnitStruct { name: "Unit" }]);
    assert_ser_tokens(
        &Newtype(7),
        &[Token::NewtypeStruct { name: "Newtype" }, Token::U8(7)],
    );
    assert_ser_tokens(
        &Tuple(1, "a"),
        &[
            Token::TupleStruct {
                name: "Tuple",
                len: 2,
            },
            Token::U8(1),
            Token::Str("a"),
            Token::TupleStructEnd,
        ],
    );
    assert_ser_tokens(
        &EmptyTuple(),
        &[
            Token::TupleStruct {
                name: "EmptyTuple",
                len: 0,
            },
            Token::TupleStructEnd,
        ],
    );
    assert_ser_tokens(
        &EmptyBraces {},
        &[
            Token::Struct {
                name: "EmptyBraces",
                len: 0,
            },
            Token::StructEnd,
        ],
    );
    assert_ser_tokens(
        &Point { x: 1, y: -2 },
        &[
            Token::Struct {
                name: "Point",
                len: 2,
            },
            Token::Str("x"),
            Token::I32(1),
            Token::Str("y"),
            Token::I32(-2),
            Token::StructEnd,
        ],
    );
}
