//! Deserialization helpers called by derived `Deserialize` impls.

use crate::lib::*;

use crate::de::value::{
    BorrowedBytesDeserializer, BorrowedStrDeserializer, BytesDeserializer, StrDeserializer,
    U64Deserializer,
};
use crate::de::{
    Deserialize, DeserializeSeed, Deserializer, EnumAccess, Error, IgnoredAny, MapAccess,
    SeqAccess, Unexpected, VariantAccess, Visitor,
};

#[cfg(any(feature = "std", feature = "alloc"))]
pub use super::content::{
    Content, ContentDeserializer, ContentRefDeserializer, ContentVisitor, EnumDeserializer,
};

/// The value of a field that the input left out.
///
/// A field of type `Option<T>` reads as `None`; every other type fails with
/// `missing_field(field)`.
pub fn missing_field<'de, V, E>(field: &'static str) -> Result<V, E>
where
    V: Deserialize<'de>,
    E: Error,
{
    struct MissingFieldDeserializer<E>(&'static str, PhantomData<E>);

    impl<'de, E> Deserializer<'de> for MissingFieldDeserializer<E>
    where
        E: Error,
    {
        type Error = E;

        fn deserialize_any<V>(self, _visitor: V) -> Result<V::Value, E>
        where
            V: Visitor<'de>,
        {
            Err(Error::missing_field(self.0))
        }

        fn deserialize_option<V>(self, visitor: V) -> Result<V::Value, E>
        where
            V: Visitor<'de>,
        {
            visitor.visit_none()
        }

        forward_to_deserialize_any! {
            bool i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 f32 f64 char str string
            bytes byte_buf unit unit_struct newtype_struct seq tuple
            tuple_struct map struct enum identifier ignored_any
        }
    }

    let deserializer = MissingFieldDeserializer(field, PhantomData);
    Deserialize::deserialize(deserializer)
}

/// A value borrowed from the input, as opposed to a transient one. The
/// identifier code wraps `visit_borrowed_str`/`visit_borrowed_bytes`
/// arguments in it so that [`IdentifierDeserializer`] hands them on
/// borrowed.
pub struct Borrowed<'de, T: 'de + ?Sized>(pub &'de T);

/// Turns the raw value of an unknown identifier back into a deserializer,
/// so that the catch-all newtype variant of a custom identifier enum can
/// read it with its own type.
pub trait IdentifierDeserializer<'de, E: Error> {
    type Deserializer: Deserializer<'de, Error = E>;

    fn from(self) -> Self::Deserializer;
}

impl<'de, E> IdentifierDeserializer<'de, E> for u64
where
    E: Error,
{
    type Deserializer = U64Deserializer<E>;

    fn from(self) -> Self::Deserializer {
        U64Deserializer::new(self)
    }
}

impl<'a, E> IdentifierDeserializer<'a, E> for &'a str
where
    E: Error,
{
    type Deserializer = StrDeserializer<'a, E>;

    fn from(self) -> Self::Deserializer {
        StrDeserializer::new(self)
    }
}

impl<'de, E> IdentifierDeserializer<'de, E> for Borrowed<'de, str>
where
    E: Error,
{
    type Deserializer = BorrowedStrDeserializer<'de, E>;

    fn from(self) -> Self::Deserializer {
        BorrowedStrDeserializer::new(self.0)
    }
}

impl<'a, E> IdentifierDeserializer<'a, E> for &'a [u8]
where
    E: Error,
{
    type Deserializer = BytesDeserializer<'a, E>;

    fn from(self) -> Self::Deserializer {
        BytesDeserializer::new(self)
    }
}

impl<'de, E> IdentifierDeserializer<'de, E> for Borrowed<'de, [u8]>
where
    E: Error,
{
    type Deserializer = BorrowedBytesDeserializer<'de, E>;

    fn from(self) -> Self::Deserializer {
        BorrowedBytesDeserializer::new(self.0)
    }
}

// ---------------------------------------------------------------------------
// Adjacently tagged enums: the keys of the surrounding map.

/// A key of an adjacently tagged map when only the two names are allowed.
#[derive(Debug, Clone, Copy, PartialEq)]
pub enum TagOrContentField {
    Tag,
    Content,
}

/// Reads a key that must be the tag name or the content name (also by
/// index 0 or 1); any other key is an error.
pub struct TagOrContentFieldVisitor {
    pub tag: &'static str,
    pub content: &'static str,
}

impl<'de> DeserializeSeed<'de> for TagOrContentFieldVisitor {
    type Value = TagOrContentField;

    fn deserialize<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_identifier(self)
    }
}

