//! The number of a `Value`: an exact integer or a finite float.

use std::fmt;

use brelk::de::{self, Visitor};
use brelk::{Deserialize, Deserializer, Serialize, Serializer};

/// A JSON number as it was read or built.
///
/// ```
/// use brelk_json::Number;
///
/// let n = Number::from(7u8);
/// assert_eq!((n.as_u64(), n.as_i64(), n.as_f64()), (Some(7), Some(7), Some(7.0)));
/// assert!(n.is_u64() && !n.is_f64());
/// assert_eq!(Number::from_f64(f64::NAN), None);
/// assert_eq!(Number::from_f64(0.5).unwrap().to_string(), "0.5");
/// ```
///
/// Integers are kept exactly: in 64 bits when they fit, else in 128 bits.
/// Floats are always finite (JSON has no NaN or infinity). Each value has
/// one representation: a non-negative integer is never stored as negative,
/// and a 128-bit form is used only beyond the 64-bit range, so `==`
/// compares values.
#[derive(Clone, Copy, PartialEq)]
pub struct Number {
    n: N,
}

#[derive(Clone, Copy, PartialEq)]
struct Halves(u64, u64);

impl Halves {
    fn new(v: u128) -> Halves {
        Halves((v >> 64) as u64, v as u64)
    }

    fn get(self) -> u128 {
        ((self.0 as u128) << 64) | self.1 as u128
    }
}

#[derive(Clone, Copy, PartialEq)]
enum N {
    PosInt(u64),
    // Always below zero.
    NegInt(i64),
    // Always above u64::MAX. Kept as halves (high, low) so that `Number`
    // needs 8-byte alignment only, which keeps `Value` small.
    BigPos(Halves),
    // Always below i64::MIN, as the halves of its two's complement.
    BigNeg(Halves),
    // Always finite.
    Float(f64),
}

impl Number {
    /// A number for a finite float; `None` for NaN and the infinities.
    pub fn from_f64(v: f64) -> Option<Number> {
        if v.is_finite() {
            Some(Number { n: N::Float(v) })
        } else {
            None
        }
    }

    /// True when the number is an integer that fits in `i64`.
    pub fn is_i64(&self) -> bool {
        match self.n {
            N::PosInt(v) => v <= i64::MAX as u64,
            N::NegInt(_) => true,
            _ => false,
        }
    }

    /// True when the number is an integer that fits in `u64`.
    pub fn is_u64(&self) -> bool {
        matches!(self.n, N::PosInt(_))
    }

    /// True when the number is a float (was written with `.` or an
    /// exponent, or built from an `f64`).
    pub fn is_f64(&self) -> bool {
        matches!(self.n, N::Float(_))
    }

    /// The integer as `i64`, if it is one and fits.
    pub fn as_i64(&self) -> Option<i64> {
        match self.n {
            N::PosInt(v) if v <= i64::MAX as u64 => Some(v as i64),
            N::NegInt(v) => Some(v),
            _ => None,
        }
    }

    /// The integer as `u64`, if it is one and fits.
    pub fn as_u64(&self) -> Option<u64> {
        match self.n {
            N::PosInt(v) => Some(v),
            _ => None,
        }
    }

    /// The integer as `i128`, if it is one and fits.
    pub fn as_i128(&self) -> Option<i128> {
        match self.n {
            N::PosInt(v) => Some(v as i128),
            N::NegInt(v) => Some(v as i128),
            N::BigPos(v) => i128::try_from(v.get()).ok(),
            N::BigNeg(v) => Some(v.get() as i128),
            N::Float(_) => None,
        }
    }

    /// The integer as `u128`, if it is one and not negative.
    pub fn as_u128(&self) -> Option<u128> {
        match self.n {
            N::PosInt(v) => Some(v as u128),
            N::BigPos(v) => Some(v.get()),
            _ => None,
        }
    }

    /// The number as the nearest `f64` (integers may round).
    pub fn as_f64(&self) -> Option<f64> {
        Some(match self.n {
            N::PosInt(v) => v as f64,
            N::NegInt(v) => v as f64,
            N::BigPos(v) => v.get() as f64,
            N::BigNeg(v) => v.get() as i128 as f64,
            N::Float(v) => v,
        })
    }

    pub(crate) fn visit<'de, V: Visitor<'de>, E: de::Error>(
        self,
        visitor: V,
    ) -> Result<V::Value, E> {
        match self.n {
            N::PosInt(v) => visitor.visit_u64(v),
            N::NegInt(v) => visitor.visit_i64(v),
            N::BigPos(v) => visitor.visit_u128(v.get()),
            N::BigNeg(v) => visitor.visit_i128(v.get() as i128),
            N::Float(v) => visitor.visit_f64(v),
        }
    }

