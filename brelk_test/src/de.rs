// A deserializer that plays a token list to visitors.

use brelk::de::value::BorrowedStrDeserializer;
use brelk::de::{
    self, DeserializeSeed, EnumAccess, MapAccess, SeqAccess, Unexpected, VariantAccess, Visitor,
};
use brelk::forward_to_deserialize_any;

use crate::configure;
use crate::error::Error;
use crate::token::Token;

type Result<T> = std::result::Result<T, Error>;

/// Plays a token list as input. `assert_de_tokens` drives it; it is public
/// so that tests can feed tokens to a `Deserialize` impl directly.
pub struct Deserializer<'de> {
    tokens: &'de [Token],
    pos: usize,
}

impl<'de> Deserializer<'de> {
    /// A deserializer reading `tokens` from the start.
    pub fn new(tokens: &'de [Token]) -> Self {
        Deserializer { tokens, pos: 0 }
    }

    /// The tokens not read yet.
    pub fn remaining(&self) -> &'de [Token] {
        &self.tokens[self.pos..]
    }

    /// How many tokens have been read.
    pub fn position(&self) -> usize {
        self.pos
    }

    fn peek(&self) -> Result<Token> {
        match self.tokens.get(self.pos) {
            Some(token) => Ok(*token),
            None => Err(Error::new("ran out of tokens")),
        }
    }

    fn next(&mut self) -> Result<Token> {
        let token = self.peek()?;
        self.pos += 1;
        Ok(token)
    }

    fn expect(&mut self, expected: Token) -> Result<()> {
        let token = self.next()?;
        if token == expected {
            Ok(())
        } else {
            Err(Error::new(format_args!(
                "expected token {:?}, found {:?}",
                expected, token
            )))
        }
    }

    fn visit_seq<V>(&mut self, len: Option<usize>, end: Token, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        let value = visitor.visit_seq(Compound { de: self, len, end })?;
        self.expect(end)?;
        Ok(value)
    }

    fn visit_map<V>(&mut self, len: Option<usize>, end: Token, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        let value = visitor.visit_map(Compound { de: self, len, end })?;
        self.expect(end)?;
        Ok(value)
    }
}

