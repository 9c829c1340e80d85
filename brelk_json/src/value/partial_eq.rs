//! `Value == 1`, `"text" == Value`, `Value == true` and the like, in both
//! directions.

use crate::value::Value;

fn eq_str(v: &Value, other: &str) -> bool {
    v.as_str() == Some(other)
}

fn eq_i128(v: &Value, other: i128) -> bool {
    v.as_number().and_then(|n| n.as_i128()) == Some(other)
        && !v.as_number().is_some_and(|n| n.is_f64())
}

fn eq_u128(v: &Value, other: u128) -> bool {
    v.as_number().and_then(|n| n.as_u128()) == Some(other)
}

fn eq_f64(v: &Value, other: f64) -> bool {
    v.as_number()
        .is_some_and(|n| n.is_f64() && n.as_f64() == Some(other))
}

macro_rules! both_ways {
    ($($ty:ty => |$v:ident, $o:ident| $eq:expr;)*) => {$(
        impl PartialEq<$ty> for Value {
            fn eq(&self, other: &$ty) -> bool {
                let ($v, $o) = (self, other);
                $eq
            }
        }

        impl PartialEq<Value> for $ty {
            fn eq(&self, other: &Value) -> bool {
                let ($v, $o) = (other, self);
                $eq
            }
        }

        impl PartialEq<$ty> for &Value {
            fn eq(&self, other: &$ty) -> bool {
                let ($v, $o) = (*self, other);
                $eq
            }
        }

        impl PartialEq<$ty> for &mut Value {
            fn eq(&self, other: &$ty) -> bool {
                let ($v, $o) = (&**self, other);
                $eq
            }
        }
    )*};
}

both_ways! {
    str => |v, o| eq_str(v, o);
    String => |v, o| eq_str(v, o);
    bool => |v, o| v.as_bool() == Some(*o);
    i8 => |v, o| eq_i128(v, *o as i128);
    i16 => |v, o| eq_i128(v, *o as i128);
    i32 => |v, o| eq_i128(v, *o as i128);
    i64 => |v, o| eq_i128(v, *o as i128);
    i128 => |v, o| eq_i128(v, *o);
    isize => |v, o| eq_i128(v, *o as i128);
    u8 => |v, o| eq_u128(v, *o as u128);
    u16 => |v, o| eq_u128(v, *o as u128);
    u32 => |v, o| eq_u128(v, *o as u128);
    u64 => |v, o| eq_u128(v, *o as u128);
    u128 => |v, o| eq_u128(v, *o);
    usize => |v, o| eq_u128(v, *o as u128);
    f32 => |v, o| v.as_number().is_some_and(|n| n.is_f64() && n.as_f64().map(|x| x as f32) == Some(*o));
    f64 => |v, o| eq_f64(v, *o);
}

impl PartialEq<&str> for Value {
    fn eq(&self, other: &&str) -> bool {
        eq_str(self, other)
    }
}

impl PartialEq<Value> for &str {
    fn eq(&self, other: &Value) -> bool {
        eq_str(other, self)
    }
}
