// Deserialize implementations for primitive and standard-library types.

use crate::lib::*;

use crate::de::format::Buf;
use crate::de::{
    Deserialize, DeserializeSeed, Deserializer, EnumAccess, Error, IgnoredAny, MapAccess,
    SeqAccess, Unexpected, VariantAccess, Visitor,
};

#[cfg(feature = "alloc")]
use crate::de::size_hint;

// ---------------------------------------------------------------------------

struct UnitVisitor;

impl<'de> Visitor<'de> for UnitVisitor {
    type Value = ();

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("unit")
    }

    fn visit_unit<E>(self) -> Result<(), E>
    where
        E: Error,
    {
        Ok(())
    }
}

impl<'de> Deserialize<'de> for () {
    fn deserialize<D>(deserializer: D) -> Result<(), D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_unit(UnitVisitor)
    }
}

struct BoolVisitor;

impl<'de> Visitor<'de> for BoolVisitor {
    type Value = bool;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("a boolean")
    }

    fn visit_bool<E>(self, v: bool) -> Result<bool, E>
    where
        E: Error,
    {
        Ok(v)
    }
}

impl<'de> Deserialize<'de> for bool {
    fn deserialize<D>(deserializer: D) -> Result<bool, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_bool(BoolVisitor)
    }
}

// ---------------------------------------------------------------------------
// Integers accept any integer input that fits the target type; a value out
// of range is an `invalid_value` naming the value read.

fn wide_int_unexpected<T: Display>(buf: &mut Buf<64>, v: T, ty: &str) {
    let _ = write!(buf, "integer `{}` as {}", v, ty);
}

macro_rules! int_impl {
    ($ty:ident, $deserialize:ident) => {
        impl<'de> Deserialize<'de> for $ty {
            fn deserialize<D>(deserializer: D) -> Result<$ty, D::Error>
            where
                D: Deserializer<'de>,
            {
                struct IntVisitor;

                impl<'de> Visitor<'de> for IntVisitor {
                    type Value = $ty;

                    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                        formatter.write_str(stringify!($ty))
                    }

                    fn visit_i8<E: Error>(self, v: i8) -> Result<$ty, E> {
                        self.visit_i64(v as i64)
                    }

                    fn visit_i16<E: Error>(self, v: i16) -> Result<$ty, E> {
                        self.visit_i64(v as i64)
                    }

                    fn visit_i32<E: Error>(self, v: i32) -> Result<$ty, E> {
                        self.visit_i64(v as i64)
                    }

                    fn visit_i64<E: Error>(self, v: i64) -> Result<$ty, E> {
                        <$ty>::try_from(v)
                            .map_err(|_| Error::invalid_value(Unexpected::Signed(v), &self))
                    }

                    fn visit_u8<E: Error>(self, v: u8) -> Result<$ty, E> {
                        self.visit_u64(v as u64)
                    }

                    fn visit_u16<E: Error>(self, v: u16) -> Result<$ty, E> {
                        self.visit_u64(v as u64)
                    }

                    fn visit_u32<E: Error>(self, v: u32) -> Result<$ty, E> {
                        self.visit_u64(v as u64)
                    }

                    fn visit_u64<E: Error>(self, v: u64) -> Result<$ty, E> {
                        <$ty>::try_from(v)
                            .map_err(|_| Error::invalid_value(Unexpected::Unsigned(v), &self))
                    }

                    #[allow(irrefutable_let_patterns)]
                    fn visit_i128<E: Error>(self, v: i128) -> Result<$ty, E> {
                        if let Ok(n) = <$ty>::try_from(v) {
                            return Ok(n);
                        }
                        match i64::try_from(v) {
                            Ok(small) => {
                                Err(Error::invalid_value(Unexpected::Signed(small), &self))
                            }
                            Err(_) => {
                                let mut buf = Buf::<64>::new();
                                wide_int_unexpected(&mut buf, v, "i128");
                                Err(Error::invalid_value(Unexpected::Other(buf.as_str()), &self))
                            }
                        }
                    }

                    #[allow(irrefutable_let_patterns)]
                    fn visit_u128<E: Error>(self, v: u128) -> Result<$ty, E> {
                        if let Ok(n) = <$ty>::try_from(v) {
                            return Ok(n);
                        }
                        match u64::try_from(v) {
                            Ok(small) => {
                                Err(Error::invalid_value(Unexpected::Unsigned(small), &self))
                            }
                            Err(_) => {
                                let mut buf = Buf::<64>::new();
                                wide_int_unexpected(&mut buf, v, "u128");
                                Err(Error::invalid_value(Unexpected::Other(buf.as_str()), &self))
                            }
                        }
                    }
                }

                deserializer.$deserialize(IntVisitor)
            }
        }
    };
}

int_impl!(i8, deserialize_i8);
int_impl!(i16, deserialize_i16);
int_impl!(i32, deserialize_i32);
int_impl!(i64, deserialize_i64);
int_impl!(i128, deserialize_i128);
int_impl!(isize, deserialize_i64);
int_impl!(u8, deserialize_u8);
int_impl!(u16, deserialize_u16);
int_impl!(u32, deserialize_u32);
int_impl!(u64, deserialize_u64);
int_impl!(u128, deserialize_u128);
int_impl!(usize, deserialize_u64);