impl<'de> de::Deserializer<'de> for &mut Deserializer<'de> {
    type Error = Error;

    fn deserialize_any<V>(self, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        let token = self.next()?;
        match token {
            Token::Bool(v) => visitor.visit_bool(v),
            Token::I8(v) => visitor.visit_i8(v),
            Token::I16(v) => visitor.visit_i16(v),
            Token::I32(v) => visitor.visit_i32(v),
            Token::I64(v) => visitor.visit_i64(v),
            Token::I128(v) => visitor.visit_i128(v),
            Token::U8(v) => visitor.visit_u8(v),
            Token::U16(v) => visitor.visit_u16(v),
            Token::U32(v) => visitor.visit_u32(v),
            Token::U64(v) => visitor.visit_u64(v),
            Token::U128(v) => visitor.visit_u128(v),
            Token::F32(v) => visitor.visit_f32(v),
            Token::F64(v) => visitor.visit_f64(v),
            Token::Char(v) => visitor.visit_char(v),
            Token::Str(v) => visitor.visit_str(v),
            Token::BorrowedStr(v) => visitor.visit_borrowed_str(v),
            Token::String(v) => visitor.visit_string(v.to_owned()),
            Token::Bytes(v) => visitor.visit_bytes(v),
            Token::BorrowedBytes(v) => visitor.visit_borrowed_bytes(v),
            Token::ByteBuf(v) => visitor.visit_byte_buf(v.to_vec()),
            Token::None => visitor.visit_none(),
            Token::Some => visitor.visit_some(self),
            Token::Unit | Token::UnitStruct { .. } => visitor.visit_unit(),
            Token::NewtypeStruct { .. } => visitor.visit_newtype_struct(self),
            Token::Seq { len } => self.visit_seq(len, Token::SeqEnd, visitor),
            Token::Tuple { len } => self.visit_seq(Some(len), Token::TupleEnd, visitor),
            Token::TupleStruct { len, .. } => {
                self.visit_seq(Some(len), Token::TupleStructEnd, visitor)
            }
            Token::Map { len } => self.visit_map(len, Token::MapEnd, visitor),
            Token::Struct { len, .. } => self.visit_map(Some(len), Token::StructEnd, visitor),
            Token::UnitVariant { variant, .. }
            | Token::NewtypeVariant { variant, .. }
            | Token::TupleVariant { variant, .. }
            | Token::StructVariant { variant, .. } => visitor.visit_enum(VariantForm {
                de: self,
                token,
                variant,
            }),
            Token::Enum { .. } => visitor.visit_enum(EnumForm { de: self }),
            Token::SeqEnd
            | Token::TupleEnd
            | Token::TupleStructEnd
            | Token::TupleVariantEnd
            | Token::MapEnd
            | Token::StructEnd
            | Token::StructVariantEnd
            | Token::SkipField(_) => Err(Error::new(format_args!("unexpected token {:?}", token))),
        }
    }

    fn deserialize_option<V>(self, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        match self.peek()? {
            Token::None => {
                self.pos += 1;
                visitor.visit_none()
            }
            Token::Some => {
                self.pos += 1;
                visitor.visit_some(self)
            }
            Token::Unit => {
                self.pos += 1;
                visitor.visit_unit()
            }
            _ => self.deserialize_any(visitor),
        }
    }

    fn deserialize_unit_struct<V>(self, _name: &'static str, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        match self.peek()? {
            Token::Unit | Token::UnitStruct { .. } => {
                self.pos += 1;
                visitor.visit_unit()
            }
            _ => self.deserialize_any(visitor),
        }
    }

    fn deserialize_newtype_struct<V>(self, _name: &'static str, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        match self.peek()? {
            Token::NewtypeStruct { .. } => {
                self.pos += 1;
                visitor.visit_newtype_struct(self)
            }
            _ => self.deserialize_any(visitor),
        }
    }

    fn is_human_readable(&self) -> bool {
        configure::is_human_readable()
    }

    // Every other hint reads whatever comes next: a struct hint on a `Seq`
    // token reads a sequence, an enum hint on a `Str` token visits a
    // string, and the visitor decides whether it accepts that.
    forward_to_deserialize_any! {
        bool i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 f32 f64 char str string
        bytes byte_buf unit seq tuple tuple_struct map struct enum identifier
        ignored_any
    }
}

// The elements of a sequence or the entries of a map, up to `end`.
struct Compound<'a, 'de: 'a> {
    de: &'a mut Deserializer<'de>,
    len: Option<usize>,
    end: Token,
}

impl<'a, 'de> Compound<'a, 'de> {
    fn at_end(&mut self) -> Result<bool> {
        if self.de.peek()? == self.end {
            Ok(true)
        } else {
            self.len = self.len.map(|len| len.saturating_sub(1));
            Ok(false)
        }
    }
}

impl<'a, 'de> SeqAccess<'de> for Compound<'a, 'de> {
    type Error = Error;

    fn next_element_seed<T>(&mut self, seed: T) -> Result<Option<T::Value>>
    where
        T: DeserializeSeed<'de>,
    {
        if self.at_end()? {
            return Ok(None);
        }
        seed.deserialize(&mut *self.de).map(Some)
    }

    fn size_hint(&self) -> Option<usize> {
        self.len
    }
}

impl<'a, 'de> MapAccess<'de> for Compound<'a, 'de> {
    type Error = Error;

    fn next_key_seed<K>(&mut self, seed: K) -> Result<Option<K::Value>>
    where
        K: DeserializeSeed<'de>,
    {
        if self.at_end()? {
            return Ok(None);
        }
        seed.deserialize(&mut *self.de).map(Some)
    }

    fn next_value_seed<V>(&mut self, seed: V) -> Result<V::Value>
    where
        V: DeserializeSeed<'de>,
    {
        seed.deserialize(&mut *self.de)
    }

    fn size_hint(&self) -> Option<usize> {
        self.len
    }
}

