//! Reading: the tree of the reader handed to `Deserialize` types.

use std::borrow::Cow;
use std::vec;

use brelk::de::{self, DeserializeSeed, Deserializer, IntoDeserializer, Visitor};
use brelk::Deserialize;

use crate::datetime::{self, Datetime};
use crate::error::{Error, Result};
use crate::parse::{self, Item, Node, Tree};
use crate::value::{Table, Value};

/// Reads a `T` from TOML text.
///
/// Strings without escapes (and literal strings) are handed to the visitor
/// borrowed from `s`, so `&str` fields work for them.
///
/// ```
/// use brelk::Deserialize;
///
/// #[derive(Deserialize)]
/// struct Package<'a> { name: &'a str, version: String, features: Option<Vec<String>> }
///
/// let p: Package = brelk_toml::from_str("name = \"brelk\"\nversion = '1.0'\n").unwrap();
/// assert_eq!((p.name, p.version.as_str(), p.features), ("brelk", "1.0", None));
/// ```
pub fn from_str<'de, T: Deserialize<'de>>(s: &'de str) -> Result<T> {
    let root = parse::parse(s)?;
    T::deserialize(NodeDeserializer::new(root_node(root), s))
}

/// Reads a `T` from TOML bytes, which must be UTF-8.
pub fn from_slice<'de, T: Deserialize<'de>>(bytes: &'de [u8]) -> Result<T> {
    from_str(parse::utf8(bytes)?)
}

fn root_node(root: Tree<'_>) -> Node<'_> {
    Node {
        item: Item::Table(root, parse::Kind::Header),
        pos: 0,
        key_pos: 0,
    }
}

/// Reads a document straight into a [`Table`], without going through the
/// data model (what `str::parse::<Table>` and `str::parse::<Value>` do).
pub(crate) fn parse_table(s: &str) -> Result<Table> {
    Ok(table_value(parse::parse(s)?))
}

fn table_value(tree: Tree<'_>) -> Table {
    let entries = tree
        .into_entries()
        .into_iter()
        .map(|(k, node)| (k.into_owned(), node_value(node.item)))
        .collect();
    Table::from_distinct(entries)
}

fn node_value(item: Item<'_>) -> Value {
    match item {
        Item::String(s) => Value::String(s.into_owned()),
        Item::Integer(i) => Value::Integer(i),
        Item::Float(f) => Value::Float(f),
        Item::Boolean(b) => Value::Boolean(b),
        Item::Datetime(d) => Value::Datetime(d),
        Item::Array(a) | Item::Tables(a) => {
            Value::Array(a.into_iter().map(|n| node_value(n.item)).collect())
        }
        Item::Table(t, _) => Value::Table(table_value(t)),
    }
}

/// One value of the tree as a `Deserializer`; `src` is the text it was read
/// from (empty for a [`Value`]), for the positions of errors.
pub(crate) struct NodeDeserializer<'de> {
    node: Node<'de>,
    src: &'de str,
}

impl<'de> NodeDeserializer<'de> {
    pub(crate) fn new(node: Node<'de>, src: &'de str) -> Self {
        NodeDeserializer { node, src }
    }

    fn unexpected(&self) -> de::Unexpected<'_> {
        match &self.node.item {
            Item::String(s) => de::Unexpected::Str(s),
            Item::Integer(i) => de::Unexpected::Signed(*i),
            Item::Float(f) => de::Unexpected::Float(*f),
            Item::Boolean(b) => de::Unexpected::Bool(*b),
            Item::Datetime(_) => de::Unexpected::Other("datetime"),
            Item::Array(_) | Item::Tables(_) => de::Unexpected::Seq,
            Item::Table(..) => de::Unexpected::Map,
        }
    }
}

fn visit_array<'de, V: Visitor<'de>>(
    items: Vec<Node<'de>>,
    src: &'de str,
    visitor: V,
) -> Result<V::Value> {
    let len = items.len();
    let mut seq = ArrayAccess {
        iter: items.into_iter(),
        src,
    };
    let value = visitor.visit_seq(&mut seq)?;
    if seq.iter.len() == 0 {
        Ok(value)
    } else {
        Err(de::Error::invalid_length(
            len,
            &"fewer elements in the array",
        ))
    }
}