// Floats accept floats and integers (rounded to the nearest float).
macro_rules! float_impl {
    ($ty:ident, $deserialize:ident) => {
        impl<'de> Deserialize<'de> for $ty {
            fn deserialize<D>(deserializer: D) -> Result<$ty, D::Error>
            where
                D: Deserializer<'de>,
            {
                struct FloatVisitor;

                impl<'de> Visitor<'de> for FloatVisitor {
                    type Value = $ty;

                    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                        formatter.write_str(stringify!($ty))
                    }

                    fn visit_f32<E: Error>(self, v: f32) -> Result<$ty, E> {
                        Ok(v as $ty)
                    }

                    fn visit_f64<E: Error>(self, v: f64) -> Result<$ty, E> {
                        Ok(v as $ty)
                    }

                    fn visit_i64<E: Error>(self, v: i64) -> Result<$ty, E> {
                        Ok(v as $ty)
                    }

                    fn visit_u64<E: Error>(self, v: u64) -> Result<$ty, E> {
                        Ok(v as $ty)
                    }

                    #[allow(irrefutable_let_patterns)]
                    fn visit_i128<E: Error>(self, v: i128) -> Result<$ty, E> {
                        Ok(v as $ty)
                    }

                    fn visit_u128<E: Error>(self, v: u128) -> Result<$ty, E> {
                        Ok(v as $ty)
                    }
                }

                deserializer.$deserialize(FloatVisitor)
            }
        }
    };
}

float_impl!(f32, deserialize_f32);
float_impl!(f64, deserialize_f64);

// ---------------------------------------------------------------------------

struct CharVisitor;

impl<'de> Visitor<'de> for CharVisitor {
    type Value = char;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("a character")
    }

    fn visit_char<E: Error>(self, v: char) -> Result<char, E> {
        Ok(v)
    }

    fn visit_str<E: Error>(self, v: &str) -> Result<char, E> {
        let mut chars = v.chars();
        match (chars.next(), chars.next()) {
            (Some(c), None) => Ok(c),
            _ => Err(Error::invalid_value(Unexpected::Str(v), &self)),
        }
    }
}

impl<'de> Deserialize<'de> for char {
    fn deserialize<D>(deserializer: D) -> Result<char, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_char(CharVisitor)
    }
}

// ---------------------------------------------------------------------------

#[cfg(feature = "alloc")]
struct StringVisitor;

#[cfg(feature = "alloc")]
impl<'de> Visitor<'de> for StringVisitor {
    type Value = String;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("a string")
    }

    fn visit_str<E: Error>(self, v: &str) -> Result<String, E> {
        Ok(v.to_owned())
    }

    fn visit_string<E: Error>(self, v: String) -> Result<String, E> {
        Ok(v)
    }

    fn visit_bytes<E: Error>(self, v: &[u8]) -> Result<String, E> {
        match str::from_utf8(v) {
            Ok(s) => Ok(s.to_owned()),
            Err(_) => Err(Error::invalid_value(Unexpected::Bytes(v), &self)),
        }
    }

    fn visit_byte_buf<E: Error>(self, v: Vec<u8>) -> Result<String, E> {
        match String::from_utf8(v) {
            Ok(s) => Ok(s),
            Err(e) => Err(Error::invalid_value(
                Unexpected::Bytes(&e.into_bytes()),
                &self,
            )),
        }
    }
}

#[cfg(feature = "alloc")]
impl<'de> Deserialize<'de> for String {
    fn deserialize<D>(deserializer: D) -> Result<String, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_string(StringVisitor)
    }
}

// A `&str` can only point into the input, so only a borrowed string will do;
// a transient or owned one fails with a type error.
struct BorrowedStrVisitor;

impl<'de> Visitor<'de> for BorrowedStrVisitor {
    type Value = &'de str;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("a borrowed string")
    }

    fn visit_borrowed_str<E: Error>(self, v: &'de str) -> Result<&'de str, E> {
        Ok(v)
    }

    fn visit_borrowed_bytes<E: Error>(self, v: &'de [u8]) -> Result<&'de str, E> {
        str::from_utf8(v).map_err(|_| Error::invalid_value(Unexpected::Bytes(v), &self))
    }
}

impl<'de: 'a, 'a> Deserialize<'de> for &'a str {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_str(BorrowedStrVisitor)
    }
}

struct BorrowedBytesVisitor;

impl<'de> Visitor<'de> for BorrowedBytesVisitor {
    type Value = &'de [u8];

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("a borrowed byte array")
    }

    fn visit_borrowed_bytes<E: Error>(self, v: &'de [u8]) -> Result<&'de [u8], E> {
        Ok(v)
    }

    fn visit_borrowed_str<E: Error>(self, v: &'de str) -> Result<&'de [u8], E> {
        Ok(v.as_bytes())
    }
}

impl<'de: 'a, 'a> Deserialize<'de> for &'a [u8] {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_bytes(BorrowedBytesVisitor)
    }
}

// ---------------------------------------------------------------------------