// An enum given by one of the `*Variant` tokens: the token names the
// variant and says its shape.
struct VariantForm<'a, 'de: 'a> {
    de: &'a mut Deserializer<'de>,
    token: Token,
    variant: &'static str,
}

fn shape_of(token: Token) -> Unexpected<'static> {
    match token {
        Token::UnitVariant { .. } => Unexpected::UnitVariant,
        Token::NewtypeVariant { .. } => Unexpected::NewtypeVariant,
        Token::TupleVariant { .. } => Unexpected::TupleVariant,
        _ => Unexpected::StructVariant,
    }
}

impl<'a, 'de> EnumAccess<'de> for VariantForm<'a, 'de> {
    type Error = Error;
    type Variant = Self;

    fn variant_seed<V>(self, seed: V) -> Result<(V::Value, Self)>
    where
        V: DeserializeSeed<'de>,
    {
        let name = BorrowedStrDeserializer::<'de, Error>::new(self.variant);
        let value = seed.deserialize(name)?;
        Ok((value, self))
    }
}

impl<'a, 'de> VariantAccess<'de> for VariantForm<'a, 'de> {
    type Error = Error;

    fn unit_variant(self) -> Result<()> {
        match self.token {
            Token::UnitVariant { .. } => Ok(()),
            other => Err(de::Error::invalid_type(shape_of(other), &"unit variant")),
        }
    }

    fn newtype_variant_seed<T>(self, seed: T) -> Result<T::Value>
    where
        T: DeserializeSeed<'de>,
    {
        match self.token {
            Token::NewtypeVariant { .. } => seed.deserialize(&mut *self.de),
            other => Err(de::Error::invalid_type(shape_of(other), &"newtype variant")),
        }
    }

    fn tuple_variant<V>(self, _len: usize, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        match self.token {
            Token::TupleVariant { len, .. } => {
                self.de
                    .visit_seq(Some(len), Token::TupleVariantEnd, visitor)
            }
            other => Err(de::Error::invalid_type(shape_of(other), &"tuple variant")),
        }
    }

    fn struct_variant<V>(self, _fields: &'static [&'static str], visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        match self.token {
            Token::StructVariant { len, .. } => {
                self.de
                    .visit_map(Some(len), Token::StructVariantEnd, visitor)
            }
            other => Err(de::Error::invalid_type(shape_of(other), &"struct variant")),
        }
    }
}

// An enum given by `Token::Enum`: the variant identifier and the content are
// the following tokens.
struct EnumForm<'a, 'de: 'a> {
    de: &'a mut Deserializer<'de>,
}

impl<'a, 'de> EnumAccess<'de> for EnumForm<'a, 'de> {
    type Error = Error;
    type Variant = Self;

    fn variant_seed<V>(self, seed: V) -> Result<(V::Value, Self)>
    where
        V: DeserializeSeed<'de>,
    {
        let value = seed.deserialize(&mut *self.de)?;
        Ok((value, self))
    }
}

impl<'a, 'de> VariantAccess<'de> for EnumForm<'a, 'de> {
    type Error = Error;

    fn unit_variant(self) -> Result<()> {
        self.de.expect(Token::Unit)
    }

    fn newtype_variant_seed<T>(self, seed: T) -> Result<T::Value>
    where
        T: DeserializeSeed<'de>,
    {
        seed.deserialize(&mut *self.de)
    }

    fn tuple_variant<V>(self, _len: usize, visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        de::Deserializer::deserialize_any(&mut *self.de, visitor)
    }

    fn struct_variant<V>(self, _fields: &'static [&'static str], visitor: V) -> Result<V::Value>
    where
        V: Visitor<'de>,
    {
        de::Deserializer::deserialize_any(&mut *self.de, visitor)
    }
}