impl<'de> Deserializer<'de> for NodeDeserializer<'de> {
    type Error = Error;

    fn deserialize_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let (pos, src) = (self.node.pos as usize, self.src);
        let result = match self.node.item {
            Item::String(Cow::Borrowed(s)) => visitor.visit_borrowed_str(s),
            Item::String(Cow::Owned(s)) => visitor.visit_string(s),
            Item::Integer(i) => visitor.visit_i64(i),
            Item::Float(f) => visitor.visit_f64(f),
            Item::Boolean(b) => visitor.visit_bool(b),
            Item::Datetime(d) => visitor.visit_map(DatetimeAccess {
                text: Some(datetime_text(src, pos, &d)),
            }),
            Item::Array(a) | Item::Tables(a) => visit_array(a, src, visitor),
            Item::Table(t, _) => visitor.visit_map(TableAccess {
                iter: t.into_entries().into_iter(),
                value: None,
                src,
            }),
        };
        result.map_err(|e| e.at(src, pos))
    }

    fn deserialize_option<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        // A value that is there is `Some`; `None` is an absent key.
        visitor.visit_some(self)
    }

    fn deserialize_newtype_struct<V: Visitor<'de>>(
        self,
        name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        let (pos, src) = (self.node.pos as usize, self.src);
        if let (datetime::NAME, Item::Datetime(d)) = (name, &self.node.item) {
            let text = datetime_text(src, pos, d);
            return visitor
                .visit_newtype_struct(KeyDeserializer { key: text })
                .map_err(|e| e.at(src, pos));
        }
        visitor
            .visit_newtype_struct(self)
            .map_err(|e| e.at(src, pos))
    }

    fn deserialize_str<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_string(visitor)
    }

    fn deserialize_string<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        // A datetime read as a string is its text.
        if let Item::Datetime(d) = &self.node.item {
            let (pos, src) = (self.node.pos as usize, self.src);
            return visitor
                .visit_string(d.to_string())
                .map_err(|e: Error| e.at(src, pos));
        }
        self.deserialize_any(visitor)
    }

    fn deserialize_enum<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _variants: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        let (pos, src) = (self.node.pos as usize, self.src);
        let result = match self.node.item {
            Item::String(s) => visitor.visit_enum(EnumAccess {
                variant: s,
                variant_pos: pos,
                content: None,
                src,
            }),
            Item::Table(t, _) if t.len() == 1 => {
                let (variant, content) = t.into_entries().pop().expect("one entry");
                visitor.visit_enum(EnumAccess {
                    variant_pos: content.key_pos as usize,
                    variant,
                    content: Some(content),
                    src,
                })
            }
            _ => Err(de::Error::invalid_type(
                self.unexpected(),
                &"a string (unit variant) or a table with one key",
            )),
        };
        result.map_err(|e| e.at(src, pos))
    }

    fn deserialize_unit<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        // Unit is written as the empty table.
        match &self.node.item {
            Item::Table(t, _) if t.len() == 0 => {
                let (pos, src) = (self.node.pos as usize, self.src);
                visitor.visit_unit().map_err(|e: Error| e.at(src, pos))
            }
            _ => self.deserialize_any(visitor),
        }
    }

    fn deserialize_unit_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        self.deserialize_unit(visitor)
    }

    fn deserialize_ignored_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        drop(self);
        visitor.visit_unit()
    }

    fn is_human_readable(&self) -> bool {
        true
    }

    brelk::forward_to_deserialize_any! {
        bool i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 f32 f64 char bytes byte_buf
        seq tuple tuple_struct map struct identifier
    }
}

impl<'de> IntoDeserializer<'de, Error> for NodeDeserializer<'de> {
    type Deserializer = Self;

    fn into_deserializer(self) -> Self {
        self
    }
}

struct ArrayAccess<'de> {
    iter: vec::IntoIter<Node<'de>>,
    src: &'de str,
}

impl<'de> de::SeqAccess<'de> for ArrayAccess<'de> {
    type Error = Error;

    fn next_element_seed<T: DeserializeSeed<'de>>(&mut self, seed: T) -> Result<Option<T::Value>> {
        match self.iter.next() {
            Some(node) => seed
                .deserialize(NodeDeserializer::new(node, self.src))
                .map(Some),
            None => Ok(None),
        }
    }

    fn size_hint(&self) -> Option<usize> {
        Some(self.iter.len())
    }
}

struct TableAccess<'de> {
    iter: vec::IntoIter<(Cow<'de, str>, Node<'de>)>,
    value: Option<Node<'de>>,
    src: &'de str,
}

impl<'de> de::MapAccess<'de> for TableAccess<'de> {
    type Error = Error;

    fn next_key_seed<K: DeserializeSeed<'de>>(&mut self, seed: K) -> Result<Option<K::Value>> {
        match self.iter.next() {
            Some((key, node)) => {
                let pos = node.key_pos as usize;
                self.value = Some(node);
                seed.deserialize(KeyDeserializer { key })
                    .map(Some)
                    .map_err(|e| e.at(self.src, pos))
            }
            None => Ok(None),
        }
    }

    fn next_value_seed<V: DeserializeSeed<'de>>(&mut self, seed: V) -> Result<V::Value> {
        match self.value.take() {
            Some(node) => seed.deserialize(NodeDeserializer::new(node, self.src)),
            None => Err(de::Error::custom("next_value called before next_key")),
        }
    }

    fn size_hint(&self) -> Option<usize> {
        Some(self.iter.len())
    }
}

/// The text of the datetime `d` at byte `pos` of `src`: borrowed from the
/// text when there is one, else written out.
fn datetime_text<'de>(src: &'de str, pos: usize, d: &Datetime) -> Cow<'de, str> {
    match datetime::parse(src.as_bytes(), pos) {
        Ok((_, end)) if !src.is_empty() => Cow::Borrowed(&src[pos..end]),
        _ => Cow::Owned(d.to_string()),
    }
}