struct OptionVisitor<T> {
    marker: PhantomData<T>,
}

impl<'de, T> Visitor<'de> for OptionVisitor<T>
where
    T: Deserialize<'de>,
{
    type Value = Option<T>;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("option")
    }

    fn visit_unit<E: Error>(self) -> Result<Option<T>, E> {
        Ok(None)
    }

    fn visit_none<E: Error>(self) -> Result<Option<T>, E> {
        Ok(None)
    }

    fn visit_some<D>(self, deserializer: D) -> Result<Option<T>, D::Error>
    where
        D: Deserializer<'de>,
    {
        T::deserialize(deserializer).map(Some)
    }

    fn __private_visit_untagged_option<D>(self, deserializer: D) -> Result<Option<T>, ()>
    where
        D: Deserializer<'de>,
    {
        Ok(T::deserialize(deserializer).ok())
    }
}

impl<'de, T> Deserialize<'de> for Option<T>
where
    T: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Option<T>, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_option(OptionVisitor {
            marker: PhantomData,
        })
    }
}

struct PhantomDataVisitor<T: ?Sized> {
    marker: PhantomData<T>,
}

impl<'de, T> Visitor<'de> for PhantomDataVisitor<T>
where
    T: ?Sized,
{
    type Value = PhantomData<T>;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("unit")
    }

    fn visit_unit<E: Error>(self) -> Result<PhantomData<T>, E> {
        Ok(PhantomData)
    }
}

impl<'de, T> Deserialize<'de> for PhantomData<T>
where
    T: ?Sized,
{
    fn deserialize<D>(deserializer: D) -> Result<PhantomData<T>, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_unit_struct(
            "PhantomData",
            PhantomDataVisitor {
                marker: PhantomData,
            },
        )
    }
}

// ---------------------------------------------------------------------------
// Identifiers of the two-name structs and enums below: a field or variant
// given by name, by name as bytes, or by index.

#[derive(Copy, Clone)]
enum IdentKind {
    Field,
    Variant,
}

#[derive(Copy, Clone)]
struct IdentSeed {
    kind: IdentKind,
    names: &'static [&'static str],
}

impl IdentSeed {
    fn field(names: &'static [&'static str]) -> Self {
        IdentSeed {
            kind: IdentKind::Field,
            names,
        }
    }

    fn variant(names: &'static [&'static str]) -> Self {
        IdentSeed {
            kind: IdentKind::Variant,
            names,
        }
    }

    fn unknown<E: Error>(&self, name: &str) -> E {
        match self.kind {
            IdentKind::Field => E::unknown_field(name, self.names),
            IdentKind::Variant => E::unknown_variant(name, self.names),
        }
    }
}

impl<'de> Visitor<'de> for IdentSeed {
    type Value = usize;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        match self.kind {
            IdentKind::Field => formatter.write_str("a field identifier"),
            IdentKind::Variant => formatter.write_str("a variant identifier"),
        }
    }

    fn visit_u64<E: Error>(self, v: u64) -> Result<usize, E> {
        match usize::try_from(v) {
            Ok(i) if i < self.names.len() => Ok(i),
            _ => {
                let mut buf = Buf::<64>::new();
                let what = match self.kind {
                    IdentKind::Field => "field",
                    IdentKind::Variant => "variant",
                };
                let _ = write!(buf, "{} index 0 <= i < {}", what, self.names.len());
                Err(E::invalid_value(Unexpected::Unsigned(v), &buf.as_str()))
            }
        }
    }

    fn visit_str<E: Error>(self, v: &str) -> Result<usize, E> {
        match self.names.iter().position(|name| *name == v) {
            Some(i) => Ok(i),
            None => Err(self.unknown(v)),
        }
    }

    fn visit_bytes<E: Error>(self, v: &[u8]) -> Result<usize, E> {
        match self.names.iter().position(|name| name.as_bytes() == v) {
            Some(i) => Ok(i),
            None => match str::from_utf8(v) {
                Ok(s) => Err(self.unknown(s)),
                Err(_) => Err(E::invalid_value(Unexpected::Bytes(v), &self)),
            },
        }
    }
}

impl<'de> DeserializeSeed<'de> for IdentSeed {
    type Value = usize;

    fn deserialize<D>(self, deserializer: D) -> Result<usize, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_identifier(self)
    }
}

// ---------------------------------------------------------------------------

const RESULT_VARIANTS: &[&str] = &["Ok", "Err"];

struct ResultVisitor<T, E> {
    marker: PhantomData<(T, E)>,
}

impl<'de, T, E> Visitor<'de> for ResultVisitor<T, E>
where
    T: Deserialize<'de>,
    E: Deserialize<'de>,
{
    type Value = Result<T, E>;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("enum Result")
    }

    fn visit_enum<A>(self, data: A) -> Result<Self::Value, A::Error>
    where
        A: EnumAccess<'de>,
    {
        match data.variant_seed(IdentSeed::variant(RESULT_VARIANTS))? {
            (0, variant) => variant.newtype_variant().map(Ok),
            (_, variant) => variant.newtype_variant().map(Err),
        }
    }
}