impl<'de> Visitor<'de> for TagOrContentFieldVisitor {
    type Value = TagOrContentField;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(formatter, "{:?} or {:?}", self.tag, self.content)
    }

    fn visit_u64<E>(self, field_index: u64) -> Result<Self::Value, E>
    where
        E: Error,
    {
        match field_index {
            0 => Ok(TagOrContentField::Tag),
            1 => Ok(TagOrContentField::Content),
            _ => Err(Error::invalid_value(
                Unexpected::Unsigned(field_index),
                &self,
            )),
        }
    }

    fn visit_str<E>(self, field: &str) -> Result<Self::Value, E>
    where
        E: Error,
    {
        if field == self.tag {
            Ok(TagOrContentField::Tag)
        } else if field == self.content {
            Ok(TagOrContentField::Content)
        } else {
            Err(Error::invalid_value(Unexpected::Str(field), &self))
        }
    }

    fn visit_bytes<E>(self, field: &[u8]) -> Result<Self::Value, E>
    where
        E: Error,
    {
        if field == self.tag.as_bytes() {
            Ok(TagOrContentField::Tag)
        } else if field == self.content.as_bytes() {
            Ok(TagOrContentField::Content)
        } else {
            Err(Error::invalid_value(Unexpected::Bytes(field), &self))
        }
    }
}

/// A key of an adjacently tagged map when unknown keys are skipped.
#[derive(Debug, Clone, Copy, PartialEq)]
pub enum TagContentOtherField {
    Tag,
    Content,
    Other,
}

/// Reads a key as the tag name, the content name (also by index 0 or 1) or
/// anything else.
pub struct TagContentOtherFieldVisitor {
    pub tag: &'static str,
    pub content: &'static str,
}

impl<'de> DeserializeSeed<'de> for TagContentOtherFieldVisitor {
    type Value = TagContentOtherField;

    fn deserialize<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_identifier(self)
    }
}

impl<'de> Visitor<'de> for TagContentOtherFieldVisitor {
    type Value = TagContentOtherField;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(
            formatter,
            "{:?}, {:?}, or other ignored fields",
            self.tag, self.content
        )
    }

    fn visit_u64<E>(self, field_index: u64) -> Result<Self::Value, E>
    where
        E: Error,
    {
        match field_index {
            0 => Ok(TagContentOtherField::Tag),
            1 => Ok(TagContentOtherField::Content),
            _ => Ok(TagContentOtherField::Other),
        }
    }

    fn visit_str<E>(self, field: &str) -> Result<Self::Value, E>
    where
        E: Error,
    {
        self.visit_bytes(field.as_bytes())
    }

    fn visit_bytes<E>(self, field: &[u8]) -> Result<Self::Value, E>
    where
        E: Error,
    {
        if field == self.tag.as_bytes() {
            Ok(TagContentOtherField::Tag)
        } else if field == self.content.as_bytes() {
            Ok(TagContentOtherField::Content)
        } else {
            Ok(TagContentOtherField::Other)
        }
    }
}

