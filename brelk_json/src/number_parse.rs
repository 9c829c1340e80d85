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
        // Longer texts (a sign, 16 digits and a point already make 18)
        // rarely qualify; they skip the attempt.
        if self.end - self.start <= 18 {
            if let Some(v) = exact_f64(&input[self.start..self.end]) {
                return Ok(v);
            }
        }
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

// 10^0 ..= 10^22 are exact in an f64.
const EXACT_POW10: [f64; 23] = [
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
    1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
];

/// The value of validated number text when one correctly rounded f64
/// operation gives it: the significant digits form an integer of at most
/// 2^53 (exact as an f64) and the decimal exponent is within ±22 (10^|e|
/// exact too), so `digits × 10^e` or `digits / 10^−e` rounds once, as the
/// full conversion would. `None` leaves the text to the full conversion.
#[inline]
pub(crate) fn exact_f64(text: &[u8]) -> Option<f64> {
    let (negative, text) = match text.split_first() {
        Some((b'-', rest)) => (true, rest),
        _ => (false, text),
    };
    let mut mantissa = 0u64;
    let mut digits = 0u32;
    let mut exponent = 0i32;
    let mut i = 0;
    while let Some(&b @ b'0'..=b'9') = text.get(i) {
        if digits >= 19 {
            return None;
        }
        mantissa = mantissa * 10 + (b - b'0') as u64;
        // Leading zeros are not significant digits.
        digits += (mantissa != 0) as u32;
        i += 1;
    }
    if text.get(i) == Some(&b'.') {
        i += 1;
        while let Some(&b @ b'0'..=b'9') = text.get(i) {
            if digits >= 19 {
                return None;
            }
            mantissa = mantissa * 10 + (b - b'0') as u64;
            digits += (mantissa != 0) as u32;
            exponent -= 1;
            i += 1;
        }
    }
    if let Some(b'e' | b'E') = text.get(i) {
        i += 1;
        let exp_negative = match text.get(i) {
            Some(b'-') => {
                i += 1;
                true
            }
            Some(b'+') => {
                i += 1;
                false
            }
            _ => false,
        };
        let mut written = 0i32;
        while let Some(&b @ b'0'..=b'9') = text.get(i) {
            if written > 10_000 {
                return None;
            }
            written = written * 10 + (b - b'0') as i32;
            i += 1;
        }
        exponent += if exp_negative { -written } else { written };
    }
    if mantissa > 1 << 53 {
        return None;
    }
    let magnitude = if mantissa == 0 {
        0.0
    } else if (0..=22).contains(&exponent) {
        mantissa as f64 * EXACT_POW10[exponent as usize]
    } else if (-22..0).contains(&exponent) {
        mantissa as f64 / EXACT_POW10[(-exponent) as usize]
    } else {
        return None;
    };
    Some(if negative { -magnitude } else { magnitude })
}

#[cfg(test)]
mod tests {
    use super::*;

    fn full(text: &str) -> f64 {
        text.parse().unwrap()
    }

    #[test]
    fn exact_path_agrees_with_the_full_conversion() {
        // (text, whether the exact path takes it)
        let cases = [
            ("0", true),
            ("-0", true),
            ("-0.0", true),
            ("0.000", true),
            ("0.1", true),
            ("0.3", true),
            ("-65.6136169", true),
            ("123456789012345", true),
            ("9007199254740992", true),
            ("9007199254740993", false),
            ("1e22", true),
            ("1e23", false),
            ("1e-22", true),
            ("1.5e-23", false),
            ("2.2250738585072011e-308", false),
            ("5e-324", false),
            ("1.7976931348623157e308", false),
            ("0.000001e+5", true),
            ("12.5E-1", true),
            ("00000000000000000001.5", true),
            ("1.00000000000000000000", false),
            ("-65.613616999999977", false),
            ("4.9406564584124654e-324", false),
            ("1e0000000000000000000009", true),
            ("9007199254740991e22", true),
        ];
        for (text, fast) in cases {
            let got = exact_f64(text.as_bytes());
            assert_eq!(got.is_some(), fast, "{}", text);
            if let Some(v) = got {
                assert_eq!(v.to_bits(), full(text).to_bits(), "{}", text);
            }
        }
    }

    #[test]
    fn exact_path_agrees_on_random_decimals() {
        let mut state = 0x1234_5678_9ABC_DEF0u64;
        let mut next = move || {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            state
        };
        let mut taken = 0;
        for _ in 0..200_000 {
            let r = next();
            let digits = (r % 17 + 1) as usize;
            let mantissa = next() % 10u64.pow(digits as u32);
            let point = (r >> 8) as usize % (digits + 1);
            let exponent = ((r >> 16) % 61) as i32 - 30;
            let text = format!("{:0width$}", mantissa, width = digits);
            let (int, frac) = text.split_at(point);
            let int = if int.is_empty() { "0" } else { int };
            let text = if frac.is_empty() {
                format!("{}e{}", int, exponent)
            } else {
                format!("{}.{}e{}", int, frac, exponent)
            };
            if let Some(v) = exact_f64(text.as_bytes()) {
                taken += 1;
                assert_eq!(v.to_bits(), full(&text).to_bits(), "{}", text);
            }
        }
        assert!(taken > 50_000, "the exact path took only {} inputs", taken);
    }
}
