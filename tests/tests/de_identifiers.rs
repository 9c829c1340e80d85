//! `derive(Deserialize)` on enums marked `field_identifier` or
//! `variant_identifier`: names, aliases and renames from strings, bytes and
//! borrowed input, integer positions, the `other` and newtype catch-alls,
//! and the exact errors for unknown names and indices.

// Generated code must compile without any warning.
#![deny(warnings)]

use brelk::Deserialize;
use brelk_test::{assert_de_tokens, assert_de_tokens_error, Token};

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(field_identifier, rename_all = "snake_case")]
enum Key {
    UserId,
    #[brelk(alias = "nick", alias = "handle")]
    Name,
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(variant_identifier)]
enum Tag {
    A,
    #[brelk(rename = "bee")]
    B,
    C,
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(field_identifier)]
#[allow(non_camel_case_types)]
enum WithOther {
    a,
    b,
    #[brelk(other)]
    Other,
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(field_identifier, expecting = "a config key")]
#[allow(non_camel_case_types)]
enum OwnedCatch {
    known,
    Unknown(String),
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(field_identifier)]
#[allow(non_camel_case_types)]
enum BorrowCatch<'a> {
    known,
    #[brelk(borrow)]
    Unknown(&'a str),
}

#[derive(Deserialize, Debug, PartialEq)]
#[brelk(variant_identifier)]
enum NoVariants {}

const KEY_NAMES: &str = "expected one of `user_id`, `handle`, `name`, `nick`";

#[test]
fn field_identifier_from_every_input_form() {
    for token in [
        Token::Str("user_id"),
        Token::BorrowedStr("user_id"),
        Token::String("user_id"),
        Token::Bytes(b"user_id"),
        Token::BorrowedBytes(b"user_id"),
        Token::ByteBuf(b"user_id"),
        Token::U64(0),
    ] {
        assert_de_tokens(&Key::UserId, &[token]);
    }
}

#[test]
fn aliases_and_the_renamed_name_are_accepted() {
    for token in [
        Token::Str("name"),
        Token::Str("nick"),
        Token::Str("handle"),
        Token::Bytes(b"nick"),
        Token::U64(1),
    ] {
        assert_de_tokens(&Key::Name, &[token]);
    }
}

#[test]
fn unknown_field_names_and_indices() {
    // The Rust name is not accepted once `rename_all` changed it.
    assert_de_tokens_error::<Key>(
        &[Token::Str("UserId")],
        &format!("unknown field `UserId`, {KEY_NAMES}"),
    );
    // Unknown bytes are named lossily in the error.
    assert_de_tokens_error::<Key>(
        &[Token::Bytes(b"x\xffy")],
        &format!("unknown field `x\u{fffd}y`, {KEY_NAMES}"),
    );
    assert_de_tokens_error::<Key>(
        &[Token::U64(2)],
        "invalid value: integer `2`, expected field index 0 <= i < 2",
    );
    assert_de_tokens_error::<Key>(
        &[Token::Bool(true)],
        "invalid type: boolean `true`, expected field identifier",
    );
}

#[test]
fn variant_identifier_names_and_errors() {
    assert_de_tokens(&Tag::A, &[Token::BorrowedStr("A")]);
    assert_de_tokens(&Tag::B, &[Token::Str("bee")]);
    assert_de_tokens(&Tag::B, &[Token::ByteBuf(b"bee")]);
    assert_de_tokens(&Tag::C, &[Token::U64(2)]);
    assert_de_tokens_error::<Tag>(
        &[Token::Str("B")],
        "unknown variant `B`, expected one of `A`, `bee`, `C`",
    );
    assert_de_tokens_error::<Tag>(
        &[Token::U64(3)],
        "invalid value: integer `3`, expected variant index 0 <= i < 3",
    );
    assert_de_tokens_error::<Tag>(
        &[Token::Bool(false)],
        "invalid type: boolean `false`, expected variant identifier",
    );
}

#[test]
fn other_variant_catches_unknown_names_bytes_and_indices() {
    assert_de_tokens(&WithOther::b, &[Token::Str("b")]);
    assert_de_tokens(&WithOther::b, &[Token::U64(1)]);
    assert_de_tokens(&WithOther::Other, &[Token::Str("zzz")]);
    assert_de_tokens(&WithOther::Other, &[Token::BorrowedStr("zzz")]);
    assert_de_tokens(&WithOther::Other, &[Token::Bytes(b"\xff")]);
    assert_de_tokens(&WithOther::Other, &[Token::U64(99)]);
}

#[test]
fn newtype_catch_all_reads_the_unknown_name() {
    assert_de_tokens(&OwnedCatch::known, &[Token::Str("known")]);
    assert_de_tokens(&OwnedCatch::Unknown("zz".to_owned()), &[Token::Str("zz")]);
    assert_de_tokens(
        &OwnedCatch::Unknown("zz".to_owned()),
        &[Token::BorrowedStr("zz")],
    );
    assert_de_tokens(
        &OwnedCatch::Unknown("zz".to_owned()),
        &[Token::ByteBuf(b"zz")],
    );
    // The custom description replaces "field identifier".
    assert_de_tokens_error::<OwnedCatch>(
        &[Token::Bool(true)],
        "invalid type: boolean `true`, expected a config key",
    );
}

#[test]
fn borrowed_catch_all_keeps_borrowed_names_borrowed() {
    assert_de_tokens(&BorrowCatch::known, &[Token::BorrowedStr("known")]);
    assert_de_tokens(&BorrowCatch::Unknown("zz"), &[Token::BorrowedStr("zz")]);
    // A transient name cannot be borrowed.
    assert_de_tokens_error::<BorrowCatch>(
        &[Token::Str("zz")],
        "invalid type: string \"zz\", expected a borrowed string",
    );
}

#[test]
fn enum_without_variants_rejects_everything() {
    assert_de_tokens_error::<NoVariants>(
        &[Token::Str("a")],
        "unknown variant `a`, there are no variants",
    );
    assert_de_tokens_error::<NoVariants>(
        &[Token::U64(0)],
        "invalid value: integer `0`, expected variant index 0 <= i < 0",
    );
}