impl<'de, T, E> Deserialize<'de> for Result<T, E>
where
    T: Deserialize<'de>,
    E: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_enum(
            "Result",
            RESULT_VARIANTS,
            ResultVisitor {
                marker: PhantomData,
            },
        )
    }
}

// ---------------------------------------------------------------------------

// Skips what a fixed-length sequence holds past its end and fails with
// its true length, so surplus input is never dropped silently.
fn reject_surplus<'de, A>(
    mut seq: A,
    read: usize,
    exp: &dyn crate::de::Expected,
) -> Result<(), A::Error>
where
    A: SeqAccess<'de>,
{
    let mut extra = 0usize;
    while let Some(IgnoredAny) = seq.next_element()? {
        extra += 1;
    }
    if extra == 0 {
        Ok(())
    } else {
        Err(Error::invalid_length(read + extra, exp))
    }
}

macro_rules! tuple_impls {
    ($($len:tt => ($($n:tt $name:ident)+))+) => {
        $(
            impl<'de, $($name),+> Deserialize<'de> for ($($name,)+)
            where
                $($name: Deserialize<'de>,)+
            {
                fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
                where
                    D: Deserializer<'de>,
                {
                    struct TupleVisitor<$($name,)+> {
                        marker: PhantomData<($($name,)+)>,
                    }

                    impl<'de, $($name),+> Visitor<'de> for TupleVisitor<$($name,)+>
                    where
                        $($name: Deserialize<'de>,)+
                    {
                        type Value = ($($name,)+);

                        fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                            formatter.write_str(concat!("a tuple of size ", $len))
                        }

                        #[allow(non_snake_case)]
                        fn visit_seq<A>(self, mut seq: A) -> Result<Self::Value, A::Error>
                        where
                            A: SeqAccess<'de>,
                        {
                            $(
                                let $name = match seq.next_element()? {
                                    Some(value) => value,
                                    None => return Err(Error::invalid_length($n, &self)),
                                };
                            )+
                            reject_surplus(seq, $len, &self)?;
                            Ok(($($name,)+))
                        }
                    }

                    deserializer.deserialize_tuple($len, TupleVisitor { marker: PhantomData })
                }
            }
        )+
    };
}

tuple_impls! {
    1 => (0 T0)
    2 => (0 T0 1 T1)
    3 => (0 T0 1 T1 2 T2)
    4 => (0 T0 1 T1 2 T2 3 T3)
    5 => (0 T0 1 T1 2 T2 3 T3 4 T4)
    6 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5)
    7 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6)
    8 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7)
    9 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8)
    10 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8 9 T9)
    11 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8 9 T9 10 T10)
    12 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8 9 T9 10 T10 11 T11)
    13 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8 9 T9 10 T10 11 T11 12 T12)
    14 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8 9 T9 10 T10 11 T11 12 T12 13 T13)
    15 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8 9 T9 10 T10 11 T11 12 T12 13 T13 14 T14)
    16 => (0 T0 1 T1 2 T2 3 T3 4 T4 5 T5 6 T6 7 T7 8 T8 9 T9 10 T10 11 T11 12 T12 13 T13 14 T14 15 T15)
}

// Arrays are read as tuples of exactly `N` elements. Elements land in
// `Option` slots so a short input drops what was read without `unsafe`.
struct ArrayVisitor<T, const N: usize> {
    marker: PhantomData<[T; N]>,
}

impl<'de, T, const N: usize> Visitor<'de> for ArrayVisitor<T, N>
where
    T: Deserialize<'de>,
{
    type Value = [T; N];

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        if N == 0 {
            formatter.write_str("an empty array")
        } else {
            write!(formatter, "an array of length {}", N)
        }
    }

    fn visit_seq<A>(self, mut seq: A) -> Result<[T; N], A::Error>
    where
        A: SeqAccess<'de>,
    {
        let mut slots: [Option<T>; N] = core::array::from_fn(|_| None);
        for (i, slot) in slots.iter_mut().enumerate() {
            match seq.next_element()? {
                Some(value) => *slot = Some(value),
                None => return Err(Error::invalid_length(i, &self)),
            }
        }
        reject_surplus(seq, N, &self)?;
        // Every slot was filled above.
        Ok(slots.map(|slot| match slot {
            Some(value) => value,
            None => unreachable!(),
        }))
    }

    // Formats that have no empty sequence write an empty array as a unit.
    fn visit_unit<E: Error>(self) -> Result<[T; N], E> {
        if N == 0 {
            Ok(core::array::from_fn(|_| unreachable!()))
        } else {
            Err(Error::invalid_type(Unexpected::Unit, &self))
        }
    }
}

impl<'de, T, const N: usize> Deserialize<'de> for [T; N]
where
    T: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<[T; N], D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_tuple(
            N,
            ArrayVisitor {
                marker: PhantomData,
            },
        )
    }
}

// ---------------------------------------------------------------------------
// Growable collections start with at most `size_hint::cautious` capacity:
// the length claimed by the input is not trusted for allocation.

