// The data-model calls a value makes or accepts, one token per call.

/// One data-model call (when serializing) or one piece of input (when
/// deserializing).
///
/// Compound values open with a token that carries their length (`Seq`,
/// `Map`, `Struct`, ...) and close with the matching `...End` token; their
/// elements, entries or fields come in between.
///
/// **Serializing** checks every name, variant index and length exactly:
/// `serialize_unit_variant("E", 0, "A")` is
/// `UnitVariant { name: "E", variant_index: 0, variant: "A" }`. The three
/// string tokens `Str`, `BorrowedStr` and `String` all stand for one
/// `serialize_str` call, and `Bytes`, `BorrowedBytes` and `ByteBuf` for one
/// `serialize_bytes` call. `SkipField` records a `skip_field` call of a
/// struct or struct variant.
///
/// **Deserializing** hands each token to the visitor through the matching
/// `visit_*` method. The three string tokens decide how a string arrives:
/// `BorrowedStr` through `visit_borrowed_str` (the value may keep it),
/// `Str` through `visit_str` (transient) and `String` through
/// `visit_string` (owned); likewise for bytes. Names, indices and lengths
/// are not checked on this side (the hint a `Deserialize` impl gives may
/// legitimately use another name), and `SkipField` is never read.
///
/// The fields mean the same in every token: `name` is the type's name,
/// `variant_index` the variant's position in its enum, `variant` the
/// variant's name, `len` the length the value announced.
#[derive(Copy, Clone, PartialEq, Debug)]
#[allow(missing_docs)] // the fields, described above
pub enum Token {
    /// `serialize_bool` / `visit_bool`.
    Bool(bool),
    /// `serialize_i8` / `visit_i8`.
    I8(i8),
    /// `serialize_i16` / `visit_i16`.
    I16(i16),
    /// `serialize_i32` / `visit_i32`.
    I32(i32),
    /// `serialize_i64` / `visit_i64`.
    I64(i64),
    /// `serialize_i128` / `visit_i128`.
    I128(i128),
    /// `serialize_u8` / `visit_u8`.
    U8(u8),
    /// `serialize_u16` / `visit_u16`.
    U16(u16),
    /// `serialize_u32` / `visit_u32`.
    U32(u32),
    /// `serialize_u64` / `visit_u64`.
    U64(u64),
    /// `serialize_u128` / `visit_u128`.
    U128(u128),
    /// `serialize_f32` / `visit_f32`.
    F32(f32),
    /// `serialize_f64` / `visit_f64`.
    F64(f64),
    /// `serialize_char` / `visit_char`.
    Char(char),

    /// `serialize_str` / `visit_str`: a string that lives only for the call.
    Str(&'static str),
    /// `serialize_str` / `visit_borrowed_str`: a string borrowed from the
    /// input.
    BorrowedStr(&'static str),
    /// `serialize_str` / `visit_string`: an owned string.
    String(&'static str),

    /// `serialize_bytes` / `visit_bytes`.
    Bytes(&'static [u8]),
    /// `serialize_bytes` / `visit_borrowed_bytes`.
    BorrowedBytes(&'static [u8]),
    /// `serialize_bytes` / `visit_byte_buf`.
    ByteBuf(&'static [u8]),

    /// `serialize_none` / `visit_none`.
    None,
    /// `serialize_some` / `visit_some`; the value follows.
    Some,
    /// `serialize_unit` / `visit_unit`.
    Unit,
    /// `serialize_unit_struct` / `visit_unit`.
    UnitStruct { name: &'static str },
    /// `serialize_unit_variant` / `visit_enum` with a unit variant.
    UnitVariant {
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
    },
    /// `serialize_newtype_struct` / `visit_newtype_struct`; the value
    /// follows.
    NewtypeStruct { name: &'static str },
    /// `serialize_newtype_variant` / `visit_enum` with a newtype variant;
    /// the value follows.
    NewtypeVariant {
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
    },

    /// `serialize_seq` / `visit_seq`; elements follow up to `SeqEnd`.
    Seq { len: Option<usize> },
    /// End of a `Seq`.
    SeqEnd,
    /// `serialize_tuple` / `visit_seq`; elements follow up to `TupleEnd`.
    Tuple { len: usize },
    /// End of a `Tuple`.
    TupleEnd,
    /// `serialize_tuple_struct` / `visit_seq`; fields follow up to
    /// `TupleStructEnd`.
    TupleStruct { name: &'static str, len: usize },
    /// End of a `TupleStruct`.
    TupleStructEnd,
    /// `serialize_tuple_variant` / `visit_enum` with a tuple variant;
    /// fields follow up to `TupleVariantEnd`.
    TupleVariant {
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        len: usize,
    },
    /// End of a `TupleVariant`.
    TupleVariantEnd,
    /// `serialize_map` / `visit_map`; keys and values alternate up to
    /// `MapEnd`.
    Map { len: Option<usize> },
    /// End of a `Map`.
    MapEnd,
    /// `serialize_struct` / `visit_map`; field names and values alternate
    /// up to `StructEnd`.
    Struct { name: &'static str, len: usize },
    /// End of a `Struct`.
    StructEnd,
    /// `serialize_struct_variant` / `visit_enum` with a struct variant;
    /// field names and values alternate up to `StructVariantEnd`.
    StructVariant {
        name: &'static str,
        variant_index: u32,
        variant: &'static str,
        len: usize,
    },
    /// End of a `StructVariant`.
    StructVariantEnd,

    /// Deserializing only: an enum in the form a map-like format writes
    /// it. The variant identifier follows (`Str("A")`, `U32(0)`, ...), then
    /// the variant's content: `Unit` for a unit variant, the value for a
    /// newtype variant, a sequence for a tuple variant, a map or sequence
    /// for a struct variant.
    Enum { name: &'static str },

    /// Serializing only: `skip_field(key)` of a struct or struct variant.
    SkipField(&'static str),
}
