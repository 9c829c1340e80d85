// A serializer that records every data-model call as a token.

use std::fmt;

use brelk::ser::{self, Serialize};

use crate::configure;
use crate::error::Error;
use crate::token::Token;

/// One recorded call. Strings and bytes are copied, because the serializer
/// only borrows them for the call; every other call fits in a `Token`.
#[derive(Clone, PartialEq)]
pub(crate) enum Recorded {
    Token(Token),
    Str(String),
    Bytes(Vec<u8>),
}

impl Recorded {
    /// Whether the expected token stands for this call. Any of the three
    /// string tokens matches a `serialize_str`, any of the three byte
    /// tokens a `serialize_bytes`.
    pub(crate) fn matches(&self, expected: &Token) -> bool {
        match (self, expected) {
            (Recorded::Token(actual), expected) => actual == expected,
            (Recorded::Str(actual), Token::Str(s) | Token::BorrowedStr(s) | Token::String(s)) => {
                actual == s
            }
            (
                Recorded::Bytes(actual),
                Token::Bytes(b) | Token::BorrowedBytes(b) | Token::ByteBuf(b),
            ) => actual == b,
            _ => false,
        }
    }
}

impl fmt::Debug for Recorded {
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        match self {
            Recorded::Token(token) => fmt::Debug::fmt(token, formatter),
            Recorded::Str(s) => write!(formatter, "Str({:?})", s),
            Recorded::Bytes(b) => write!(formatter, "Bytes({:?})", b),
        }
    }
}

/// Records the calls a value makes. `assert_ser_tokens` drives it; it is
/// public so that tests can inspect the calls of a value directly.
#[derive(Default)]
pub struct Serializer {
    recorded: Vec<Recorded>,
}

impl Serializer {
    /// A serializer with nothing recorded.
    pub fn new() -> Self {
        Serializer::default()
    }

    pub(crate) fn into_recorded(self) -> Vec<Recorded> {
        self.recorded
    }

    fn push(&mut self, token: Token) {
        self.recorded.push(Recorded::Token(token));
    }
}

type Result<T = ()> = std::result::Result<T, Error>;

impl ser::Serializer for &mut Serializer {
    type Ok = ();
    type Error = Error;

    type SerializeSeq = Self;
    type SerializeTuple = Self;
    type SerializeTupleStruct = Self;
    type SerializeTupleVariant = Self;
    type SerializeMap = Self;
    type SerializeStruct = Self;
    type SerializeStructVariant = Self;