#[allow(unused_macros)]
macro_rules! seq_impl {
    (
        $(#[$attr:meta])*
        $ty:ident <T $(: $tbound1:ident $(+ $tbound2:ident)*)* $(, $typaram:ident : $bound1:ident $(+ $bound2:ident)*)*>,
        $access:ident,
        $with_capacity:expr,
        $insert:expr
    ) => {
        $(#[$attr])*
        impl<'de, T $(, $typaram)*> Deserialize<'de> for $ty<T $(, $typaram)*>
        where
            T: Deserialize<'de> $(+ $tbound1 $(+ $tbound2)*)*,
            $($typaram: $bound1 $(+ $bound2)*,)*
        {
            fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
            where
                D: Deserializer<'de>,
            {
                struct SeqVisitor<T $(, $typaram)*> {
                    marker: PhantomData<$ty<T $(, $typaram)*>>,
                }

                impl<'de, T $(, $typaram)*> Visitor<'de> for SeqVisitor<T $(, $typaram)*>
                where
                    T: Deserialize<'de> $(+ $tbound1 $(+ $tbound2)*)*,
                    $($typaram: $bound1 $(+ $bound2)*,)*
                {
                    type Value = $ty<T $(, $typaram)*>;

                    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                        formatter.write_str("a sequence")
                    }

                    #[inline]
                    fn visit_seq<A>(self, mut $access: A) -> Result<Self::Value, A::Error>
                    where
                        A: SeqAccess<'de>,
                    {
                        let mut values = $with_capacity;
                        while let Some(value) = $access.next_element()? {
                            $insert(&mut values, value);
                        }
                        Ok(values)
                    }
                }

                deserializer.deserialize_seq(SeqVisitor { marker: PhantomData })
            }
        }
    };
}

seq_impl!(
    #[cfg(feature = "alloc")]
    Vec<T>,
    seq,
    Vec::with_capacity(size_hint::cautious::<T>(seq.size_hint())),
    Vec::push
);

seq_impl!(
    #[cfg(feature = "alloc")]
    VecDeque<T>,
    seq,
    VecDeque::with_capacity(size_hint::cautious::<T>(seq.size_hint())),
    VecDeque::push_back
);

seq_impl!(
    #[cfg(feature = "alloc")]
    LinkedList<T>,
    seq,
    LinkedList::new(),
    LinkedList::push_back
);

seq_impl!(
    #[cfg(feature = "alloc")]
    BTreeSet<T: Eq + Ord>,
    seq,
    BTreeSet::new(),
    |set: &mut BTreeSet<T>, value| {
        set.insert(value);
    }
);

seq_impl!(
    #[cfg(feature = "alloc")]
    BinaryHeap<T: Ord>,
    seq,
    BinaryHeap::with_capacity(size_hint::cautious::<T>(seq.size_hint())),
    BinaryHeap::push
);

seq_impl!(
    #[cfg(feature = "std")]
    HashSet<T: Eq + Hash, S: BuildHasher + Default>,
    seq,
    HashSet::with_capacity_and_hasher(size_hint::cautious::<T>(seq.size_hint()), S::default()),
    |set: &mut HashSet<T, S>, value| {
        set.insert(value);
    }
);

#[allow(unused_macros)]
macro_rules! map_impl {
    (
        $(#[$attr:meta])*
        $ty:ident <K $(: $kbound1:ident $(+ $kbound2:ident)*)*, V $(, $typaram:ident : $bound1:ident $(+ $bound2:ident)*)*>,
        $access:ident,
        $with_capacity:expr
    ) => {
        $(#[$attr])*
        impl<'de, K, V $(, $typaram)*> Deserialize<'de> for $ty<K, V $(, $typaram)*>
        where
            K: Deserialize<'de> $(+ $kbound1 $(+ $kbound2)*)*,
            V: Deserialize<'de>,
            $($typaram: $bound1 $(+ $bound2)*),*
        {
            fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
            where
                D: Deserializer<'de>,
            {
                struct MapVisitor<K, V $(, $typaram)*> {
                    marker: PhantomData<$ty<K, V $(, $typaram)*>>,
                }

                impl<'de, K, V $(, $typaram)*> Visitor<'de> for MapVisitor<K, V $(, $typaram)*>
                where
                    K: Deserialize<'de> $(+ $kbound1 $(+ $kbound2)*)*,
                    V: Deserialize<'de>,
                    $($typaram: $bound1 $(+ $bound2)*),*
                {
                    type Value = $ty<K, V $(, $typaram)*>;

                    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
                        formatter.write_str("a map")
                    }

                    #[inline]
                    fn visit_map<A>(self, mut $access: A) -> Result<Self::Value, A::Error>
                    where
                        A: MapAccess<'de>,
                    {
                        let mut values = $with_capacity;
                        while let Some((key, value)) = $access.next_entry()? {
                            values.insert(key, value);
                        }
                        Ok(values)
                    }
                }

                deserializer.deserialize_map(MapVisitor { marker: PhantomData })
            }
        }
    };
}

map_impl!(
    #[cfg(feature = "alloc")]
    BTreeMap<K: Ord, V>,
    map,
    BTreeMap::new()
);

map_impl!(
    #[cfg(feature = "std")]
    HashMap<K: Eq + Hash, V, S: BuildHasher + Default>,
    map,
    HashMap::with_capacity_and_hasher(size_hint::cautious::<(K, V)>(map.size_hint()), S::default())
);

// ---------------------------------------------------------------------------

#[cfg(feature = "alloc")]
impl<'de, T> Deserialize<'de> for Box<T>
where
    T: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        T::deserialize(deserializer).map(Box::new)
    }
}

