// Macros for format authors.

/// Forwards the listed `deserialize_*` methods of a [`Deserializer`]
/// implementation to its `deserialize_any`.
///
/// A self-describing format often knows what comes next without a hint;
/// its deserializer then implements `deserialize_any` and forwards the rest:
///
/// ```
/// use brelk::de::{self, Deserializer, Visitor};
/// use brelk::forward_to_deserialize_any;
///
/// struct Always42;
///
/// impl<'de> Deserializer<'de> for Always42 {
///     type Error = de::value::Error;
///
///     fn deserialize_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value, Self::Error> {
///         visitor.visit_u8(42)
///     }
///
///     forward_to_deserialize_any! {
///         bool i8 i16 i32 i64 i128 u8 u16 u32 u64 u128 f32 f64 char str string
///         bytes byte_buf option unit unit_struct newtype_struct seq tuple
///         tuple_struct map struct enum identifier ignored_any
///     }
/// }
///
/// let n: u32 = brelk::Deserialize::deserialize(Always42).unwrap();
/// assert_eq!(n, 42);
/// ```
///
/// Method names are given without the `deserialize_` prefix. A lifetime
/// other than `'de` and a visitor type parameter other than `V` can be
/// named with `<W<'q>>` before the list.
///
/// [`Deserializer`]: crate::Deserializer
#[macro_export]
macro_rules! forward_to_deserialize_any {
    (<$visitor:ident: Visitor<$lifetime:tt>> $($func:ident)*) => {
        $($crate::__forward_to_deserialize_any_helper!{$func<$lifetime, $visitor>})*
    };
    ($($func:ident)*) => {
        $($crate::__forward_to_deserialize_any_helper!{$func<'de, V>})*
    };
}

#[doc(hidden)]
#[macro_export]
macro_rules! __forward_to_deserialize_any_method {
    ($func:ident<$l:tt, $v:ident>($($arg:ident : $ty:ty),*)) => {
        #[inline]
        fn $func<$v>(self, $($arg: $ty,)* visitor: $v) -> ::core::result::Result<$v::Value, Self::Error>
        where
            $v: $crate::de::Visitor<$l>,
        {
            $(
                let _ = $arg;
            )*
            self.deserialize_any(visitor)
        }
    };
}

#[doc(hidden)]
#[macro_export]
macro_rules! __forward_to_deserialize_any_helper {
    (bool<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_bool<$l, $v>()} };
    (i8<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_i8<$l, $v>()} };
    (i16<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_i16<$l, $v>()} };
    (i32<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_i32<$l, $v>()} };
    (i64<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_i64<$l, $v>()} };
    (i128<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_i128<$l, $v>()} };
    (u8<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_u8<$l, $v>()} };
    (u16<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_u16<$l, $v>()} };
    (u32<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_u32<$l, $v>()} };
    (u64<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_u64<$l, $v>()} };
    (u128<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_u128<$l, $v>()} };
    (f32<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_f32<$l, $v>()} };
    (f64<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_f64<$l, $v>()} };
    (char<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_char<$l, $v>()} };
    (str<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_str<$l, $v>()} };
    (string<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_string<$l, $v>()} };
    (bytes<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_bytes<$l, $v>()} };
    (byte_buf<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_byte_buf<$l, $v>()} };
    (option<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_option<$l, $v>()} };
    (unit<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_unit<$l, $v>()} };
    (unit_struct<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_unit_struct<$l, $v>(name: &'static str)} };
    (newtype_struct<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_newtype_struct<$l, $v>(name: &'static str)} };
    (seq<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_seq<$l, $v>()} };
    (tuple<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_tuple<$l, $v>(len: usize)} };
    (tuple_struct<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_tuple_struct<$l, $v>(name: &'static str, len: usize)} };
    (map<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_map<$l, $v>()} };
    (struct<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_struct<$l, $v>(name: &'static str, fields: &'static [&'static str])} };
    (enum<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_enum<$l, $v>(name: &'static str, variants: &'static [&'static str])} };
    (identifier<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_identifier<$l, $v>()} };
    (ignored_any<$l:tt, $v:ident>) => { $crate::__forward_to_deserialize_any_method!{deserialize_ignored_any<$l, $v>()} };
}