    fn serialize_bool(self, v: bool) -> Result {
        self.push(Token::Bool(v));
        Ok(())
    }
    fn serialize_i8(self, v: i8) -> Result {
        self.push(Token::I8(v));
        Ok(())
    }
    fn serialize_i16(self, v: i16) -> Result {
        self.push(Token::I16(v));
        Ok(())
    }
    fn serialize_i32(self, v: i32) -> Result {
        self.push(Token::I32(v));
        Ok(())
    }
    fn serialize_i64(self, v: i64) -> Result {
        self.push(Token::I64(v));
        Ok(())
    }
    fn serialize_i128(self, v: i128) -> Result {
        self.push(Token::I128(v));
        Ok(())
    }
    fn serialize_u8(self, v: u8) -> Result {
        self.push(Token::U8(v));
        Ok(())
    }
    fn serialize_u16(self, v: u16) -> Result {
        self.push(Token::U16(v));
        Ok(())
    }
    fn serialize_u32(self, v: u32) -> Result {
        self.push(Token::U32(v));
        Ok(())
    }
    fn serialize_u64(self, v: u64) -> Result {
        self.push(Token::U64(v));
        Ok(())
    }
    fn serialize_u128(self, v: u128) -> Result {
        self.push(Token::U128(v));
        Ok(())
    }
    fn serialize_f32(self, v: f32) -> Result {
        self.push(Token::F32(v));
        Ok(())
    }
    fn serialize_f64(self, v: f64) -> Result {
        self.push(Token::F64(v));
        Ok(())
    }
    fn serialize_char(self, v: char) -> Result {
        self.push(Token::Char(v));
        Ok(())
    }
    fn serialize_str(self, v: &str) -> Result {
        self.recorded.push(Recorded::Str(v.to_owned()));
        Ok(())
    }
    fn serialize_bytes(self, v: &[u8]) -> Result {
        self.recorded.push(Recorded::Bytes(v.to_owned()));
        Ok(())
    }
    fn serialize_none(self) -> Result {
        self.push(Token::None);
        Ok(())
    }
    fn serialize_some<T: ?Sized + Serialize>(self, value: &T) -> Result {
        self.push(Token::Some);
        value.serialize(self)
    }
    fn serialize_unit(self) -> Result {
        self.push(Token::Unit);
        Ok(())
    }
    fn serialize_unit_struct(self, name: &'static str) -> Result {
        self.push(Token::UnitStruct { name });
        Ok(())
    }
    fn serialize_unit_variant(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
    ) -> Result {
        self.push(Token::UnitVariant {
            name,
            variant_index,
            variant,
        });
        Ok(())
    }
    fn serialize_newtype_struct<T: ?Sized + Serialize>(
        self,
        name: &'static str,
        value: &T,
    ) -> Result {
        self.push(Token::NewtypeStruct { name });
        value.serialize(self)
    }
    fn serialize_newtype_variant<T: ?Sized + Serialize>(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        value: &T,
    ) -> Result {
        self.push(Token::NewtypeVariant {
            name,
            variant_index,
            variant,
        });
        value.serialize(self)
    }
    fn serialize_seq(self, len: Option<usize>) -> Result<Self> {
        self.push(Token::Seq { len });
        Ok(self)
    }
    fn serialize_tuple(self, len: usize) -> Result<Self> {
        self.push(Token::Tuple { len });
        Ok(self)
    }
    fn serialize_tuple_struct(self, name: &'static str, len: usize) -> Result<Self> {
        self.push(Token::TupleStruct { name, len });
        Ok(self)
    }
    fn serialize_tuple_variant(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<Self> {
        self.push(Token::TupleVariant {
            name,
            variant_index,
            variant,
            len,
        });
        Ok(self)
    }
    fn serialize_map(self, len: Option<usize>) -> Result<Self> {
        self.push(Token::Map { len });
        Ok(self)
    }
    fn serialize_struct(self, name: &'static str, len: usize) -> Result<Self> {
        self.push(Token::Struct { name, len });
        Ok(self)
    }
    fn serialize_struct_variant(
        self,
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<Self> {
        self.push(Token::StructVariant {
            name,
            variant_index,
            variant,
            len,
        });
        Ok(self)
    }

    fn is_human_readable(&self) -> bool {
        configure::is_human_readable()
    }
}

impl ser::SerializeSeq for &mut Serializer {
    type Ok = ();
    type Error = Error;

    fn serialize_element<T: ?Sized + Serialize>(&mut self, value: &T) -> Result {
        value.serialize(&mut **self)
    }

    fn end(self) -> Result {
        self.push(Token::SeqEnd);
        Ok(())
    }
}

impl ser::SerializeTuple for &mut Serializer {
    type Ok = ();
    type Error = Error;

    fn serialize_element<T: ?Sized + Serialize>(&mut self, value: &T) -> Result {
        value.serialize(&mut **self)
    }

    fn end(self) -> Result {
        self.push(Token::TupleEnd);
        Ok(())
    }
}

impl ser::SerializeTupleStruct for &mut Serializer {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(&mut self, value: &T) -> Result {
        value.serialize(&mut **self)
    }

    fn end(self) -> Result {
        self.push(Token::TupleStructEnd);
        Ok(())
    }
}

impl ser::SerializeTupleVariant for &mut Serializer {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(&mut self, value: &T) -> Result {
        value.serialize(&mut **self)
    }

    fn end(self) -> Result {
        self.push(Token::TupleVariantEnd);
        Ok(())
    }
}

impl ser::SerializeMap for &mut Serializer {
    type Ok = ();
    type Error = Error;

    fn serialize_key<T: ?Sized + Serialize>(&mut self, key: &T) -> Result {
        key.serialize(&mut **self)
    }

    fn serialize_value<T: ?Sized + Serialize>(&mut self, value: &T) -> Result {
        value.serialize(&mut **self)
    }

    fn end(self) -> Result {
        self.push(Token::MapEnd);
        Ok(())
    }
}

impl ser::SerializeStruct for &mut Serializer {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(&mut self, key: &'static str, value: &T) -> Result {
        self.recorded.push(Recorded::Str(key.to_owned()));
        value.serialize(&mut **self)
    }

    fn skip_field(&mut self, key: &'static str) -> Result {
        self.push(Token::SkipField(key));
        Ok(())
    }

    fn end(self) -> Result {
        self.push(Token::StructEnd);
        Ok(())
    }
}

impl ser::SerializeStructVariant for &mut Serializer {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(&mut self, key: &'static str, value: &T) -> Result {
        self.recorded.push(Recorded::Str(key.to_owned()));
        value.serialize(&mut **self)
    }

    fn skip_field(&mut self, key: &'static str) -> Result {
        self.push(Token::SkipField(key));
        Ok(())
    }

    fn end(self) -> Result {
        self.push(Token::StructVariantEnd);
        Ok(())
    }
}
