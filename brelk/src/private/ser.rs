//! Serialization helpers called by derived `Serialize` impls.

use crate::lib::*;

use crate::ser::{Serialize, Serializer};

/// Returns its argument. Remote derives pass each field through it so the
/// field's type is checked against the type written in the mirror item.
#[inline]
pub fn constrain<T: ?Sized>(t: &T) -> &T {
    t
}

/// Message for a value of a remote `#[non_exhaustive]` enum whose variant
/// the mirror does not know.
pub struct CannotSerializeVariant<T>(pub T);

impl<T> Display for CannotSerializeVariant<T>
where
    T: Debug,
{
    fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(formatter, "enum variant cannot be serialized: {:?}", self.0)
    }
}

/// The tag of an adjacently tagged enum, written as a unit variant of the
/// enum so that formats can encode it as they encode variant names.
pub struct AdjacentlyTaggedEnumVariant {
    pub enum_name: &'static str,
    pub variant_index: u32,
    pub variant_name: &'static str,
}

impl Serialize for AdjacentlyTaggedEnumVariant {
    fn serialize<S>(&self, serializer: S) -> Result<S::Ok, S::Error>
    where
        S: Serializer,
    {
        serializer.serialize_unit_variant(self.enum_name, self.variant_index, self.variant_name)
    }
}

#[cfg(any(feature = "std", feature = "alloc"))]
pub use self::buffered::*;

#[cfg(any(feature = "std", feature = "alloc"))]
mod buffered {
    use super::*;
    use crate::ser;
    use crate::ser::{
        Impossible, SerializeMap, SerializeSeq, SerializeStruct, SerializeStructVariant,
        SerializeTuple, SerializeTupleStruct, SerializeTupleVariant,
    };

    // What a value that cannot be flattened or tagged turned out to be.
    #[derive(Clone, Copy)]
    enum Unsupported {
        Boolean,
        Integer,
        Float,
        Char,
        String,
        ByteArray,
        Optional,
        Sequence,
        Tuple,
        TupleStruct,
    }

