//! The JSON number grammar and exact conversion of number text.
//!
//! `-? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?` — no leading
//! zeros, no `+` sign, digits required after `.` and after the exponent
//! letter. Integers convert exactly up to 128 bits; everything else goes
//! through the standard library's correctly rounded float parser on the
//! validated text. A float whose magnitude rounds to infinity (`1e400`) is
//! the error "number out of range": JSON has no infinity, and silently
//! turning the text into `inf` would write back as `null`.

use crate::error::ErrorCode;

/// Where a number's parts lie in the input.
#[derive(Clone, Copy)]
pub(crate) struct Scanned {
    pub start: usize,
    pub end: usize,
    int_start: usize,
    int_end: usize,
    negative: bool,
    is_float: bool,
}

/// The value of a number, in the narrowest of these forms that holds it
/// exactly: non-negative integers as `U64`/`U128`, negative ones as
/// `I64`/`I128`, everything else as `F64`.
#[derive(Clone, Copy, Debug, PartialEq)]
pub(crate) enum Parsed {
    U64(u64),
    I64(i64),
    U128(u128),
    I128(i128),
    F64(f64),
}

#[inline]
fn is_digit(b: Option<&u8>) -> bool {
    matches!(b, Some(b'0'..=b'9'))
}

/// Checks the number grammar from `start`, where the caller saw `-` or a
/// digit. On failure returns the error and the index it points at.
#[inline]
pub(crate) fn scan(input: &[u8], start: usize) -> Result<Scanned, (ErrorCode, usize)> {
    let mut i = start;
    let negative = input.get(i) == Some(&b'-');
    if negative {
        i += 1;
    }
    let int_start = i;
    match input.get(i) {
        Some(b'0') => {
            i += 1;
            if is_digit(input.get(i)) {
                return Err((ErrorCode::InvalidNumber, i));
            }
        }
        Some(b'1'..=b'9') => {
            i += 1;
            while is_digit(input.get(i)) {
                i += 1;
            }
        }
        Some(_) => return Err((ErrorCode::InvalidNumber, i)),
        None => return Err((ErrorCode::EofWhileParsingValue, i)),
    }
    let int_end = i;
    let mut is_float = false;
    if input.get(i) == Some(&b'.') {
        is_float = true;
        i += 1;
        i = digits_required(input, i)?;
    }
    if matches!(input.get(i), Some(b'e' | b'E')) {
        is_float = true;
        i += 1;
        if matches!(input.get(i), Some(b'+' | b'-')) {
            i += 1;
        }
        i = digits_required(input, i)?;
    }
    Ok(Scanned {
        start,
        end: i,
        int_start,
        int_end,
        negative,
        is_float,
    })
}

fn digits_required(input: &[u8], mut i: usize) -> Result<usize, (ErrorCode, usize)> {
    match input.get(i) {
        Some(b'0'..=b'9') => {}
        Some(_) => return Err((ErrorCode::InvalidNumber, i)),
        None => return Err((ErrorCode::EofWhileParsingValue, i)),
    }
    while is_digit(input.get(i)) {
        i += 1;
    }
    Ok(i)
}

impl Scanned {
    fn text<'a>(&self, input: &'a [u8]) -> &'a str {
        // SAFETY: `scan` accepted only ASCII digits, signs, `.`, `e`, `E`.
        unsafe { std::str::from_utf8_unchecked(&input[self.start..self.end]) }
    }

    /// The magnitude of an integer, or `None` beyond 128 bits.
    fn magnitude(&self, input: &[u8]) -> Option<u128> {
        let digits = &input[self.int_start..self.int_end];
        if digits.len() <= 19 {
            // Fits in u64 without overflow checks.
            let mut n = 0u64;
            for &d in digits {
                n = n * 10 + (d - b'0') as u64;
            }
            return Some(n as u128);
        }
        let mut n = 0u128;
        for &d in digits {
            n = n.checked_mul(10)?.checked_add((d - b'0') as u128)?;
        }
        Some(n)
    }

    /// The value in its natural form (see [`Parsed`]).
    pub fn value(&self, input: &[u8]) -> Result<Parsed, ErrorCode> {
        if !self.is_float {
            if let Some(mag) = self.magnitude(input) {
                if !self.negative {
                    return Ok(if mag <= u64::MAX as u128 {
                        Parsed::U64(mag as u64)
                    } else {
                        Parsed::U128(mag)
                    });
                }
                if mag <= 1u128 << 63 {
                    return Ok(Parsed::I64((mag as i128).wrapping_neg() as i64));
                }
                if mag <= 1u128 << 127 {
                    return Ok(Parsed::I128((mag as i128).wrapping_neg()));
                }
            }
        }
        self.f64(input).map(Parsed::F64)
    }

    /// An exact 128-bit integer, for targets that ask for one.
    pub fn value_128(&self, input: &[u8]) -> Result<Parsed, ErrorCode> {
        match self.value(input)? {
            Parsed::F64(_) if !self.is_float => Err(ErrorCode::NumberOutOfRange),
            Parsed::U64(n) => Ok(Parsed::U128(n as u128)),
            Parsed::I64(n) => Ok(Parsed::I128(n as i128)),
            other => Ok(other),
        }
    }

    /// The nearest f64; integers too are rounded once, from their text.
    pub fn f64(&self, input: &[u8]) -> Result<f64, ErrorCode> {
        let v: f64 = self
            .text(input)
            .parse()
            .map_err(|_| ErrorCode::InvalidNumber)?;
        if v.is_infinite() {
            return Err(ErrorCode::NumberOutOfRange);
        }
        Ok(v)
    }

    /// The nearest f32, rounded once from the text (not through f64).
    pub fn f32(&self, input: &[u8]) -> Result<f32, ErrorCode> {
        let v: f32 = self
            .text(input)
            .parse()
            .map_err(|_| ErrorCode::InvalidNumber)?;
        if v.is_infinite() {
            return Err(ErrorCode::NumberOutOfRange);
        }
        Ok(v)
    }
}