#[cfg(feature = "alloc")]
impl<'de, T> Deserialize<'de> for Box<[T]>
where
    T: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        Vec::<T>::deserialize(deserializer).map(Vec::into_boxed_slice)
    }
}

#[cfg(feature = "alloc")]
impl<'de> Deserialize<'de> for Box<str> {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        String::deserialize(deserializer).map(String::into_boxed_str)
    }
}

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for Box<Path> {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        PathBuf::deserialize(deserializer).map(PathBuf::into_boxed_path)
    }
}

// A `Cow` is always read as its owned form.
#[cfg(feature = "alloc")]
impl<'de, 'a, T> Deserialize<'de> for Cow<'a, T>
where
    T: ?Sized + ToOwned,
    T::Owned: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        T::Owned::deserialize(deserializer).map(Cow::Owned)
    }
}

// Each `Rc`/`Arc` read from the input is a fresh allocation: sharing in the
// original value is not restored.
#[cfg(all(feature = "rc", feature = "alloc"))]
impl<'de, T> Deserialize<'de> for Rc<T>
where
    T: ?Sized,
    Box<T>: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        Box::<T>::deserialize(deserializer).map(Into::into)
    }
}

#[cfg(all(feature = "rc", feature = "alloc"))]
impl<'de, T> Deserialize<'de> for Arc<T>
where
    T: ?Sized,
    Box<T>: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        Box::<T>::deserialize(deserializer).map(Into::into)
    }
}

macro_rules! wrapper_impl {
    ($(#[$attr:meta])* $ty:ident, $new:expr) => {
        $(#[$attr])*
        impl<'de, T> Deserialize<'de> for $ty<T>
        where
            T: Deserialize<'de>,
        {
            fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
            where
                D: Deserializer<'de>,
            {
                T::deserialize(deserializer).map($new)
            }
        }
    };
}

wrapper_impl!(Cell, Cell::new);
wrapper_impl!(RefCell, RefCell::new);
wrapper_impl!(Wrapping, Wrapping);
wrapper_impl!(Reverse, Reverse);
wrapper_impl!(
    #[cfg(feature = "std")]
    Mutex,
    Mutex::new
);
wrapper_impl!(
    #[cfg(feature = "std")]
    RwLock,
    RwLock::new
);

macro_rules! nonzero_impls {
    ($($ty:ident($prim:ident, $unexpected:ident as $wide:ident))*) => {
        $(
            impl<'de> Deserialize<'de> for core::num::$ty {
                fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
                where
                    D: Deserializer<'de>,
                {
                    let value = $prim::deserialize(deserializer)?;
                    match core::num::$ty::new(value) {
                        Some(nonzero) => Ok(nonzero),
                        None => Err(Error::invalid_value(
                            Unexpected::$unexpected(0 as $wide),
                            &concat!("a nonzero ", stringify!($prim)),
                        )),
                    }
                }
            }
        )*
    };
}

nonzero_impls! {
    NonZeroU8(u8, Unsigned as u64)
    NonZeroU16(u16, Unsigned as u64)
    NonZeroU32(u32, Unsigned as u64)
    NonZeroU64(u64, Unsigned as u64)
    NonZeroU128(u128, Unsigned as u64)
    NonZeroUsize(usize, Unsigned as u64)
    NonZeroI8(i8, Signed as i64)
    NonZeroI16(i16, Signed as i64)
    NonZeroI32(i32, Signed as i64)
    NonZeroI64(i64, Signed as i64)
    NonZeroI128(i128, Signed as i64)
    NonZeroIsize(isize, Signed as i64)
}

// ---------------------------------------------------------------------------
// Structs of two named fields: `Duration`, `SystemTime` and the ranges.
// Read from a map (any key order, each key once) or from a sequence of the
// two fields in order.

struct TwoFieldVisitor<A, B> {
    name: &'static str,
    fields: &'static [&'static str],
    marker: PhantomData<(A, B)>,
}

impl<A, B> TwoFieldVisitor<A, B> {
    fn new(name: &'static str, fields: &'static [&'static str]) -> Self {
        TwoFieldVisitor {
            name,
            fields,
            marker: PhantomData,
        }
    }
}

impl<'de, A, B> Visitor<'de> for TwoFieldVisitor<A, B>
where
    A: Deserialize<'de>,
    B: Deserialize<'de>,
{
    type Value = (A, B);

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(formatter, "struct {}", self.name)
    }

    fn visit_seq<S>(self, mut seq: S) -> Result<(A, B), S::Error>
    where
        S: SeqAccess<'de>,
    {
        let a = match seq.next_element()? {
            Some(value) => value,
            None => return Err(Error::invalid_length(0, &self)),
        };
        let b = match seq.next_element()? {
            Some(value) => value,
            None => return Err(Error::invalid_length(1, &self)),
        };
        Ok((a, b))
    }

    fn visit_map<M>(self, mut map: M) -> Result<(A, B), M::Error>
    where
        M: MapAccess<'de>,
    {
        let mut a: Option<A> = None;
        let mut b: Option<B> = None;
        while let Some(index) = map.next_key_seed(IdentSeed::field(self.fields))? {
            if index == 0 {
                if a.is_some() {
                    return Err(Error::duplicate_field(self.fields[0]));
                }
                a = Some(map.next_value()?);
            } else {
                if b.is_some() {
                    return Err(Error::duplicate_field(self.fields[1]));
                }
                b = Some(map.next_value()?);
            }
        }
        let a = a.ok_or_else(|| Error::missing_field(self.fields[0]))?;
        let b = b.ok_or_else(|| Error::missing_field(self.fields[1]))?;
        Ok((a, b))
    }
}

const RANGE_FIELDS: &[&str] = &["start", "end"];

impl<'de, Idx> Deserialize<'de> for Range<Idx>
where
    Idx: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        let (start, end) = deserializer.deserialize_struct(
            "Range",
            RANGE_FIELDS,
            TwoFieldVisitor::new("Range", RANGE_FIELDS),
        )?;
        Ok(start..end)
    }
}