    impl Display for Unsupported {
        fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
            formatter.write_str(match *self {
                Unsupported::Boolean => "a boolean",
                Unsupported::Integer => "an integer",
                Unsupported::Float => "a float",
                Unsupported::Char => "a char",
                Unsupported::String => "a string",
                Unsupported::ByteArray => "a byte array",
                Unsupported::Optional => "an optional",
                Unsupported::Sequence => "a sequence",
                Unsupported::Tuple => "a tuple",
                Unsupported::TupleStruct => "a tuple struct",
            })
        }
    }

    // -----------------------------------------------------------------------
    // Internally tagged newtype variants.

    /// Writes the newtype variant `variant_ident` of an internally tagged
    /// enum: the tag entry `tag: variant_name` is injected into the struct
    /// or map that `value` writes. A unit becomes a map holding only the
    /// tag; an enum variant inside becomes a map of the tag and one entry
    /// keyed by the inner variant's name. Any other shape fails with
    /// "cannot serialize tagged newtype variant E::V containing ...".
    pub fn serialize_tagged_newtype<S, T>(
        serializer: S,
        type_ident: &'static str,
        variant_ident: &'static str,
        tag: &'static str,
        variant_name: &'static str,
        value: &T,
    ) -> Result<S::Ok, S::Error>
    where
        S: Serializer,
        T: ?Sized + Serialize,
    {
        value.serialize(TaggedSerializer {
            type_ident,
            variant_ident,
            tag,
            variant_name,
            delegate: serializer,
        })
    }

    struct TaggedSerializer<S> {
        type_ident: &'static str,
        variant_ident: &'static str,
        tag: &'static str,
        variant_name: &'static str,
        delegate: S,
    }

    impl<S> TaggedSerializer<S>
    where
        S: Serializer,
    {
        fn bad_type(self, what: Unsupported) -> S::Error {
            ser::Error::custom(format_args!(
                "cannot serialize tagged newtype variant {}::{} containing {}",
                self.type_ident, self.variant_ident, what
            ))
        }

        fn tag_only(self) -> Result<S::Ok, S::Error> {
            let mut map = self.delegate.serialize_map(Some(1))?;
            map.serialize_entry(self.tag, self.variant_name)?;
            map.end()
        }
    }

    impl<S> Serializer for TaggedSerializer<S>
    where
        S: Serializer,
    {
        type Ok = S::Ok;
        type Error = S::Error;

        type SerializeSeq = Impossible<S::Ok, S::Error>;
        type SerializeTuple = Impossible<S::Ok, S::Error>;
        type SerializeTupleStruct = Impossible<S::Ok, S::Error>;
        type SerializeMap = S::SerializeMap;
        type SerializeStruct = S::SerializeStruct;
        type SerializeTupleVariant = SerializeTupleVariantAsMapValue<S::SerializeMap>;
        type SerializeStructVariant = SerializeStructVariantAsMapValue<S::SerializeMap>;

        fn serialize_bool(self, _: bool) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Boolean))
        }
        fn serialize_i8(self, _: i8) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_i16(self, _: i16) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_i32(self, _: i32) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_i64(self, _: i64) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_i128(self, _: i128) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_u8(self, _: u8) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_u16(self, _: u16) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_u32(self, _: u32) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_u64(self, _: u64) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_u128(self, _: u128) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Integer))
        }
        fn serialize_f32(self, _: f32) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Float))
        }
        fn serialize_f64(self, _: f64) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Float))
        }
        fn serialize_char(self, _: char) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Char))
        }
        fn serialize_str(self, _: &str) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::String))
        }
        fn serialize_bytes(self, _: &[u8]) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::ByteArray))
        }
        fn serialize_none(self) -> Result<Self::Ok, Self::Error> {
            Err(self.bad_type(Unsupported::Optional))
        }
        fn serialize_some<T>(self, _: &T) -> Result<Self::Ok, Self::Error>
        where
            T: ?Sized + Serialize,
        {
            Err(self.bad_type(Unsupported::Optional))
        }

        fn serialize_unit(self) -> Result<Self::Ok, Self::Error> {
            self.tag_only()
        }

        fn serialize_unit_struct(self, _: &'static str) -> Result<Self::Ok, Self::Error> {
            self.tag_only()
        }

        fn serialize_unit_variant(
            self,
            _: &'static str,
            _: u32,
            inner_variant: &'static str,
        ) -> Result<Self::Ok, Self::Error> {
            let mut map = self.delegate.serialize_map(Some(2))?;
            map.serialize_entry(self.tag, self.variant_name)?;
            map.serialize_entry(inner_variant, &())?;
            map.end()
        }

        fn serialize_newtype_struct<T>(
            self,
            _: &'static str,
            value: &T,
        ) -> Result<Self::Ok, Self::Error>
        where
            T: ?Sized + Serialize,
        {
            value.serialize(self)
        }

        fn serialize_newtype_variant<T>(
            self,
            _: &'static str,
            _: u32,
            inner_variant: &'static str,
            inner_value: &T,
        ) -> Result<Self::Ok, Self::Error>
        where
            T: ?Sized + Serialize,
        {
            let mut map = self.delegate.serialize_map(Some(2))?;
            map.serialize_entry(self.tag, self.variant_name)?;
            map.serialize_entry(inner_variant, inner_value)?;
            map.end()
        }

        fn serialize_seq(self, _: Option<usize>) -> Result<Self::SerializeSeq, Self::Error> {
            Err(self.bad_type(Unsupported::Sequence))
        }

        fn serialize_tuple(self, _: usize) -> Result<Self::SerializeTuple, Self::Error> {
            Err(self.bad_type(Unsupported::Tuple))
        }

        fn serialize_tuple_struct(
            self,
            _: &'static str,
            _: usize,
        ) -> Result<Self::SerializeTupleStruct, Self::Error> {
            Err(self.bad_type(Unsupported::TupleStruct))
        }

        fn serialize_tuple_variant(
            self,
            _: &'static str,
            _: u32,
            inner_variant: &'static str,
            len: usize,
        ) -> Result<Self::SerializeTupleVariant, Self::Error> {
            let mut map = self.delegate.serialize_map(Some(2))?;
            map.serialize_entry(self.tag, self.variant_name)?;
            map.serialize_key(inner_variant)?;
            Ok(SerializeTupleVariantAsMapValue::new(map, len))
        }

        fn serialize_map(self, len: Option<usize>) -> Result<Self::SerializeMap, Self::Error> {
            let mut map = self.delegate.serialize_map(len.map(|len| len + 1))?;
            map.serialize_entry(self.tag, self.variant_name)?;
            Ok(map)
        }

        fn serialize_struct(
            self,
            name: &'static str,
            len: usize,
        ) -> Result<Self::SerializeStruct, Self::Error> {
            let mut state = self.delegate.serialize_struct(name, len + 1)?;
            state.serialize_field(self.tag, self.variant_name)?;
            Ok(state)
        }

        fn serialize_struct_variant(
            self,
            _: &'static str,
            _: u32,
            inner_variant: &'static str,
            len: usize,
        ) -> Result<Self::SerializeStructVariant, Self::Error> {
            let mut map = self.delegate.serialize_map(Some(2))?;
            map.serialize_entry(self.tag, self.variant_name)?;
            map.serialize_key(inner_variant)?;
            Ok(SerializeStructVariantAsMapValue::new(
                map,
                inner_variant,
                len,
            ))
        }

        fn is_human_readable(&self) -> bool {
            self.delegate.is_human_readable()
        }
    }

    // A tuple or struct variant written as the value of an already written
    // key: its fields are buffered, then written as one sequence or struct.
    pub struct SerializeTupleVariantAsMapValue<M> {
        map: M,
        fields: Vec<Content>,
    }

    impl<M> SerializeTupleVariantAsMapValue<M> {
        fn new(map: M, len: usize) -> Self {
            SerializeTupleVariantAsMapValue {
                map,
                fields: Vec::with_capacity(len),
            }
        }
    }

    impl<M> SerializeTupleVariant for SerializeTupleVariantAsMapValue<M>
    where
        M: SerializeMap,
    {
        type Ok = M::Ok;
        type Error = M::Error;

        fn serialize_field<T>(&mut self, value: &T) -> Result<(), M::Error>
        where
            T: ?Sized + Serialize,
        {
            let value = value.serialize(ContentSerializer::<M::Error>::new())?;
            self.fields.push(value);
            Ok(())
        }

        fn end(mut self) -> Result<M::Ok, M::Error> {
            self.map.serialize_value(&Content::Seq(self.fields))?;
            self.map.end()
        }
    }

    pub struct SerializeStructVariantAsMapValue<M> {
        map: M,
        name: &'static str,
        fields: Vec<(&'static str, Content)>,
    }

    impl<M> SerializeStructVariantAsMapValue<M> {
        fn new(map: M, name: &'static str, len: usize) -> Self {
            SerializeStructVariantAsMapValue {
                map,
                name,
                fields: Vec::with_capacity(len),
            }
        }
    }

    impl<M> SerializeStructVariant for SerializeStructVariantAsMapValue<M>
    where
        M: SerializeMap,
    {
        type Ok = M::Ok;
        type Error = M::Error;

        fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), M::Error>
        where
            T: ?Sized + Serialize,
        {
            let value = value.serialize(ContentSerializer::<M::Error>::new())?;
            self.fields.push((key, value));
            Ok(())
        }

        fn end(mut self) -> Result<M::Ok, M::Error> {
            self.map
                .serialize_value(&Content::Struct(self.name, self.fields))?;
            self.map.end()
        }
    }

    // -----------------------------------------------------------------------
    // Flattened fields.

    /// Writes a flattened field's entries into the map its struct has open.
    ///
    /// Structs, maps and the struct or map inside a newtype or `Some` give
    /// their entries; `None`, unit and unit structs give none; an enum
    /// variant gives one entry keyed by the variant's name. Scalars and
    /// sequences fail with "can only flatten structs and maps (got ...)".
    pub struct FlatMapSerializer<'a, M: 'a>(pub &'a mut M);

    impl<'a, M> FlatMapSerializer<'a, M>
    where
        M: SerializeMap + 'a,
    {
        fn bad_type(what: Unsupported) -> M::Error {
            ser::Error::custom(format_args!(
                "can only flatten structs and maps (got {})",
                what
            ))
        }
    }

    impl<'a, M> Serializer for FlatMapSerializer<'a, M>
    where
        M: SerializeMap + 'a,
    {
        type Ok = ();
        type Error = M::Error;

        type SerializeSeq = Impossible<Self::Ok, M::Error>;
        type SerializeTuple = Impossible<Self::Ok, M::Error>;
        type SerializeTupleStruct = Impossible<Self::Ok, M::Error>;
        type SerializeMap = FlatMapSerializeMap<'a, M>;
        type SerializeStruct = FlatMapSerializeStruct<'a, M>;
        type SerializeTupleVariant = FlatMapSerializeTupleVariantAsMapValue<'a, M>;
        type SerializeStructVariant = FlatMapSerializeStructVariantAsMapValue<'a, M>;

        fn serialize_bool(self, _: bool) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Boolean))
        }
        fn serialize_i8(self, _: i8) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_i16(self, _: i16) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_i32(self, _: i32) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_i64(self, _: i64) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_i128(self, _: i128) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_u8(self, _: u8) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_u16(self, _: u16) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_u32(self, _: u32) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_u64(self, _: u64) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_u128(self, _: u128) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Integer))
        }
        fn serialize_f32(self, _: f32) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Float))
        }
        fn serialize_f64(self, _: f64) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Float))
        }
        fn serialize_char(self, _: char) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::Char))
        }
        fn serialize_str(self, _: &str) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::String))
        }
        fn serialize_bytes(self, _: &[u8]) -> Result<Self::Ok, Self::Error> {
            Err(Self::bad_type(Unsupported::ByteArray))
        }

        fn serialize_none(self) -> Result<Self::Ok, Self::Error> {
            Ok(())
        }

        fn serialize_some<T>(self, value: &T) -> Result<Self::Ok, Self::Error>
        where
            T: ?Sized + Serialize,
        {
            value.serialize(self)
        }

        fn serialize_unit(self) -> Result<Self::Ok, Self::Error> {
            Ok(())
        }

        fn serialize_unit_struct(self, _: &'static str) -> Result<Self::Ok, Self::Error> {
            Ok(())
        }

        fn serialize_unit_variant(
            self,
            _: &'static str,
            _: u32,
            variant: &'static str,
        ) -> Result<Self::Ok, Self::Error> {
            self.0.serialize_entry(variant, &())
        }

        fn serialize_newtype_struct<T>(
            self,
            _: &'static str,
            value: &T,
        ) -> Result<Self::Ok, Self::Error>
        where
            T: ?Sized + Serialize,
        {
            value.serialize(self)
        }

        fn serialize_newtype_variant<T>(
            self,
            _: &'static str,
            _: u32,
            variant: &'static str,
            value: &T,
        ) -> Result<Self::Ok, Self::Error>
        where
            T: ?Sized + Serialize,
        {
            self.0.serialize_entry(variant, value)
        }

        fn serialize_seq(self, _: Option<usize>) -> Result<Self::SerializeSeq, Self::Error> {
            Err(Self::bad_type(Unsupported::Sequence))
        }

        fn serialize_tuple(self, _: usize) -> Result<Self::SerializeTuple, Self::Error> {
            Err(Self::bad_type(Unsupported::Tuple))
        }

        fn serialize_tuple_struct(
            self,
            _: &'static str,
            _: usize,
        ) -> Result<Self::SerializeTupleStruct, Self::Error> {
            Err(Self::bad_type(Unsupported::TupleStruct))
        }

        fn serialize_tuple_variant(
            self,
            _: &'static str,
            _: u32,
            variant: &'static str,
            len: usize,
        ) -> Result<Self::SerializeTupleVariant, Self::Error> {
            self.0.serialize_key(variant)?;
            Ok(FlatMapSerializeTupleVariantAsMapValue {
                map: self.0,
                fields: Vec::with_capacity(len),
            })
        }

        fn serialize_map(self, _: Option<usize>) -> Result<Self::SerializeMap, Self::Error> {
            Ok(FlatMapSerializeMap(self.0))
        }

        fn serialize_struct(
            self,
            _: &'static str,
            _: usize,
        ) -> Result<Self::SerializeStruct, Self::Error> {
            Ok(FlatMapSerializeStruct(self.0))
        }

        fn serialize_struct_variant(
            self,
            _: &'static str,
            _: u32,
            inner_variant: &'static str,
            len: usize,
        ) -> Result<Self::SerializeStructVariant, Self::Error> {
            self.0.serialize_key(inner_variant)?;
            Ok(FlatMapSerializeStructVariantAsMapValue {
                map: self.0,
                name: inner_variant,
                fields: Vec::with_capacity(len),
            })
        }
    }

    pub struct FlatMapSerializeMap<'a, M: 'a>(&'a mut M);

    impl<'a, M> SerializeMap for FlatMapSerializeMap<'a, M>
    where
        M: SerializeMap + 'a,
    {
        type Ok = ();
        type Error = M::Error;

        fn serialize_key<T>(&mut self, key: &T) -> Result<(), Self::Error>
        where
            T: ?Sized + Serialize,
        {
            self.0.serialize_key(key)
        }

        fn serialize_value<T>(&mut self, value: &T) -> Result<(), Self::Error>
        where
            T: ?Sized + Serialize,
        {
            self.0.serialize_value(value)
        }

        fn serialize_entry<K, V>(&mut self, key: &K, value: &V) -> Result<(), Self::Error>
        where
            K: ?Sized + Serialize,
            V: ?Sized + Serialize,
        {
            self.0.serialize_entry(key, value)
        }

        fn end(self) -> Result<(), Self::Error> {
            Ok(())
        }
    }

    pub struct FlatMapSerializeStruct<'a, M: 'a>(&'a mut M);

    impl<'a, M> SerializeStruct for FlatMapSerializeStruct<'a, M>
    where
        M: SerializeMap + 'a,
    {
        type Ok = ();
        type Error = M::Error;

        fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), Self::Error>
        where
            T: ?Sized + Serialize,
        {
            self.0.serialize_entry(key, value)
        }

        fn end(self) -> Result<(), Self::Error> {
            Ok(())
        }
    }

    pub struct FlatMapSerializeTupleVariantAsMapValue<'a, M: 'a> {
        map: &'a mut M,
        fields: Vec<Content>,
    }

    impl<'a, M> SerializeTupleVariant for FlatMapSerializeTupleVariantAsMapValue<'a, M>
    where
        M: SerializeMap + 'a,
    {
        type Ok = ();
        type Error = M::Error;

        fn serialize_field<T>(&mut self, value: &T) -> Result<(), Self::Error>
        where
            T: ?Sized + Serialize,
        {
            let value = value.serialize(ContentSerializer::<M::Error>::new())?;
            self.fields.push(value);
            Ok(())
        }

        fn end(self) -> Result<(), Self::Error> {
            self.map.serialize_value(&Content::Seq(self.fields))
        }
    }

    pub struct FlatMapSerializeStructVariantAsMapValue<'a, M: 'a> {
        map: &'a mut M,
        name: &'static str,
        fields: Vec<(&'static str, Content)>,
    }

    impl<'a, M> SerializeStructVariant for FlatMapSerializeStructVariantAsMapValue<'a, M>
    where
        M: SerializeMap + 'a,
    {
        type Ok = ();
        type Error = M::Error;

        fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), Self::Error>
        where
            T: ?Sized + Serialize,
        {
            let value = value.serialize(ContentSerializer::<M::Error>::new())?;
            self.fields.push((key, value));
            Ok(())
        }

        fn end(self) -> Result<(), Self::Error> {
            self.map
                .serialize_value(&Content::Struct(self.name, self.fields))
        }
    }

    // -----------------------------------------------------------------------
    // A recorded value, for the variant forms above that must write their
    // fields after a key that is already out.

    pub enum Content {
        Bool(bool),
        U8(u8),
        U16(u16),
        U32(u32),
        U64(u64),
        U128(u128),
        I8(i8),
        I16(i16),
        I32(i32),
        I64(i64),
        I128(i128),
        F32(f32),
        F64(f64),
        Char(char),
        String(String),
        Bytes(Vec<u8>),
        None,
        Some(Box<Content>),
        Unit,
        UnitStruct(&'static str),
        UnitVariant(&'static str, u32, &'static str),
        NewtypeStruct(&'static str, Box<Content>),
        NewtypeVariant(&'static str, u32, &'static str, Box<Content>),
        Seq(Vec<Content>),
        Tuple(Vec<Content>),
        TupleStruct(&'static str, Vec<Content>),
        TupleVariant(&'static str, u32, &'static str, Vec<Content>),
        Map(Vec<(Content, Content)>),
        Struct(&'static str, Vec<(&'static str, Content)>),
        StructVariant(
            &'static str,
            u32,
            &'static str,
            Vec<(&'static str, Content)>,
        ),
    }

    impl Serialize for Content {
        fn serialize<S>(&self, serializer: S) -> Result<S::Ok, S::Error>
        where
            S: Serializer,
        {
            match *self {
                Content::Bool(b) => serializer.serialize_bool(b),
                Content::U8(u) => serializer.serialize_u8(u),
                Content::U16(u) => serializer.serialize_u16(u),
                Content::U32(u) => serializer.serialize_u32(u),
                Content::U64(u) => serializer.serialize_u64(u),
                Content::U128(u) => serializer.serialize_u128(u),
                Content::I8(i) => serializer.serialize_i8(i),
                Content::I16(i) => serializer.serialize_i16(i),
                Content::I32(i) => serializer.serialize_i32(i),
                Content::I64(i) => serializer.serialize_i64(i),
                Content::I128(i) => serializer.serialize_i128(i),
                Content::F32(f) => serializer.serialize_f32(f),
                Content::F64(f) => serializer.serialize_f64(f),
                Content::Char(c) => serializer.serialize_char(c),
                Content::String(ref s) => serializer.serialize_str(s),
                Content::Bytes(ref b) => serializer.serialize_bytes(b),
                Content::None => serializer.serialize_none(),
                Content::Some(ref c) => serializer.serialize_some(&**c),
                Content::Unit => serializer.serialize_unit(),
                Content::UnitStruct(n) => serializer.serialize_unit_struct(n),
                Content::UnitVariant(n, i, v) => serializer.serialize_unit_variant(n, i, v),
                Content::NewtypeStruct(n, ref c) => serializer.serialize_newtype_struct(n, &**c),
                Content::NewtypeVariant(n, i, v, ref c) => {
                    serializer.serialize_newtype_variant(n, i, v, &**c)
                }
                Content::Seq(ref elements) => {
                    let mut seq = serializer.serialize_seq(Some(elements.len()))?;
                    for e in elements {
                        seq.serialize_element(e)?;
                    }
                    seq.end()
                }
                Content::Tuple(ref elements) => {
                    let mut tuple = serializer.serialize_tuple(elements.len())?;
                    for e in elements {
                        tuple.serialize_element(e)?;
                    }
                    tuple.end()
                }
                Content::TupleStruct(n, ref fields) => {
                    let mut ts = serializer.serialize_tuple_struct(n, fields.len())?;
                    for f in fields {
                        ts.serialize_field(f)?;
                    }
                    ts.end()
                }
                Content::TupleVariant(n, i, v, ref fields) => {
                    let mut tv = serializer.serialize_tuple_variant(n, i, v, fields.len())?;
                    for f in fields {
                        tv.serialize_field(f)?;
                    }
                    tv.end()
                }
                Content::Map(ref entries) => {
                    let mut map = serializer.serialize_map(Some(entries.len()))?;
                    for (k, v) in entries {
                        map.serialize_entry(k, v)?;
                    }
                    map.end()
                }
                Content::Struct(n, ref fields) => {
                    let mut s = serializer.serialize_struct(n, fields.len())?;
                    for &(k, ref v) in fields {
                        s.serialize_field(k, v)?;
                    }
                    s.end()
                }
                Content::StructVariant(n, i, v, ref fields) => {
                    let mut sv = serializer.serialize_struct_variant(n, i, v, fields.len())?;
                    for &(k, ref v) in fields {
                        sv.serialize_field(k, v)?;
                    }
                    sv.end()
                }
            }
        }
    }

    pub struct ContentSerializer<E> {
        error: PhantomData<E>,
    }

    impl<E> ContentSerializer<E> {
        pub fn new() -> Self {
            ContentSerializer { error: PhantomData }
        }
    }

    impl<E> Default for ContentSerializer<E> {
        fn default() -> Self {
            ContentSerializer::new()
        }
    }

    impl<E> Serializer for ContentSerializer<E>
    where
        E: ser::Error,
    {
        type Ok = Content;
        type Error = E;

        type SerializeSeq = SerializeSeqContent<E>;
        type SerializeTuple = SerializeSeqContent<E>;
        type SerializeTupleStruct = SerializeSeqContent<E>;
        type SerializeTupleVariant = SerializeSeqContent<E>;
        type SerializeMap = SerializeMapContent<E>;
        type SerializeStruct = SerializeStructContent<E>;
        type SerializeStructVariant = SerializeStructContent<E>;

        fn serialize_bool(self, v: bool) -> Result<Content, E> {
            Ok(Content::Bool(v))
        }
        fn serialize_i8(self, v: i8) -> Result<Content, E> {
            Ok(Content::I8(v))
        }
        fn serialize_i16(self, v: i16) -> Result<Content, E> {
            Ok(Content::I16(v))
        }
        fn serialize_i32(self, v: i32) -> Result<Content, E> {
            Ok(Content::I32(v))
        }
        fn serialize_i64(self, v: i64) -> Result<Content, E> {
            Ok(Content::I64(v))
        }
        fn serialize_i128(self, v: i128) -> Result<Content, E> {
            Ok(Content::I128(v))
        }
        fn serialize_u8(self, v: u8) -> Result<Content, E> {
            Ok(Content::U8(v))
        }
        fn serialize_u16(self, v: u16) -> Result<Content, E> {
            Ok(Content::U16(v))
        }
        fn serialize_u32(self, v: u32) -> Result<Content, E> {
            Ok(Content::U32(v))
        }
        fn serialize_u64(self, v: u64) -> Result<Content, E> {
            Ok(Content::U64(v))
        }
        fn serialize_u128(self, v: u128) -> Result<Content, E> {
            Ok(Content::U128(v))
        }
        fn serialize_f32(self, v: f32) -> Result<Content, E> {
            Ok(Content::F32(v))
        }
        fn serialize_f64(self, v: f64) -> Result<Content, E> {
            Ok(Content::F64(v))
        }
        fn serialize_char(self, v: char) -> Result<Content, E> {
            Ok(Content::Char(v))
        }
        fn serialize_str(self, value: &str) -> Result<Content, E> {
            Ok(Content::String(value.to_owned()))
        }
        fn serialize_bytes(self, value: &[u8]) -> Result<Content, E> {
            Ok(Content::Bytes(value.to_owned()))
        }
        fn serialize_none(self) -> Result<Content, E> {
            Ok(Content::None)
        }
        fn serialize_some<T>(self, value: &T) -> Result<Content, E>
        where
            T: ?Sized + Serialize,
        {
            Ok(Content::Some(Box::new(value.serialize(self)?)))
        }
        fn serialize_unit(self) -> Result<Content, E> {
            Ok(Content::Unit)
        }
        fn serialize_unit_struct(self, name: &'static str) -> Result<Content, E> {
            Ok(Content::UnitStruct(name))
        }
        fn serialize_unit_variant(
            self,
            name: &'static str,
            variant_index: u32,
            variant: &'static str,
        ) -> Result<Content, E> {
            Ok(Content::UnitVariant(name, variant_index, variant))
        }
        fn serialize_newtype_struct<T>(self, name: &'static str, value: &T) -> Result<Content, E>
        where
            T: ?Sized + Serialize,
        {
            Ok(Content::NewtypeStruct(
                name,
                Box::new(value.serialize(self)?),
            ))
        }
        fn serialize_newtype_variant<T>(
            self,
            name: &'static str,
            variant_index: u32,
            variant: &'static str,
            value: &T,
        ) -> Result<Content, E>
        where
            T: ?Sized + Serialize,
        {
            Ok(Content::NewtypeVariant(
                name,
                variant_index,
                variant,
                Box::new(value.serialize(self)?),
            ))
        }
        fn serialize_seq(self, len: Option<usize>) -> Result<Self::SerializeSeq, E> {
            Ok(SerializeSeqContent::new(SeqKind::Seq, len.unwrap_or(0)))
        }
        fn serialize_tuple(self, len: usize) -> Result<Self::SerializeTuple, E> {
            Ok(SerializeSeqContent::new(SeqKind::Tuple, len))
        }
        fn serialize_tuple_struct(
            self,
            name: &'static str,
            len: usize,
        ) -> Result<Self::SerializeTupleStruct, E> {
            Ok(SerializeSeqContent::new(SeqKind::TupleStruct(name), len))
        }
        fn serialize_tuple_variant(
            self,
            name: &'static str,
            variant_index: u32,
            variant: &'static str,
            len: usize,
        ) -> Result<Self::SerializeTupleVariant, E> {
            Ok(SerializeSeqContent::new(
                SeqKind::TupleVariant(name, variant_index, variant),
                len,
            ))
        }
        fn serialize_map(self, len: Option<usize>) -> Result<Self::SerializeMap, E> {
            Ok(SerializeMapContent {
                entries: Vec::with_capacity(len.unwrap_or(0)),
                key: None,
                error: PhantomData,
            })
        }
        fn serialize_struct(
            self,
            name: &'static str,
            len: usize,
        ) -> Result<Self::SerializeStruct, E> {
            Ok(SerializeStructContent {
                variant: None,
                name,
                fields: Vec::with_capacity(len),
                error: PhantomData,
            })
        }
        fn serialize_struct_variant(
            self,
            name: &'static str,
            variant_index: u32,
            variant: &'static str,
            len: usize,
        ) -> Result<Self::SerializeStructVariant, E> {
            Ok(SerializeStructContent {
                variant: Some((variant_index, variant)),
                name,
                fields: Vec::with_capacity(len),
                error: PhantomData,
            })
        }
    }

    enum SeqKind {
        Seq,
        Tuple,
        TupleStruct(&'static str),
        TupleVariant(&'static str, u32, &'static str),
    }

    pub struct SerializeSeqContent<E> {
        kind: SeqKind,
        elements: Vec<Content>,
        error: PhantomData<E>,
    }

    impl<E> SerializeSeqContent<E>
    where
        E: ser::Error,
    {
        fn new(kind: SeqKind, len: usize) -> Self {
            SerializeSeqContent {
                kind,
                elements: Vec::with_capacity(len),
                error: PhantomData,
            }
        }

        fn push<T>(&mut self, value: &T) -> Result<(), E>
        where
            T: ?Sized + Serialize,
        {
            let value = value.serialize(ContentSerializer::<E>::new())?;
            self.elements.push(value);
            Ok(())
        }

        fn finish(self) -> Result<Content, E> {
            Ok(match self.kind {
                SeqKind::Seq => Content::Seq(self.elements),
                SeqKind::Tuple => Content::Tuple(self.elements),
                SeqKind::TupleStruct(n) => Content::TupleStruct(n, self.elements),
                SeqKind::TupleVariant(n, i, v) => Content::TupleVariant(n, i, v, self.elements),
            })
        }
    }

    macro_rules! seq_content_impl {
        ($trait:ident, $method:ident) => {
            impl<E> $trait for SerializeSeqContent<E>
            where
                E: ser::Error,
            {
                type Ok = Content;
                type Error = E;

                fn $method<T>(&mut self, value: &T) -> Result<(), E>
                where
                    T: ?Sized + Serialize,
                {
                    self.push(value)
                }

                fn end(self) -> Result<Content, E> {
                    self.finish()
                }
            }
        };
    }

    seq_content_impl!(SerializeSeq, serialize_element);
    seq_content_impl!(SerializeTuple, serialize_element);
    seq_content_impl!(SerializeTupleStruct, serialize_field);
    seq_content_impl!(SerializeTupleVariant, serialize_field);

    pub struct SerializeMapContent<E> {
        entries: Vec<(Content, Content)>,
        key: Option<Content>,
        error: PhantomData<E>,
    }

    impl<E> SerializeMap for SerializeMapContent<E>
    where
        E: ser::Error,
    {
        type Ok = Content;
        type Error = E;

        fn serialize_key<T>(&mut self, key: &T) -> Result<(), E>
        where
            T: ?Sized + Serialize,
        {
            self.key = Some(key.serialize(ContentSerializer::<E>::new())?);
            Ok(())
        }

        fn serialize_value<T>(&mut self, value: &T) -> Result<(), E>
        where
            T: ?Sized + Serialize,
        {
            let key = match self.key.take() {
                Some(key) => key,
                None => {
                    return Err(ser::Error::custom(
                        "serialize_value called before serialize_key",
                    ))
                }
            };
            let value = value.serialize(ContentSerializer::<E>::new())?;
            self.entries.push((key, value));
            Ok(())
        }

        fn end(self) -> Result<Content, E> {
            Ok(Content::Map(self.entries))
        }
    }

    pub struct SerializeStructContent<E> {
        variant: Option<(u32, &'static str)>,
        name: &'static str,
        fields: Vec<(&'static str, Content)>,
        error: PhantomData<E>,
    }

    impl<E> SerializeStructContent<E>
    where
        E: ser::Error,
    {
        fn push<T>(&mut self, key: &'static str, value: &T) -> Result<(), E>
        where
            T: ?Sized + Serialize,
        {
            let value = value.serialize(ContentSerializer::<E>::new())?;
            self.fields.push((key, value));
            Ok(())
        }

        fn finish(self) -> Result<Content, E> {
            Ok(match self.variant {
                None => Content::Struct(self.name, self.fields),
                Some((index, variant)) => {
                    Content::StructVariant(self.name, index, variant, self.fields)
                }
            })
        }
    }

    impl<E> SerializeStruct for SerializeStructContent<E>
    where
        E: ser::Error,
    {
        type Ok = Content;
        type Error = E;

        fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), E>
        where
            T: ?Sized + Serialize,
        {
            self.push(key, value)
        }

        fn end(self) -> Result<Content, E> {
            self.finish()
        }
    }

    impl<E> SerializeStructVariant for SerializeStructContent<E>
    where
        E: ser::Error,
    {
        type Ok = Content;
        type Error = E;

        fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), E>
        where
            T: ?Sized + Serialize,
        {
            self.push(key, value)
        }

        fn end(self) -> Result<Content, E> {
            self.finish()
        }
    }
}