/// Reads the tag of an adjacently tagged enum. The tag is written as a unit
/// variant of the enum (see `ser::AdjacentlyTaggedEnumVariant`), so it is
/// read with `deserialize_enum` and yields the variant identifier `F`.
pub struct AdjacentlyTaggedEnumVariantSeed<F> {
    pub enum_name: &'static str,
    pub variants: &'static [&'static str],
    pub fields_enum: PhantomData<F>,
}

impl<'de, F> DeserializeSeed<'de> for AdjacentlyTaggedEnumVariantSeed<F>
where
    F: Deserialize<'de>,
{
    type Value = F;

    fn deserialize<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_enum(self.enum_name, self.variants, self)
    }
}

impl<'de, F> Visitor<'de> for AdjacentlyTaggedEnumVariantSeed<F>
where
    F: Deserialize<'de>,
{
    type Value = F;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(formatter, "variant of enum {}", self.enum_name)
    }

    fn visit_enum<A>(self, data: A) -> Result<Self::Value, A::Error>
    where
        A: EnumAccess<'de>,
    {
        let (variant, variant_access) = data.variant()?;
        variant_access.unit_variant()?;
        Ok(variant)
    }
}

// ---------------------------------------------------------------------------
// Unit variants of internally tagged and untagged enums.

/// Accepts what remains of an internally tagged unit variant once the tag
/// is gone: a map or a sequence (whose contents are skipped), or a unit.
pub struct InternallyTaggedUnitVisitor<'a> {
    type_name: &'a str,
    variant_name: &'a str,
}

impl<'a> InternallyTaggedUnitVisitor<'a> {
    pub fn new(type_name: &'a str, variant_name: &'a str) -> Self {
        InternallyTaggedUnitVisitor {
            type_name,
            variant_name,
        }
    }
}

impl<'de, 'a> Visitor<'de> for InternallyTaggedUnitVisitor<'a> {
    type Value = ();

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(
            formatter,
            "unit variant {}::{}",
            self.type_name, self.variant_name
        )
    }

    fn visit_seq<S>(self, mut seq: S) -> Result<(), S::Error>
    where
        S: SeqAccess<'de>,
    {
        while let Some(IgnoredAny) = seq.next_element()? {}
        Ok(())
    }

    fn visit_map<M>(self, mut access: M) -> Result<(), M::Error>
    where
        M: MapAccess<'de>,
    {
        while access.next_entry::<IgnoredAny, IgnoredAny>()?.is_some() {}
        Ok(())
    }

    fn visit_unit<E>(self) -> Result<(), E>
    where
        E: Error,
    {
        Ok(())
    }
}

/// Accepts the input of an untagged unit variant: a unit or a none.
pub struct UntaggedUnitVisitor<'a> {
    type_name: &'a str,
    variant_name: &'a str,
}

impl<'a> UntaggedUnitVisitor<'a> {
    pub fn new(type_name: &'a str, variant_name: &'a str) -> Self {
        UntaggedUnitVisitor {
            type_name,
            variant_name,
        }
    }
}

impl<'de, 'a> Visitor<'de> for UntaggedUnitVisitor<'a> {
    type Value = ();

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(
            formatter,
            "unit variant {}::{}",
            self.type_name, self.variant_name
        )
    }

    fn visit_unit<E>(self) -> Result<(), E>
    where
        E: Error,
    {
        Ok(())
    }

    fn visit_none<E>(self) -> Result<(), E>
    where
        E: Error,
    {
        Ok(())
    }
}

// ---------------------------------------------------------------------------
// Everything below buffers input and needs an allocator.

#[cfg(any(feature = "std", feature = "alloc"))]
pub use self::buffered::*;

#[cfg(any(feature = "std", feature = "alloc"))]
mod buffered {
    use super::*;
    use crate::de;
    use alloc::rc::Rc;