impl<'de, Idx> Deserialize<'de> for RangeInclusive<Idx>
where
    Idx: Deserialize<'de>,
{
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        let (start, end) = deserializer.deserialize_struct(
            "RangeInclusive",
            RANGE_FIELDS,
            TwoFieldVisitor::new("RangeInclusive", RANGE_FIELDS),
        )?;
        Ok(RangeInclusive::new(start, end))
    }
}

const NANOS_PER_SEC: u32 = 1_000_000_000;

// `Duration::new` panics when the carried nanoseconds overflow the seconds;
// an input must never be able to do that.
fn checked_duration<E: Error>(secs: u64, nanos: u32, what: &str) -> Result<Duration, E> {
    match secs.checked_add(u64::from(nanos / NANOS_PER_SEC)) {
        Some(_) => Ok(Duration::new(secs, nanos)),
        None => Err(E::custom(format_args!("overflow deserializing {}", what))),
    }
}

const DURATION_FIELDS: &[&str] = &["secs", "nanos"];

impl<'de> Deserialize<'de> for Duration {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        let (secs, nanos): (u64, u32) = deserializer.deserialize_struct(
            "Duration",
            DURATION_FIELDS,
            TwoFieldVisitor::new("Duration", DURATION_FIELDS),
        )?;
        checked_duration(secs, nanos, "Duration")
    }
}

#[cfg(feature = "std")]
const SYSTEM_TIME_FIELDS: &[&str] = &["secs_since_epoch", "nanos_since_epoch"];

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for SystemTime {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        let (secs, nanos): (u64, u32) = deserializer.deserialize_struct(
            "SystemTime",
            SYSTEM_TIME_FIELDS,
            TwoFieldVisitor::new("SystemTime", SYSTEM_TIME_FIELDS),
        )?;
        let since_epoch = checked_duration(secs, nanos, "SystemTime")?;
        match UNIX_EPOCH.checked_add(since_epoch) {
            Some(time) => Ok(time),
            None => Err(Error::custom("overflow deserializing SystemTime")),
        }
    }
}

// ---------------------------------------------------------------------------

#[cfg(feature = "std")]
struct PathBufVisitor;

#[cfg(feature = "std")]
impl<'de> Visitor<'de> for PathBufVisitor {
    type Value = PathBuf;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("path string")
    }

    fn visit_str<E: Error>(self, v: &str) -> Result<PathBuf, E> {
        Ok(From::from(v))
    }

    fn visit_string<E: Error>(self, v: String) -> Result<PathBuf, E> {
        Ok(From::from(v))
    }

    fn visit_bytes<E: Error>(self, v: &[u8]) -> Result<PathBuf, E> {
        str::from_utf8(v)
            .map(From::from)
            .map_err(|_| Error::invalid_value(Unexpected::Bytes(v), &self))
    }

    fn visit_byte_buf<E: Error>(self, v: Vec<u8>) -> Result<PathBuf, E> {
        String::from_utf8(v)
            .map(From::from)
            .map_err(|e| Error::invalid_value(Unexpected::Bytes(&e.into_bytes()), &self))
    }
}

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for PathBuf {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_string(PathBufVisitor)
    }
}

#[cfg(all(feature = "std", any(unix, windows)))]
const OSSTR_VARIANTS: &[&str] = &["Unix", "Windows"];

#[cfg(all(feature = "std", any(unix, windows)))]
struct OsStringVisitor;