    pub(crate) fn unexpected<'a>(&self, buf: &'a mut String) -> de::Unexpected<'a> {
        match self.n {
            N::PosInt(v) => de::Unexpected::Unsigned(v),
            N::NegInt(v) => de::Unexpected::Signed(v),
            N::Float(v) => de::Unexpected::Float(v),
            N::BigPos(_) | N::BigNeg(_) => {
                *buf = format!("integer `{}`", self);
                de::Unexpected::Other(buf)
            }
        }
    }
}

macro_rules! from_unsigned {
    ($($ty:ty)*) => {$(
        impl From<$ty> for Number {
            fn from(v: $ty) -> Number {
                Number { n: N::PosInt(v as u64) }
            }
        }
    )*};
}

macro_rules! from_signed {
    ($($ty:ty)*) => {$(
        impl From<$ty> for Number {
            fn from(v: $ty) -> Number {
                if v < 0 {
                    Number { n: N::NegInt(v as i64) }
                } else {
                    Number { n: N::PosInt(v as u64) }
                }
            }
        }
    )*};
}

from_unsigned!(u8 u16 u32 u64 usize);
from_signed!(i8 i16 i32 i64 isize);

impl From<u128> for Number {
    fn from(v: u128) -> Number {
        match u64::try_from(v) {
            Ok(v) => Number { n: N::PosInt(v) },
            Err(_) => Number {
                n: N::BigPos(Halves::new(v)),
            },
        }
    }
}

impl From<i128> for Number {
    fn from(v: i128) -> Number {
        if v >= 0 {
            Number::from(v as u128)
        } else {
            match i64::try_from(v) {
                Ok(v) => Number { n: N::NegInt(v) },
                Err(_) => Number {
                    n: N::BigNeg(Halves::new(v as u128)),
                },
            }
        }
    }
}

// No NaN is ever stored, so `==` is an equivalence.
impl Eq for Number {}

impl std::hash::Hash for Number {
    /// Consistent with `==`: `0.0` and `-0.0` hash the same.
    fn hash<H: std::hash::Hasher>(&self, state: &mut H) {
        match self.n {
            N::PosInt(v) => (0u8, v).hash(state),
            N::NegInt(v) => (1u8, v).hash(state),
            N::BigPos(v) => (2u8, v.get()).hash(state),
            N::BigNeg(v) => (3u8, v.get()).hash(state),
            N::Float(v) => (4u8, if v == 0.0 { 0 } else { v.to_bits() }).hash(state),
        }
    }
}

impl fmt::Display for Number {
    /// The number's JSON text: integers exactly, floats in their shortest
    /// form that reads back to the same value.
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        match self.n {
            N::PosInt(v) => fmt::Display::fmt(&v, f),
            N::NegInt(v) => fmt::Display::fmt(&v, f),
            N::BigPos(v) => fmt::Display::fmt(&v.get(), f),
            N::BigNeg(v) => fmt::Display::fmt(&(v.get() as i128), f),
            N::Float(v) => fmt::Debug::fmt(&v, f),
        }
    }
}

impl fmt::Debug for Number {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "Number({})", self)
    }
}

impl Serialize for Number {
    #[inline]
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        match self.n {
            N::PosInt(v) => serializer.serialize_u64(v),
            N::NegInt(v) => serializer.serialize_i64(v),
            N::BigPos(v) => serializer.serialize_u128(v.get()),
            N::BigNeg(v) => serializer.serialize_i128(v.get() as i128),
            N::Float(v) => serializer.serialize_f64(v),
        }
    }
}

struct NumberVisitor;

impl<'de> Visitor<'de> for NumberVisitor {
    type Value = Number;

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("a JSON number")
    }

    fn visit_u64<E>(self, v: u64) -> Result<Number, E> {
        Ok(v.into())
    }

    fn visit_i64<E>(self, v: i64) -> Result<Number, E> {
        Ok(v.into())
    }

    fn visit_u128<E>(self, v: u128) -> Result<Number, E> {
        Ok(v.into())
    }

    fn visit_i128<E>(self, v: i128) -> Result<Number, E> {
        Ok(v.into())
    }

    fn visit_f64<E: de::Error>(self, v: f64) -> Result<Number, E> {
        Number::from_f64(v).ok_or_else(|| de::Error::custom("JSON numbers must be finite"))
    }
}

impl<'de> Deserialize<'de> for Number {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Number, D::Error> {
        deserializer.deserialize_any(NumberVisitor)
    }
}