    /// The text of a buffered key, if it is string-like.
    pub fn content_as_str<'a, 'de>(content: &'a Content<'de>) -> Option<&'a str> {
        content.as_str()
    }

    // A buffered map key is either the tag or a key to keep.
    enum TagOrContent<'de> {
        Tag,
        Content(Content<'de>),
    }

    // Reads a map key: the tag name gives `Tag`, any other key is buffered.
    struct TagOrContentVisitor<'de> {
        name: &'static str,
        value: PhantomData<TagOrContent<'de>>,
    }

    impl<'de> DeserializeSeed<'de> for TagOrContentVisitor<'de> {
        type Value = TagOrContent<'de>;

        fn deserialize<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
        where
            D: Deserializer<'de>,
        {
            deserializer.deserialize_any(self)
        }
    }

    macro_rules! forward_to_content {
        ($($method:ident($ty:ty);)*) => {
            $(
                fn $method<F>(self, value: $ty) -> Result<Self::Value, F>
                where
                    F: Error,
                {
                    ContentVisitor::new().$method(value).map(TagOrContent::Content)
                }
            )*
        };
    }

    impl<'de> Visitor<'de> for TagOrContentVisitor<'de> {
        type Value = TagOrContent<'de>;

        fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
            write!(formatter, "a type tag `{}` or any other value", self.name)
        }

        forward_to_content! {
            visit_bool(bool);
            visit_i8(i8);
            visit_i16(i16);
            visit_i32(i32);
            visit_i64(i64);
            visit_i128(i128);
            visit_u8(u8);
            visit_u16(u16);
            visit_u32(u32);
            visit_u64(u64);
            visit_u128(u128);
            visit_f32(f32);
            visit_f64(f64);
            visit_char(char);
        }

        fn visit_str<F>(self, value: &str) -> Result<Self::Value, F>
        where
            F: Error,
        {
            if value == self.name {
                Ok(TagOrContent::Tag)
            } else {
                ContentVisitor::new()
                    .visit_str(value)
                    .map(TagOrContent::Content)
            }
        }

        fn visit_borrowed_str<F>(self, value: &'de str) -> Result<Self::Value, F>
        where
            F: Error,
        {
            if value == self.name {
                Ok(TagOrContent::Tag)
            } else {
                ContentVisitor::new()
                    .visit_borrowed_str(value)
                    .map(TagOrContent::Content)
            }
        }

        fn visit_string<F>(self, value: String) -> Result<Self::Value, F>
        where
            F: Error,
        {
            if value == self.name {
                Ok(TagOrContent::Tag)
            } else {
                ContentVisitor::new()
                    .visit_string(value)
                    .map(TagOrContent::Content)
            }
        }

        fn visit_bytes<F>(self, value: &[u8]) -> Result<Self::Value, F>
        where
            F: Error,
        {
            if value == self.name.as_bytes() {
                Ok(TagOrContent::Tag)
            } else {
                ContentVisitor::new()
                    .visit_bytes(value)
                    .map(TagOrContent::Content)
            }
        }

        fn visit_borrowed_bytes<F>(self, value: &'de [u8]) -> Result<Self::Value, F>
        where
            F: Error,
        {
            if value == self.name.as_bytes() {
                Ok(TagOrContent::Tag)
            } else {
                ContentVisitor::new()
                    .visit_borrowed_bytes(value)
                    .map(TagOrContent::Content)
            }
        }

        fn visit_byte_buf<F>(self, value: Vec<u8>) -> Result<Self::Value, F>
        where
            F: Error,
        {
            if value == self.name.as_bytes() {
                Ok(TagOrContent::Tag)
            } else {
                ContentVisitor::new()
                    .visit_byte_buf(value)
                    .map(TagOrContent::Content)
            }
        }

        fn visit_unit<F>(self) -> Result<Self::Value, F>
        where
            F: Error,
        {
            Ok(TagOrContent::Content(Content::Unit))
        }

        fn visit_none<F>(self) -> Result<Self::Value, F>
        where
            F: Error,
        {
            Ok(TagOrContent::Content(Content::None))
        }

        fn visit_some<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
        where
            D: Deserializer<'de>,
        {
            ContentVisitor::new()
                .visit_some(deserializer)
                .map(TagOrContent::Content)
        }

        fn visit_newtype_struct<D>(self, deserializer: D) -> Result<Self::Value, D::Error>
        where
            D: Deserializer<'de>,
        {
            ContentVisitor::new()
                .visit_newtype_struct(deserializer)
                .map(TagOrContent::Content)
        }

        fn visit_seq<V>(self, visitor: V) -> Result<Self::Value, V::Error>
        where
            V: SeqAccess<'de>,
        {
            ContentVisitor::new()
                .visit_seq(visitor)
                .map(TagOrContent::Content)
        }

        fn visit_map<V>(self, visitor: V) -> Result<Self::Value, V::Error>
        where
            V: MapAccess<'de>,
        {
            ContentVisitor::new()
                .visit_map(visitor)
                .map(TagOrContent::Content)
        }
    }

    /// Reads an internally tagged enum: a map (or a sequence whose first
    /// element is the tag) from which the tag's value is taken out as `T`;
    /// everything else is kept as content for the variant to read.
    pub struct TaggedContentVisitor<T> {
        tag_name: &'static str,
        expecting: &'static str,
        value: PhantomData<T>,
    }

    impl<T> TaggedContentVisitor<T> {
        /// `tag_name` is the key of the tag; `expecting` describes the
        /// whole input for error messages ("internally tagged enum E").
        pub fn new(tag_name: &'static str, expecting: &'static str) -> Self {
            TaggedContentVisitor {
                tag_name,
                expecting,
                value: PhantomData,
            }
        }
    }

    impl<'de, T> Visitor<'de> for TaggedContentVisitor<T>
    where
        T: Deserialize<'de>,
    {
        type Value = (T, Content<'de>);

        fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
            formatter.write_str(self.expecting)
        }

        fn visit_seq<S>(self, mut seq: S) -> Result<Self::Value, S::Error>
        where
            S: SeqAccess<'de>,
        {
            let tag = match seq.next_element()? {
                Some(tag) => tag,
                None => {
                    return Err(de::Error::missing_field(self.tag_name));
                }
            };
            let rest = ContentVisitor::new().visit_seq(seq)?;
            Ok((tag, rest))
        }

        fn visit_map<M>(self, mut map: M) -> Result<Self::Value, M::Error>
        where
            M: MapAccess<'de>,
        {
            let mut tag = None;
            let mut vec = Vec::<(Content, Content)>::with_capacity(de::size_hint::cautious::<(
                Content,
                Content,
            )>(map.size_hint()));
            while let Some(key) = map.next_key_seed(TagOrContentVisitor {
                name: self.tag_name,
                value: PhantomData,
            })? {
                match key {
                    TagOrContent::Tag => {
                        if tag.is_some() {
                            return Err(de::Error::duplicate_field(self.tag_name));
                        }
                        tag = Some(map.next_value()?);
                    }
                    TagOrContent::Content(k) => {
                        let v = map.next_value_seed(ContentVisitor::new())?;
                        vec.push((k, v));
                    }
                }
            }
            match tag {
                None => Err(de::Error::missing_field(self.tag_name)),
                Some(tag) => Ok((tag, Content::Map(Rc::new(vec)))),
            }
        }
    }

    // -----------------------------------------------------------------------
    // Flattened fields.

    /// Reads a flattened field from the entries its struct did not claim.
    /// Every entry it uses is taken out of the buffer (set to `None`), so
    /// the next flattened field and the unknown-field check see only the
    /// rest.
    ///
    /// - a struct takes the entries whose keys are its field names;
    /// - a map takes every remaining entry;
    /// - an option is `Some` when its inner value reads from the entries,
    ///   else `None` (and then takes nothing);
    /// - an enum takes the first entry whose key names one of its variants;
    /// - unit and unit structs take nothing;
    /// - scalars and sequences fail with "can only flatten structs and
    ///   maps".
    pub struct FlatMapDeserializer<'a, 'de: 'a, E>(
        pub &'a mut Vec<Option<(Content<'de>, Content<'de>)>>,
        pub PhantomData<E>,
    );

    impl<'a, 'de, E> FlatMapDeserializer<'a, 'de, E>
    where
        E: Error,
    {
        fn deserialize_other<V>() -> Result<V, E> {
            Err(Error::custom("can only flatten structs and maps"))
        }
    }

    macro_rules! forward_to_deserialize_other {
        ($($func:ident ($($arg:ty),*))*) => {
            $(
                fn $func<V>(self, $(_: $arg,)* _visitor: V) -> Result<V::Value, Self::Error>
                where
                    V: Visitor<'de>,
                {
                    Self::deserialize_other()
                }
            )*
        }
    }

    impl<'a, 'de, E> Deserializer<'de> for FlatMapDeserializer<'a, 'de, E>
    where
        E: Error,
    {
        type Error = E;

        fn deserialize_any<V>(self, visitor: V) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            self.deserialize_map(visitor)
        }

        fn deserialize_enum<V>(
            self,
            name: &'static str,
            variants: &'static [&'static str],
            visitor: V,
        ) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            for entry in self.0.iter_mut() {
                let names_variant = match entry {
                    Some((key, _)) => key.as_str().is_some_and(|k| variants.contains(&k)),
                    None => false,
                };
                if names_variant {
                    let (key, value) = entry.take().unwrap();
                    return visitor.visit_enum(EnumDeserializer::new(key, Some(value)));
                }
            }
            Err(Error::custom(format_args!(
                "no variant of enum {} found in flattened data",
                name
            )))
        }

        fn deserialize_map<V>(self, visitor: V) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            visitor.visit_map(FlatMapAccess {
                iter: self.0.iter_mut(),
                pending_content: None,
                fields: None,
                err: PhantomData,
            })
        }

        fn deserialize_struct<V>(
            self,
            _: &'static str,
            fields: &'static [&'static str],
            visitor: V,
        ) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            visitor.visit_map(FlatMapAccess {
                iter: self.0.iter_mut(),
                pending_content: None,
                fields: Some(fields),
                err: PhantomData,
            })
        }

        fn deserialize_newtype_struct<V>(
            self,
            _name: &str,
            visitor: V,
        ) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            visitor.visit_newtype_struct(self)
        }

        fn deserialize_option<V>(self, visitor: V) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            if !self.0.iter().any(Option::is_some) {
                return visitor.visit_none();
            }
            // The inner value is tried on the entries; if it cannot be read
            // the option is `None` and the entries it took are put back for
            // the fields after it and the unknown-field check.
            match visitor.__private_visit_untagged_option(FlatMapTrialDeserializer {
                entries: self.0,
                err: PhantomData::<E>,
            }) {
                Ok(value) => Ok(value),
                Err(()) => Err(Error::custom(
                    "a flattened option needs a visitor that can fall back to none",
                )),
            }
        }

        fn deserialize_unit<V>(self, visitor: V) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            visitor.visit_unit()
        }

        fn deserialize_unit_struct<V>(
            self,
            _name: &'static str,
            visitor: V,
        ) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            visitor.visit_unit()
        }

        fn deserialize_ignored_any<V>(self, visitor: V) -> Result<V::Value, Self::Error>
        where
            V: Visitor<'de>,
        {
            visitor.visit_unit()
        }

        forward_to_deserialize_other! {
            deserialize_bool()
            deserialize_i8()
            deserialize_i16()
            deserialize_i32()
            deserialize_i64()
            deserialize_i128()
            deserialize_u8()
            deserialize_u16()
            deserialize_u32()
            deserialize_u64()
            deserialize_u128()
            deserialize_f32()
            deserialize_f64()
            deserialize_char()
            deserialize_str()
            deserialize_string()
            deserialize_bytes()
            deserialize_byte_buf()
            deserialize_seq()
            deserialize_tuple(usize)
            deserialize_tuple_struct(&'static str, usize)
            deserialize_identifier()
        }
    }

    // A `FlatMapDeserializer` whose reads leave the entries as they were
    // when they fail, so that a flattened option can try its inner value.
    struct FlatMapTrialDeserializer<'a, 'de: 'a, E> {
        entries: &'a mut Vec<Option<(Content<'de>, Content<'de>)>>,
        err: PhantomData<E>,
    }

    impl<'a, 'de, E> FlatMapTrialDeserializer<'a, 'de, E>
    where
        E: Error,
    {
        fn attempt<T>(
            self,
            read: impl FnOnce(FlatMapDeserializer<'_, 'de, E>) -> Result<T, E>,
        ) -> Result<T, E> {
            let saved = self.entries.clone();
            let result = read(FlatMapDeserializer(&mut *self.entries, PhantomData));
            if result.is_err() {
                *self.entries = saved;
            }
            result
        }
    }

    macro_rules! forward_to_flat_map_attempt {
        ($($func:ident ($($arg:ident : $ty:ty),*))*) => {
            $(
                fn $func<V>(self, $($arg: $ty,)* visitor: V) -> Result<V::Value, Self::Error>
                where
                    V: Visitor<'de>,
                {
                    self.attempt(|d| d.$func($($arg,)* visitor))
                }
            )*
        }
    }

    impl<'a, 'de, E> Deserializer<'de> for FlatMapTrialDeserializer<'a, 'de, E>
    where
        E: Error,
    {
        type Error = E;

        forward_to_flat_map_attempt! {
            deserialize_any()
            deserialize_bool()
            deserialize_i8()
            deserialize_i16()
            deserialize_i32()
            deserialize_i64()
            deserialize_i128()
            deserialize_u8()
            deserialize_u16()
            deserialize_u32()
            deserialize_u64()
            deserialize_u128()
            deserialize_f32()
            deserialize_f64()
            deserialize_char()
            deserialize_str()
            deserialize_string()
            deserialize_bytes()
            deserialize_byte_buf()
            deserialize_option()
            deserialize_unit()
            deserialize_unit_struct(name: &'static str)
            deserialize_newtype_struct(name: &'static str)
            deserialize_seq()
            deserialize_tuple(len: usize)
            deserialize_tuple_struct(name: &'static str, len: usize)
            deserialize_map()
            deserialize_struct(name: &'static str, fields: &'static [&'static str])
            deserialize_enum(name: &'static str, variants: &'static [&'static str])
            deserialize_identifier()
            deserialize_ignored_any()
        }
    }

    // Hands out the buffered entries a flattened value takes: all of them,
    // or only those whose keys are in `fields`.
    struct FlatMapAccess<'a, 'de: 'a, E> {
        iter: core::slice::IterMut<'a, Option<(Content<'de>, Content<'de>)>>,
        pending_content: Option<Content<'de>>,
        fields: Option<&'static [&'static str]>,
        err: PhantomData<E>,
    }

    impl<'a, 'de, E> FlatMapAccess<'a, 'de, E> {
        fn wants(&self, key: &Content) -> bool {
            match self.fields {
                None => true,
                Some(fields) => key.as_str().is_some_and(|k| fields.contains(&k)),
            }
        }
    }

    impl<'a, 'de, E> MapAccess<'de> for FlatMapAccess<'a, 'de, E>
    where
        E: Error,
    {
        type Error = E;

        fn next_key_seed<T>(&mut self, seed: T) -> Result<Option<T::Value>, Self::Error>
        where
            T: DeserializeSeed<'de>,
        {
            while let Some(entry) = self.iter.next() {
                let wanted = match entry {
                    Some((key, _)) => self.wants(key),
                    None => false,
                };
                if wanted {
                    let (key, content) = entry.take().unwrap();
                    self.pending_content = Some(content);
                    return seed.deserialize(ContentDeserializer::new(key)).map(Some);
                }
            }
            Ok(None)
        }

        fn next_value_seed<T>(&mut self, seed: T) -> Result<T::Value, Self::Error>
        where
            T: DeserializeSeed<'de>,
        {
            match self.pending_content.take() {
                Some(value) => seed.deserialize(ContentDeserializer::new(value)),
                None => Err(Error::custom("value is missing")),
            }
        }
    }

    // -----------------------------------------------------------------------
    // Borrowing `Cow` fields (`#[brelk(borrow)]`).

    /// Reads a `Cow<str>` that borrows from the input when the input hands
    /// out a borrowed string, and owns a copy otherwise.
    pub fn borrow_cow_str<'de: 'a, 'a, D, R>(deserializer: D) -> Result<R, D::Error>
    where
        D: Deserializer<'de>,
        R: From<Cow<'a, str>>,
    {
        struct CowStrVisitor;

        impl<'a> Visitor<'a> for CowStrVisitor {
            type Value = Cow<'a, str>;

            fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                formatter.write_str("a string")
            }

            fn visit_str<E>(self, v: &str) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Owned(v.to_owned()))
            }

            fn visit_borrowed_str<E>(self, v: &'a str) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Borrowed(v))
            }

            fn visit_string<E>(self, v: String) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Owned(v))
            }

            fn visit_bytes<E>(self, v: &[u8]) -> Result<Self::Value, E>
            where
                E: Error,
            {
                match str::from_utf8(v) {
                    Ok(s) => Ok(Cow::Owned(s.to_owned())),
                    Err(_) => Err(Error::invalid_value(Unexpected::Bytes(v), &self)),
                }
            }

            fn visit_borrowed_bytes<E>(self, v: &'a [u8]) -> Result<Self::Value, E>
            where
                E: Error,
            {
                match str::from_utf8(v) {
                    Ok(s) => Ok(Cow::Borrowed(s)),
                    Err(_) => Err(Error::invalid_value(Unexpected::Bytes(v), &self)),
                }
            }

            fn visit_byte_buf<E>(self, v: Vec<u8>) -> Result<Self::Value, E>
            where
                E: Error,
            {
                match String::from_utf8(v) {
                    Ok(s) => Ok(Cow::Owned(s)),
                    Err(e) => Err(Error::invalid_value(
                        Unexpected::Bytes(&e.into_bytes()),
                        &self,
                    )),
                }
            }
        }

        deserializer.deserialize_str(CowStrVisitor).map(From::from)
    }

    /// Reads a `Cow<[u8]>` that borrows from the input when it can.
    pub fn borrow_cow_bytes<'de: 'a, 'a, D, R>(deserializer: D) -> Result<R, D::Error>
    where
        D: Deserializer<'de>,
        R: From<Cow<'a, [u8]>>,
    {
        struct CowBytesVisitor;

        impl<'a> Visitor<'a> for CowBytesVisitor {
            type Value = Cow<'a, [u8]>;

            fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                formatter.write_str("a byte array")
            }

            fn visit_str<E>(self, v: &str) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Owned(v.as_bytes().to_vec()))
            }

            fn visit_borrowed_str<E>(self, v: &'a str) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Borrowed(v.as_bytes()))
            }

            fn visit_string<E>(self, v: String) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Owned(v.into_bytes()))
            }

            fn visit_bytes<E>(self, v: &[u8]) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Owned(v.to_vec()))
            }

            fn visit_borrowed_bytes<E>(self, v: &'a [u8]) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Borrowed(v))
            }

            fn visit_byte_buf<E>(self, v: Vec<u8>) -> Result<Self::Value, E>
            where
                E: Error,
            {
                Ok(Cow::Owned(v))
            }
        }

        deserializer
            .deserialize_bytes(CowBytesVisitor)
            .map(From::from)
    }
}