/// A datetime as the one-entry map that `deserialize_any` visitors see:
/// the private key, the text as value.
struct DatetimeAccess<'de> {
    text: Option<Cow<'de, str>>,
}

impl<'de> de::MapAccess<'de> for DatetimeAccess<'de> {
    type Error = Error;

    fn next_key_seed<K: DeserializeSeed<'de>>(&mut self, seed: K) -> Result<Option<K::Value>> {
        if self.text.is_none() {
            return Ok(None);
        }
        seed.deserialize(KeyDeserializer {
            key: Cow::Borrowed(datetime::FIELD),
        })
        .map(Some)
    }

    fn next_value_seed<V: DeserializeSeed<'de>>(&mut self, seed: V) -> Result<V::Value> {
        match self.text.take() {
            Some(text) => seed.deserialize(KeyDeserializer { key: text }),
            None => Err(de::Error::custom("next_value called before next_key")),
        }
    }
}

/// A table key. Besides strings it reads as integers and booleans (map
/// keys of those types) and as unit variants.
struct KeyDeserializer<'de> {
    key: Cow<'de, str>,
}

macro_rules! parse_key {
    ($($method:ident => $visit:ident: $ty:ty,)*) => {$(
        fn $method<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
            match self.key.parse::<$ty>() {
                Ok(v) => visitor.$visit(v),
                Err(_) => self.deserialize_any(visitor),
            }
        }
    )*};
}

impl<'de> Deserializer<'de> for KeyDeserializer<'de> {
    type Error = Error;

    fn deserialize_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.key {
            Cow::Borrowed(s) => visitor.visit_borrowed_str(s),
            Cow::Owned(s) => visitor.visit_string(s),
        }
    }

    parse_key! {
        deserialize_bool => visit_bool: bool,
        deserialize_i8 => visit_i8: i8,
        deserialize_i16 => visit_i16: i16,
        deserialize_i32 => visit_i32: i32,
        deserialize_i64 => visit_i64: i64,
        deserialize_i128 => visit_i128: i128,
        deserialize_u8 => visit_u8: u8,
        deserialize_u16 => visit_u16: u16,
        deserialize_u32 => visit_u32: u32,
        deserialize_u64 => visit_u64: u64,
        deserialize_u128 => visit_u128: u128,
    }

    fn deserialize_option<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        visitor.visit_some(self)
    }

    fn deserialize_newtype_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        visitor.visit_newtype_struct(self)
    }

    fn deserialize_enum<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _variants: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        visitor.visit_enum(EnumAccess {
            variant: self.key,
            variant_pos: 0,
            content: None,
            src: "",
        })
    }

    brelk::forward_to_deserialize_any! {
        f32 f64 char str string bytes byte_buf unit unit_struct seq tuple
        tuple_struct map struct identifier ignored_any
    }
}

/// An enum: a string (unit variant) or a one-key table (the key names the
/// variant, the value is its content).
struct EnumAccess<'de> {
    variant: Cow<'de, str>,
    variant_pos: usize,
    content: Option<Node<'de>>,
    src: &'de str,
}

impl<'de> de::EnumAccess<'de> for EnumAccess<'de> {
    type Error = Error;
    type Variant = VariantAccess<'de>;

    fn variant_seed<V: DeserializeSeed<'de>>(self, seed: V) -> Result<(V::Value, Self::Variant)> {
        let (src, pos) = (self.src, self.variant_pos);
        let variant = seed
            .deserialize(KeyDeserializer { key: self.variant })
            .map_err(|e| e.at(src, pos))?;
        Ok((
            variant,
            VariantAccess {
                content: self.content,
                src,
            },
        ))
    }
}

struct VariantAccess<'de> {
    content: Option<Node<'de>>,
    src: &'de str,
}

impl<'de> VariantAccess<'de> {
    fn content(self, expected: &str) -> Result<NodeDeserializer<'de>> {
        match self.content {
            Some(node) => Ok(NodeDeserializer::new(node, self.src)),
            None => Err(de::Error::invalid_type(
                de::Unexpected::UnitVariant,
                &expected,
            )),
        }
    }
}

impl<'de> de::VariantAccess<'de> for VariantAccess<'de> {
    type Error = Error;

    fn unit_variant(self) -> Result<()> {
        match self.content {
            None => Ok(()),
            Some(node) => {
                let d = NodeDeserializer::new(node, self.src);
                let pos = d.node.pos as usize;
                let err: Error = de::Error::invalid_type(d.unexpected(), &"unit variant");
                Err(err.at(d.src, pos))
            }
        }
    }

    fn newtype_variant_seed<T: DeserializeSeed<'de>>(self, seed: T) -> Result<T::Value> {
        seed.deserialize(self.content("newtype variant")?)
    }

    fn tuple_variant<V: Visitor<'de>>(self, _len: usize, visitor: V) -> Result<V::Value> {
        self.content("tuple variant")?.deserialize_seq(visitor)
    }

    fn struct_variant<V: Visitor<'de>>(
        self,
        _fields: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        self.content("struct variant")?.deserialize_map(visitor)
    }
}