#[cfg(all(feature = "std", any(unix, windows)))]
impl<'de> Visitor<'de> for OsStringVisitor {
    type Value = OsString;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str("os string")
    }

    #[cfg(unix)]
    fn visit_enum<A>(self, data: A) -> Result<OsString, A::Error>
    where
        A: EnumAccess<'de>,
    {
        use std::os::unix::ffi::OsStringExt;
        match data.variant_seed(IdentSeed::variant(OSSTR_VARIANTS))? {
            (0, v) => v.newtype_variant::<Vec<u8>>().map(OsString::from_vec),
            (_, _) => Err(Error::custom(
                "cannot deserialize Windows OS string on Unix",
            )),
        }
    }

    #[cfg(windows)]
    fn visit_enum<A>(self, data: A) -> Result<OsString, A::Error>
    where
        A: EnumAccess<'de>,
    {
        use std::os::windows::ffi::OsStringExt;
        match data.variant_seed(IdentSeed::variant(OSSTR_VARIANTS))? {
            (1, v) => v
                .newtype_variant::<Vec<u16>>()
                .map(|units| OsString::from_wide(&units)),
            (_, _) => Err(Error::custom(
                "cannot deserialize Unix OS string on Windows",
            )),
        }
    }
}

#[cfg(all(feature = "std", any(unix, windows)))]
impl<'de> Deserialize<'de> for OsString {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        deserializer.deserialize_enum("OsString", OSSTR_VARIANTS, OsStringVisitor)
    }
}

// ---------------------------------------------------------------------------
// Network addresses: parsed from text in human-readable formats, read as
// bytes, tuples and enums in compact ones.

#[cfg(feature = "std")]
struct FromStrVisitor<T> {
    expecting: &'static str,
    marker: PhantomData<T>,
}

#[cfg(feature = "std")]
impl<'de, T> Visitor<'de> for FromStrVisitor<T>
where
    T: core::str::FromStr,
{
    type Value = T;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        formatter.write_str(self.expecting)
    }

    fn visit_str<E: Error>(self, v: &str) -> Result<T, E> {
        v.parse()
            .map_err(|_| Error::invalid_value(Unexpected::Str(v), &self))
    }
}

#[cfg(feature = "std")]
fn parse_human_readable<'de, D, T>(deserializer: D, expecting: &'static str) -> Result<T, D::Error>
where
    D: Deserializer<'de>,
    T: core::str::FromStr,
{
    deserializer.deserialize_str(FromStrVisitor {
        expecting,
        marker: PhantomData,
    })
}

#[cfg(feature = "std")]
struct TwoVariantVisitor<A, B, T> {
    name: &'static str,
    variants: &'static [&'static str],
    first: fn(A) -> T,
    second: fn(B) -> T,
}

#[cfg(feature = "std")]
impl<'de, A, B, T> Visitor<'de> for TwoVariantVisitor<A, B, T>
where
    A: Deserialize<'de>,
    B: Deserialize<'de>,
{
    type Value = T;

    fn expecting(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
        write!(formatter, "enum {}", self.name)
    }

    fn visit_enum<E>(self, data: E) -> Result<T, E::Error>
    where
        E: EnumAccess<'de>,
    {
        match data.variant_seed(IdentSeed::variant(self.variants))? {
            (0, v) => v.newtype_variant().map(self.first),
            (_, v) => v.newtype_variant().map(self.second),
        }
    }
}

#[cfg(feature = "std")]
const ADDR_VARIANTS: &[&str] = &["V4", "V6"];

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for net::IpAddr {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            parse_human_readable(deserializer, "IP address")
        } else {
            deserializer.deserialize_enum(
                "IpAddr",
                ADDR_VARIANTS,
                TwoVariantVisitor {
                    name: "IpAddr",
                    variants: ADDR_VARIANTS,
                    first: net::IpAddr::V4,
                    second: net::IpAddr::V6,
                },
            )
        }
    }
}

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for net::Ipv4Addr {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            parse_human_readable(deserializer, "IPv4 address")
        } else {
            <[u8; 4]>::deserialize(deserializer).map(net::Ipv4Addr::from)
        }
    }
}

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for net::Ipv6Addr {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            parse_human_readable(deserializer, "IPv6 address")
        } else {
            <[u8; 16]>::deserialize(deserializer).map(net::Ipv6Addr::from)
        }
    }
}

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for net::SocketAddr {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            parse_human_readable(deserializer, "socket address")
        } else {
            deserializer.deserialize_enum(
                "SocketAddr",
                ADDR_VARIANTS,
                TwoVariantVisitor {
                    name: "SocketAddr",
                    variants: ADDR_VARIANTS,
                    first: net::SocketAddr::V4,
                    second: net::SocketAddr::V6,
                },
            )
        }
    }
}

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for net::SocketAddrV4 {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            parse_human_readable(deserializer, "IPv4 socket address")
        } else {
            <(net::Ipv4Addr, u16)>::deserialize(deserializer)
                .map(|(ip, port)| net::SocketAddrV4::new(ip, port))
        }
    }
}

#[cfg(feature = "std")]
impl<'de> Deserialize<'de> for net::SocketAddrV6 {
    fn deserialize<D>(deserializer: D) -> Result<Self, D::Error>
    where
        D: Deserializer<'de>,
    {
        if deserializer.is_human_readable() {
            parse_human_readable(deserializer, "IPv6 socket address")
        } else {
            <(net::Ipv6Addr, u16)>::deserialize(deserializer)
                .map(|(ip, port)| net::SocketAddrV6::new(ip, port, 0, 0))
        }
    }
}
