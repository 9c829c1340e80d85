//! The JSON number grammar and exact conversion of number text.
//!
//! `-? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?` — no leading
//! zeros, no `+` sign, digits required after `.` and after the exponent
//! letter.
//!
//! One pass over the text checks the grammar and gathers the first 19
//! significant digits and the decimal exponent. Integers convert exactly up
//! to 128 bits. Floats are correctly rounded (IEEE 754 round to nearest,
//! ties to even) however long the text:
//! 1. digits that fit in the float's mantissa with a power of ten that is
//!    exact as a float take one float multiplication or division, which
//!    rounds once (Clinger's fast path);
//! 2. otherwise the digits are multiplied by a 128-bit approximation of
//!    the power of ten (Eisel and Lemire's method), which gives the float
//!    unless the product lies too close to a halfway point to tell;
//! 3. those rare texts, and texts with more than 19 significant digits
//!    whose two neighbouring truncations round differently, are decided by
//!    exact decimal arithmetic on the first 768 digits (the most a halfway
//!    point between two floats can have) and whether any nonzero digit
//!    follows them.
//!
//! A float whose magnitude rounds to infinity (`1e400`) is the error
//! "number out of range": JSON has no infinity, and silently turning the
//! text into `inf` would write back as `null`.

use crate::error::ErrorCode;
use crate::float_tables::{POW5_128, POW5_128_MIN_Q};

/// A number as scanned: where it lies, and its digits and exponent.
#[derive(Clone, Copy)]
pub(crate) struct Scanned {
    pub start: usize,
    pub end: usize,
    int_start: usize,
    int_end: usize,
    // The first 19 significant digits as an integer, and the power of ten
    // that scales it: the value is `mantissa × 10^exponent`, exactly
    // unless `many`.
    mantissa: u64,
    exponent: i64,
    negative: bool,
    is_float: bool,
    // More than 19 digits were written (leading zeros included).
    long: bool,
    // More than 19 significant digits: `mantissa` is truncated.
    many: bool,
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

// An explicit exponent stops growing here: beyond it every value is zero
// or infinite anyway, even with as many digits as memory can hold.
const EXPONENT_CAP: i64 = 1 << 48;

/// Checks the number grammar from `start`, where the caller saw `-` or a
/// digit, gathering digits and exponent on the way. On failure returns the
/// error and the index it points at.
#[inline(always)]
pub(crate) fn scan(input: &[u8], start: usize) -> Result<Scanned, (ErrorCode, usize)> {
    let mut i = start;
    let negative = input.get(i) == Some(&b'-');
    i += negative as usize;
    let int_start = i;
    let mut mantissa = 0u64;
    match input.get(i) {
        Some(b'0') => {
            i += 1;
            if is_digit(input.get(i)) {
                return Err((ErrorCode::InvalidNumber, i));
            }
        }
        Some(&b @ b'1'..=b'9') => {
            mantissa = (b - b'0') as u64;
            i += 1;
            i = eight_digits_at_a_time(input, i, &mut mantissa);
            while let Some(&b @ b'0'..=b'9') = input.get(i) {
                // Wraps beyond 19 digits; such texts are gathered again.
                mantissa = mantissa.wrapping_mul(10).wrapping_add((b - b'0') as u64);
                i += 1;
            }
        }
        Some(_) => return Err((ErrorCode::InvalidNumber, i)),
        None => return Err((ErrorCode::EofWhileParsingValue, i)),
    }
    let int_end = i;
    let mut digits = int_end - int_start;
    let mut exponent = 0i64;
    let mut is_float = false;
    if input.get(i) == Some(&b'.') {
        is_float = true;
        i += 1;
        let frac_start = i;
        i = eight_digits_at_a_time(input, i, &mut mantissa);
        while let Some(&b @ b'0'..=b'9') = input.get(i) {
            mantissa = mantissa.wrapping_mul(10).wrapping_add((b - b'0') as u64);
            i += 1;
        }
        if i == frac_start {
            return Err(digit_required(input, i));
        }
        digits += i - frac_start;
        exponent = -((i - frac_start) as i64);
    }
    if matches!(input.get(i), Some(b'e' | b'E')) {
        is_float = true;
        i += 1;
        let exp_negative = match input.get(i) {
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
        let exp_start = i;
        let mut written = 0i64;
        while let Some(&b @ b'0'..=b'9') = input.get(i) {
            if written < EXPONENT_CAP {
                written = written * 10 + (b - b'0') as i64;
            }
            i += 1;
        }
        if i == exp_start {
            return Err(digit_required(input, i));
        }
        exponent += if exp_negative { -written } else { written };
    }
    // Taking the struct's address here (to fix it up in place) would put
    // it in memory on the hot path; the rare long texts are gathered by
    // value instead.
    let long = digits > 19;
    let (mantissa, exponent, many) = if long {
        gather_long(input, int_start, int_end, exponent)
    } else {
        (mantissa, exponent, false)
    };
    Ok(Scanned {
        start,
        end: i,
        int_start,
        int_end,
        mantissa,
        exponent,
        negative,
        is_float,
        long,
        many,
    })
}

/// For texts of more than 19 digits: the first 19 significant ones, the
/// exponent that goes with them, and whether nonzero digits follow them.
/// `exponent` is the one gathered over all the digits.
#[cold]
#[inline(never)]
fn gather_long(input: &[u8], int_start: usize, int_end: usize, exponent: i64) -> (u64, i64, bool) {
    let int = &input[int_start..int_end];
    let frac = match input.get(int_end) {
        Some(b'.') => {
            let from = int_end + 1;
            let len = input[from..]
                .iter()
                .take_while(|b| b.is_ascii_digit())
                .count();
            &input[from..from + len]
        }
        _ => &input[..0],
    };
    let explicit = exponent + frac.len() as i64;
    let mut mantissa = 0u64;
    let mut taken = 0;
    let mut exponent = explicit;
    let mut many = false;
    // Integer digits: each one not taken scales the value by ten.
    for &b in int {
        if taken == 19 {
            many |= b != b'0';
            exponent += 1;
        } else if mantissa != 0 || b != b'0' {
            mantissa = mantissa * 10 + (b - b'0') as u64;
            taken += 1;
        }
    }
    // Fraction digits: each one taken divides the value by ten.
    for &b in frac {
        if taken == 19 {
            many |= b != b'0';
        } else {
            mantissa = mantissa * 10 + (b - b'0') as u64;
            exponent -= 1;
            if mantissa != 0 {
                taken += 1;
            }
        }
    }
    (mantissa, exponent, many)
}

/// Adds the digits from `i` to `mantissa` (wrapping, like the digit loop),
/// eight at a time with word arithmetic, the last few of the run from the
/// same word; returns where they end. Only the digits of the last seven
/// bytes of the input are left to the caller's loop.
#[inline(always)]
fn eight_digits_at_a_time(input: &[u8], mut i: usize, mantissa: &mut u64) -> usize {
    while let Some(chunk) = input.get(i..i + 8) {
        let word = u64::from_le_bytes(chunk.try_into().unwrap());
        // Every byte is in '0'..='9' when neither subtracting '0' nor
        // adding 0x46 (which carries 0x3A and above into the high bit)
        // sets a high bit.
        let below = word.wrapping_sub(0x3030_3030_3030_3030);
        let above = word.wrapping_add(0x4646_4646_4646_4646);
        let non_digits = (below | above) & 0x8080_8080_8080_8080;
        if non_digits != 0 {
            // The lowest flagged byte is the first non-digit (a borrow or
            // carry only reaches the bytes above a flagged one): the
            // digits before it are added at once, moved to the top of the
            // word so that the zeros below them read as leading zeros.
            let n = (non_digits.trailing_zeros() / 8) as usize;
            if n > 0 {
                *mantissa = mantissa
                    .wrapping_mul(POW10_U64[n])
                    .wrapping_add(eight_digits_value(below << (8 * (8 - n))));
            }
            return i + n;
        }
        *mantissa = mantissa
            .wrapping_mul(100_000_000)
            .wrapping_add(eight_digits_value(below));
        i += 8;
    }
    i
}

static POW10_U64: [u64; 8] = [1, 10, 100, 1000, 10_000, 100_000, 1_000_000, 10_000_000];

/// The value of eight digits given as bytes 0..=9 in a little-endian word
/// (the first digit in the lowest byte): pairs, then quads, then the whole.
#[inline(always)]
fn eight_digits_value(digits: u64) -> u64 {
    const MASK: u64 = 0x0000_00FF_0000_00FF;
    // Each byte becomes ten times itself plus the next: two-digit values
    // in the even bytes.
    let pairs = digits.wrapping_mul(10).wrapping_add(digits >> 8);
    // 100^3 and 100^1 for the pairs in bytes 0 and 4; 100^2 and 100^0 for
    // those in bytes 2 and 6: the sum lands in the high half.
    let a = (pairs & MASK).wrapping_mul(0x000F_4240_0000_0064);
    let b = ((pairs >> 16) & MASK).wrapping_mul(0x0000_2710_0000_0001);
    (a.wrapping_add(b) >> 32) as u32 as u64
}

#[cold]
fn digit_required(input: &[u8], i: usize) -> (ErrorCode, usize) {
    match input.get(i) {
        Some(_) => (ErrorCode::InvalidNumber, i),
        None => (ErrorCode::EofWhileParsingValue, i),
    }
}

impl Scanned {
    /// The magnitude of an integer, or `None` beyond 128 bits.
    fn magnitude(&self, input: &[u8]) -> Option<u128> {
        if !self.long {
            return Some(self.mantissa as u128);
        }
        let mut n = 0u128;
        for &d in &input[self.int_start..self.int_end] {
            n = n.checked_mul(10)?.checked_add((d - b'0') as u128)?;
        }
        Some(n)
    }

    /// The value in its natural form (see [`Parsed`]).
    #[inline(always)]
    pub fn value(&self, input: &[u8]) -> Result<Parsed, ErrorCode> {
        if !self.is_float {
            if !self.long {
                return Ok(if !self.negative {
                    Parsed::U64(self.mantissa)
                } else if self.mantissa <= 1 << 63 {
                    Parsed::I64((self.mantissa as i64).wrapping_neg())
                } else {
                    Parsed::I128(-(self.mantissa as i128))
                });
            }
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
    #[inline(always)]
    pub fn f64(&self, input: &[u8]) -> Result<f64, ErrorCode> {
        let magnitude = match self.fast::<f64>() {
            Some(v) => v,
            None => self.convert::<f64>(input)?,
        };
        Ok(if self.negative { -magnitude } else { magnitude })
    }

    /// The nearest f32, rounded once from the text (not through f64).
    pub fn f32(&self, input: &[u8]) -> Result<f32, ErrorCode> {
        let magnitude = match self.fast::<f32>() {
            Some(v) => v,
            None => self.convert::<f32>(input)?,
        };
        Ok(if self.negative { -magnitude } else { magnitude })
    }

    /// Clinger's fast path: the digits and the power of ten are both exact
    /// floats, so one multiplication or division rounds once, correctly.
    #[inline(always)]
    fn fast<F: Float>(&self) -> Option<F> {
        if self.many || self.mantissa > F::MAX_EXACT_INT {
            return None;
        }
        let e = self.exponent;
        if e < 0 {
            if e < -F::MAX_EXACT_POW10 {
                return None;
            }
            return Some(F::from_u64(self.mantissa).div_pow10(-e as usize));
        }
        if e <= F::MAX_EXACT_POW10 {
            return Some(F::from_u64(self.mantissa).mul_pow10(e as usize));
        }
        // Trailing zeros moved onto the digits keep them exact: 12e25 is
        // 12000e22.
        let shift = e - F::MAX_EXACT_POW10;
        if self.mantissa == 0 {
            return Some(F::from_u64(0));
        }
        if shift > 19 {
            return None;
        }
        let digits = self.mantissa.checked_mul(10u64.pow(shift as u32))?;
        if digits > F::MAX_EXACT_INT {
            return None;
        }
        Some(F::from_u64(digits).mul_pow10(F::MAX_EXACT_POW10 as usize))
    }

    #[inline(never)]
    fn convert<F: Float>(&self, input: &[u8]) -> Result<F, ErrorCode> {
        let mut fp = eisel_lemire::<F>(self.exponent, self.mantissa);
        if self.many && fp.e >= 0 && fp != eisel_lemire::<F>(self.exponent, self.mantissa + 1) {
            // The digits after the 19th decide.
            fp.e = -1;
        }
        if fp.e < 0 {
            fp = decimal_slow::<F>(&input[self.int_start..self.end]);
        }
        if fp.e >= F::INFINITE_POWER {
            return Err(ErrorCode::NumberOutOfRange);
        }
        Ok(F::from_parts(fp.f, fp.e))
    }
}

// ---------------------------------------------------------------------------
// The two float formats

pub(crate) trait Float: Copy {
    const MANTISSA_BITS: u32;
    const MIN_EXPONENT: i32;
    const INFINITE_POWER: i32;
    const MIN_POW10_ROUND_TO_EVEN: i64;
    const MAX_POW10_ROUND_TO_EVEN: i64;
    const SMALLEST_POW10: i64;
    const LARGEST_POW10: i64;
    const MAX_EXACT_POW10: i64;
    const MAX_EXACT_INT: u64;
    fn from_u64(v: u64) -> Self;
    fn mul_pow10(self, e: usize) -> Self;
    fn div_pow10(self, e: usize) -> Self;
    /// The float of a biased exponent and the mantissa bits below the
    /// hidden one.
    fn from_parts(mantissa: u64, power2: i32) -> Self;
}

// 10^0 ..= 10^22 are exact in an f64, 10^0 ..= 10^10 in an f32.
const POW10_F64: [f64; 23] = [
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
    1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
];
const POW10_F32: [f32; 11] = [1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10];

impl Float for f64 {
    const MANTISSA_BITS: u32 = 52;
    const MIN_EXPONENT: i32 = -1023;
    const INFINITE_POWER: i32 = 0x7FF;
    const MIN_POW10_ROUND_TO_EVEN: i64 = -4;
    const MAX_POW10_ROUND_TO_EVEN: i64 = 23;
    const SMALLEST_POW10: i64 = -342;
    const LARGEST_POW10: i64 = 308;
    const MAX_EXACT_POW10: i64 = 22;
    const MAX_EXACT_INT: u64 = 1 << 53;
    #[inline]
    fn from_u64(v: u64) -> Self {
        v as f64
    }
    #[inline]
    fn mul_pow10(self, e: usize) -> Self {
        self * POW10_F64[e]
    }
    #[inline]
    fn div_pow10(self, e: usize) -> Self {
        self / POW10_F64[e]
    }
    #[inline]
    fn from_parts(mantissa: u64, power2: i32) -> Self {
        f64::from_bits(mantissa | (power2 as u64) << 52)
    }
}

impl Float for f32 {
    const MANTISSA_BITS: u32 = 23;
    const MIN_EXPONENT: i32 = -127;
    const INFINITE_POWER: i32 = 0xFF;
    const MIN_POW10_ROUND_TO_EVEN: i64 = -17;
    const MAX_POW10_ROUND_TO_EVEN: i64 = 10;
    const SMALLEST_POW10: i64 = -65;
    const LARGEST_POW10: i64 = 38;
    const MAX_EXACT_POW10: i64 = 10;
    const MAX_EXACT_INT: u64 = 1 << 24;
    #[inline]
    fn from_u64(v: u64) -> Self {
        v as f32
    }
    #[inline]
    fn mul_pow10(self, e: usize) -> Self {
        self * POW10_F32[e]
    }
    #[inline]
    fn div_pow10(self, e: usize) -> Self {
        self / POW10_F32[e]
    }
    #[inline]
    fn from_parts(mantissa: u64, power2: i32) -> Self {
        f32::from_bits((mantissa | (power2 as u64) << 23) as u32)
    }
}

/// A float as its mantissa bits below the hidden one (`f`) and its biased
/// binary exponent (`e`); `e < 0` means "undecided", `e == INFINITE_POWER`
/// infinity.
#[derive(Clone, Copy, PartialEq, Debug)]
struct BiasedFp {
    f: u64,
    e: i32,
}

/// `floor(log2(10^q)) + 63`, exact for |q| < 1700.
#[inline]
fn power(q: i32) -> i32 {
    (q.wrapping_mul(152_170 + 65536) >> 16) + 63
}

#[inline]
fn full_multiplication(a: u64, b: u64) -> (u64, u64) {
    let r = (a as u128) * (b as u128);
    (r as u64, (r >> 64) as u64)
}

/// The high 128 bits of `w × 5^q`, computed to the precision the rounding
/// needs (the low word only when the high word cannot decide).
#[inline]
fn product_approx(q: i64, w: u64, precision: u32) -> (u64, u64) {
    let mask = u64::MAX >> precision;
    let (hi5, lo5) = POW5_128[(q - POW5_128_MIN_Q) as usize];
    let (mut first_lo, mut first_hi) = full_multiplication(w, hi5);
    if first_hi & mask == mask {
        let (_, second_hi) = full_multiplication(w, lo5);
        first_lo = first_lo.wrapping_add(second_hi);
        if second_hi > first_lo {
            first_hi += 1;
        }
    }
    (first_lo, first_hi)
}

/// `w × 10^q` rounded to the float format, or `e = -1` when the 128-bit
/// product cannot tell which way it rounds.
#[inline(always)]
fn eisel_lemire<F: Float>(q: i64, mut w: u64) -> BiasedFp {
    let zero = BiasedFp { f: 0, e: 0 };
    let infinity = BiasedFp {
        f: 0,
        e: F::INFINITE_POWER,
    };
    let undecided = BiasedFp { f: 0, e: -1 };
    if w == 0 || q < F::SMALLEST_POW10 {
        return zero;
    }
    if q > F::LARGEST_POW10 {
        return infinity;
    }
    let lz = w.leading_zeros();
    w <<= lz;
    let (lo, hi) = product_approx(q, w, F::MANTISSA_BITS + 3);
    if lo == u64::MAX && !(-27..=55).contains(&q) {
        // The truncated power may be off by one in the low word here.
        return undecided;
    }
    let upper_bit = (hi >> 63) as i32;
    let shift = upper_bit + 64 - F::MANTISSA_BITS as i32 - 3;
    let mut mantissa = hi >> shift;
    let mut power2 = power(q as i32) + upper_bit - lz as i32 - F::MIN_EXPONENT;
    if power2 <= 0 {
        // Subnormal (or zero).
        if -power2 + 1 >= 64 {
            return zero;
        }
        mantissa >>= -power2 + 1;
        mantissa += mantissa & 1;
        mantissa >>= 1;
        power2 = (mantissa >= (1u64 << F::MANTISSA_BITS)) as i32;
        return BiasedFp {
            f: mantissa & ((1u64 << F::MANTISSA_BITS) - 1),
            e: power2,
        };
    }
    // An exact halfway case rounds to even: only small powers of ten can
    // produce one.
    if lo <= 1
        && q >= F::MIN_POW10_ROUND_TO_EVEN
        && q <= F::MAX_POW10_ROUND_TO_EVEN
        && mantissa & 3 == 1
        && (mantissa << shift) == hi
    {
        mantissa &= !1u64;
    }
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if mantissa >= (2u64 << F::MANTISSA_BITS) {
        mantissa = 1u64 << F::MANTISSA_BITS;
        power2 += 1;
    }
    mantissa &= !(1u64 << F::MANTISSA_BITS);
    if power2 >= F::INFINITE_POWER {
        return infinity;
    }
    BiasedFp {
        f: mantissa,
        e: power2,
    }
}

// ---------------------------------------------------------------------------
// The slow path: exact decimal arithmetic

/// A decimal `0.d1d2d3... × 10^decimal_point` of at most `MAX_DIGITS`
/// digits, and whether nonzero digits were cut off after them.
struct Decimal {
    num_digits: usize,
    decimal_point: i32,
    truncated: bool,
    digits: [u8; MAX_DIGITS],
}

/// The most significant digits a halfway point between two adjacent f64
/// can have is 767; one more tells whether the value lies above it.
const MAX_DIGITS: usize = 768;
const DECIMAL_POINT_RANGE: i32 = 2047;
// Shifts by at most 60 bits keep `digit << shift` plus a carry in a u64.
const MAX_SHIFT: usize = 60;
// The binary shift that moves the decimal point by at least n digits.
const POWERS: [u8; 19] = [
    0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59,
];

fn get_shift(n: usize) -> usize {
    if n < POWERS.len() {
        POWERS[n] as usize
    } else {
        MAX_SHIFT
    }
}

impl Decimal {
    /// Reads validated number text without its sign.
    fn parse(text: &[u8]) -> Decimal {
        let mut d = Decimal {
            num_digits: 0,
            decimal_point: 0,
            truncated: false,
            digits: [0; MAX_DIGITS],
        };
        // Digits stored (or counted past MAX_DIGITS), up to the last
        // nonzero one; trailing zeros add nothing.
        let mut count = 0usize;
        let mut significant = 0usize;
        let mut point: i64 = 0;
        let mut i = 0;
        let mut after_point = false;
        while i < text.len() {
            match text[i] {
                b @ b'0'..=b'9' => {
                    let digit = b - b'0';
                    if count == 0 && digit == 0 {
                        // A leading zero: only moves the point when it
                        // follows it.
                        if after_point {
                            point -= 1;
                        }
                    } else {
                        if count < MAX_DIGITS {
                            d.digits[count] = digit;
                        } else if digit != 0 {
                            d.truncated = true;
                        }
                        count += 1;
                        if digit != 0 {
                            significant = count;
                        }
                        if !after_point {
                            point += 1;
                        }
                    }
                }
                b'.' => after_point = true,
                _ => break,
            }
            i += 1;
        }
        d.num_digits = significant.min(MAX_DIGITS);
        if matches!(text.get(i), Some(b'e' | b'E')) {
            i += 1;
            let negative = match text.get(i) {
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
            let mut written = 0i64;
            while let Some(&b @ b'0'..=b'9') = text.get(i) {
                if written < EXPONENT_CAP {
                    written = written * 10 + (b - b'0') as i64;
                }
                i += 1;
            }
            point += if negative { -written } else { written };
        }
        // Far outside the range, the value is zero or infinite; keep the
        // point where the callers' checks see that.
        d.decimal_point = point.clamp(-100_000, 100_000) as i32;
        d
    }

    fn trim(&mut self) {
        while self.num_digits != 0 && self.digits[self.num_digits - 1] == 0 {
            self.num_digits -= 1;
        }
    }

    /// The integer part, rounded half to even (a cut-off tail counts as
    /// above half).
    fn round(&self) -> u64 {
        if self.num_digits == 0 || self.decimal_point < 0 {
            return 0;
        }
        if self.decimal_point > 18 {
            return u64::MAX;
        }
        let dp = self.decimal_point as usize;
        let mut n = 0u64;
        for i in 0..dp {
            n *= 10;
            if i < self.num_digits {
                n += self.digits[i] as u64;
            }
        }
        let mut round_up = false;
        if dp < self.num_digits {
            round_up = self.digits[dp] >= 5;
            if self.digits[dp] == 5 && dp + 1 == self.num_digits {
                round_up = self.truncated || (dp != 0 && self.digits[dp - 1] & 1 != 0);
            }
        }
        n + round_up as u64
    }

    /// How many digits multiplying by `2^shift` adds: the digit count of
    /// `10^shift / 5^shift`, one less when the digits compare below those
    /// of `5^shift`.
    fn new_digits_of_left_shift(&self, shift: usize) -> usize {
        // 5^shift in decimal, most significant digit first.
        let mut pow5 = [0u8; 48];
        let mut len = 1;
        pow5[0] = 1;
        for _ in 0..shift {
            let mut carry = 0;
            for k in (0..len).rev() {
                let v = pow5[k] * 5 + carry;
                pow5[k] = v % 10;
                carry = v / 10;
            }
            if carry != 0 {
                pow5.copy_within(0..len, 1);
                pow5[0] = carry;
                len += 1;
            }
        }
        let new_digits = shift + 1 - len;
        for (i, &p5) in pow5[..len].iter().enumerate() {
            if i >= self.num_digits {
                return new_digits - 1;
            }
            if self.digits[i] != p5 {
                return if self.digits[i] < p5 {
                    new_digits - 1
                } else {
                    new_digits
                };
            }
        }
        new_digits
    }

    /// Multiplies by `2^shift` (`shift <= MAX_SHIFT`).
    fn left_shift(&mut self, shift: usize) {
        if self.num_digits == 0 {
            return;
        }
        let num_new_digits = self.new_digits_of_left_shift(shift);
        let mut read_index = self.num_digits;
        let mut write_index = self.num_digits + num_new_digits;
        let mut n = 0u64;
        while read_index != 0 {
            read_index -= 1;
            write_index -= 1;
            n += (self.digits[read_index] as u64) << shift;
            let quotient = n / 10;
            let remainder = n - 10 * quotient;
            if write_index < MAX_DIGITS {
                self.digits[write_index] = remainder as u8;
            } else if remainder > 0 {
                self.truncated = true;
            }
            n = quotient;
        }
        while n > 0 {
            write_index -= 1;
            let quotient = n / 10;
            let remainder = n - 10 * quotient;
            if write_index < MAX_DIGITS {
                self.digits[write_index] = remainder as u8;
            } else if remainder > 0 {
                self.truncated = true;
            }
            n = quotient;
        }
        self.num_digits = (self.num_digits + num_new_digits).min(MAX_DIGITS);
        self.decimal_point += num_new_digits as i32;
        self.trim();
    }

    /// Divides by `2^shift` (`shift <= MAX_SHIFT`).
    fn right_shift(&mut self, shift: usize) {
        let mut read_index = 0;
        let mut write_index = 0;
        let mut n = 0u64;
        while (n >> shift) == 0 {
            if read_index < self.num_digits {
                n = 10 * n + self.digits[read_index] as u64;
                read_index += 1;
            } else if n == 0 {
                return;
            } else {
                while (n >> shift) == 0 {
                    n *= 10;
                    read_index += 1;
                }
                break;
            }
        }
        self.decimal_point -= read_index as i32 - 1;
        if self.decimal_point < -DECIMAL_POINT_RANGE {
            self.num_digits = 0;
            self.decimal_point = 0;
            self.truncated = false;
            return;
        }
        let mask = (1u64 << shift) - 1;
        while read_index < self.num_digits {
            let new_digit = (n >> shift) as u8;
            n = 10 * (n & mask) + self.digits[read_index] as u64;
            read_index += 1;
            self.digits[write_index] = new_digit;
            write_index += 1;
        }
        while n > 0 {
            let new_digit = (n >> shift) as u8;
            n = 10 * (n & mask);
            if write_index < MAX_DIGITS {
                self.digits[write_index] = new_digit;
                write_index += 1;
            } else if new_digit > 0 {
                self.truncated = true;
            }
        }
        self.num_digits = write_index;
        self.trim();
    }
}

/// The correctly rounded float of validated number text (without sign),
/// by scaling its decimal digits by powers of two until the value lies in
/// [1/2, 1), then reading off the mantissa.
#[inline(never)]
fn decimal_slow<F: Float>(text: &[u8]) -> BiasedFp {
    let zero = BiasedFp { f: 0, e: 0 };
    let infinity = BiasedFp {
        f: 0,
        e: F::INFINITE_POWER,
    };
    let mut d = Decimal::parse(text);
    if d.num_digits == 0 || d.decimal_point < -324 {
        return zero;
    }
    if d.decimal_point >= 310 {
        return infinity;
    }
    let mut exp2 = 0i32;
    while d.decimal_point > 0 {
        let shift = get_shift(d.decimal_point as usize);
        d.right_shift(shift);
        if d.decimal_point < -DECIMAL_POINT_RANGE {
            return zero;
        }
        exp2 += shift as i32;
    }
    while d.decimal_point <= 0 {
        let shift = if d.decimal_point == 0 {
            match d.digits[0] {
                digit if digit >= 5 => break,
                0 | 1 => 2,
                _ => 1,
            }
        } else {
            get_shift((-d.decimal_point) as usize)
        };
        d.left_shift(shift);
        if d.decimal_point > DECIMAL_POINT_RANGE {
            return infinity;
        }
        exp2 -= shift as i32;
    }
    // The value is in [1/2, 1); the format's mantissa is in [1, 2).
    exp2 -= 1;
    while F::MIN_EXPONENT + 1 > exp2 {
        let n = ((F::MIN_EXPONENT + 1 - exp2) as usize).min(MAX_SHIFT);
        d.right_shift(n);
        exp2 += n as i32;
    }
    if exp2 - F::MIN_EXPONENT >= F::INFINITE_POWER {
        return infinity;
    }
    d.left_shift(F::MANTISSA_BITS as usize + 1);
    let mut mantissa = d.round();
    if mantissa >= 1u64 << (F::MANTISSA_BITS + 1) {
        // Rounding carried into a new bit.
        d.right_shift(1);
        exp2 += 1;
        mantissa = d.round();
        if exp2 - F::MIN_EXPONENT >= F::INFINITE_POWER {
            return infinity;
        }
    }
    let mut power2 = exp2 - F::MIN_EXPONENT;
    if mantissa < 1u64 << F::MANTISSA_BITS {
        power2 -= 1;
    }
    mantissa &= (1u64 << F::MANTISSA_BITS) - 1;
    BiasedFp {
        f: mantissa,
        e: power2,
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn ours(text: &str) -> Result<f64, String> {
        let scanned = match scan(text.as_bytes(), 0) {
            Ok(s) if s.end == text.len() => s,
            _ => panic!("not a number: {}", text),
        };
        scanned.f64(text.as_bytes()).map_err(|e| e.to_string())
    }

    fn ours32(text: &str) -> Result<f32, String> {
        match scan(text.as_bytes(), 0) {
            Ok(s) => s.f32(text.as_bytes()).map_err(|e| e.to_string()),
            Err(_) => panic!("not a number: {}", text),
        }
    }

    /// Checks `text` against the standard library's reading of `same`
    /// (the same number, written so that the library reads it right).
    fn check_as(text: &str, same: &str) {
        let short = |t: &str| {
            if t.len() > 80 {
                format!("{}...{} ({} bytes)", &t[..40], &t[t.len() - 30..], t.len())
            } else {
                t.to_string()
            }
        };
        let expected: f64 = same.parse().unwrap();
        match ours(text) {
            Ok(v) => assert_eq!(v.to_bits(), expected.to_bits(), "{}", short(text)),
            Err(_) => assert!(expected.is_infinite(), "{} gave an error", short(text)),
        }
        let expected: f32 = same.parse().unwrap();
        match ours32(text) {
            Ok(v) => assert_eq!(v.to_bits(), expected.to_bits(), "f32 {}", short(text)),
            Err(_) => assert!(expected.is_infinite(), "f32 {} gave an error", short(text)),
        }
    }

    fn check(text: &str) {
        check_as(text, text)
    }

    struct Rng(u64);
    impl Rng {
        fn next(&mut self) -> u64 {
            self.0 ^= self.0 << 13;
            self.0 ^= self.0 >> 7;
            self.0 ^= self.0 << 17;
            self.0
        }
        fn below(&mut self, n: u64) -> u64 {
            self.next() % n
        }
    }

    #[test]
    fn agrees_with_the_standard_library_on_random_decimals() {
        let mut rng = Rng(0x1234_5678_9ABC_DEF0);
        for _ in 0..100_000 {
            let longest = if rng.below(4) == 0 { 40 } else { 19 };
            let digits = 1 + rng.below(longest) as usize;
            let mut text: String = (0..digits)
                .map(|_| (b'0' + rng.below(10) as u8) as char)
                .collect();
            if text.len() > 1 && text.starts_with('0') {
                text.replace_range(0..1, "1");
            }
            if digits >= 2 && rng.below(2) == 0 {
                let point = 1 + rng.below(digits as u64 - 1) as usize;
                text.insert(point, '.');
            }
            let exponent = rng.below(700) as i64 - 350;
            let text = match rng.below(3) {
                0 => text,
                _ => format!("{}e{}", text, exponent),
            };
            check(&text);
        }
    }

    #[test]
    fn agrees_with_the_standard_library_on_the_bits_of_every_kind_of_float() {
        // Shortest texts of random bit patterns, and the same digits with
        // one more or one less in the last place.
        let mut rng = Rng(0x9E37_79B9_7F4A_7C15);
        for _ in 0..50_000 {
            let v = f64::from_bits(rng.next() & 0x7FFF_FFFF_FFFF_FFFF);
            if !v.is_finite() {
                continue;
            }
            let text = format!("{:e}", v);
            assert_eq!(ours(&text).unwrap().to_bits(), v.to_bits(), "{}", text);
            let long = format!("{:.25e}", v);
            check(&long);
            let w = f32::from_bits(rng.next() as u32 & 0x7FFF_FFFF);
            if w.is_finite() {
                let text = format!("{:e}", w);
                assert_eq!(ours32(&text).unwrap().to_bits(), w.to_bits(), "{}", text);
            }
        }
    }

    /// The exact decimal text of `(2m + 1) × 2^(e - 1)`: the point halfway
    /// between a float and the next one up.
    fn halfway(v: f64) -> String {
        let bits = v.to_bits();
        let (mantissa, exp) = if (bits >> 52) == 0 {
            (bits & ((1 << 52) - 1), -1074i32)
        } else {
            (
                (bits & ((1 << 52) - 1)) | (1 << 52),
                (bits >> 52) as i32 - 1075,
            )
        };
        // Digits (least significant first) of 2m + 1, then scaled.
        let mut digits: Vec<u8> = (2 * mantissa + 1)
            .to_string()
            .bytes()
            .rev()
            .map(|b| b - b'0')
            .collect();
        let mul = |digits: &mut Vec<u8>, k: u8| {
            let mut carry = 0u8;
            for d in digits.iter_mut() {
                let x = *d * k + carry;
                *d = x % 10;
                carry = x / 10;
            }
            if carry > 0 {
                digits.push(carry);
            }
        };
        let e = exp - 1;
        let mut frac = 0usize;
        if e >= 0 {
            for _ in 0..e {
                mul(&mut digits, 2);
            }
        } else {
            // x / 2^k = x × 5^k / 10^k
            for _ in 0..-e {
                mul(&mut digits, 5);
            }
            frac = (-e) as usize;
        }
        while digits.len() <= frac {
            digits.push(0);
        }
        let mut text: String = digits.iter().rev().map(|&d| (b'0' + d) as char).collect();
        if frac > 0 {
            text.insert(text.len() - frac, '.');
        }
        text
    }

    #[test]
    fn halfway_points_round_to_even_and_anything_past_them_rounds_away() {
        let mut rng = Rng(0xD1B5_4A32_D192_ED03);
        let mut values = vec![
            5e-324,
            1e-310,
            2.2250738585072014e-308,
            0.1,
            1.0,
            9007199254740991.0,
        ];
        values.extend_from_slice(&[1e23, 1.7976931348623155e308, 123456.789]);
        for _ in 0..300 {
            values.push(f64::from_bits(rng.next() & 0x7FEF_FFFF_FFFF_FFFF));
        }
        for v in values {
            let h = halfway(v);
            let up = f64::from_bits(v.to_bits() + 1);
            let even = if v.to_bits() & 1 == 0 { v } else { up };
            let above = if h.contains('.') {
                format!("{}000000000000000000000000001", h)
            } else {
                format!("{}.000000000000000000000000001", h)
            };
            match ours(&h) {
                Ok(got) => assert_eq!(got.to_bits(), even.to_bits(), "{}", h),
                Err(_) => assert!(up.is_infinite(), "{}", h),
            }
            match ours(&above) {
                Ok(got) => assert_eq!(got.to_bits(), up.to_bits(), "{}", above),
                Err(_) => assert!(up.is_infinite(), "{}", above),
            }
            if h.contains('.') {
                // Just below: the last digit (a 5) less one in that place,
                // followed by nines.
                let below = format!("{}4999999999999999999999", &h[..h.len() - 1]);
                assert_eq!(ours(&below).unwrap().to_bits(), v.to_bits(), "{}", below);
            }
            check(&h);
        }
    }

    #[test]
    fn texts_of_any_length_round_exactly() {
        let zeros = "0".repeat(655_360);
        let one = format!("1{}e-655360", zeros);
        assert_eq!(ours(&one).unwrap(), 1.0);
        let one = format!("0.{}1e655360", &zeros[1..]);
        assert_eq!(ours(&one).unwrap(), 1.0);
        let ten = format!("1{}e-655359", zeros);
        assert_eq!(ours(&ten).unwrap(), 10.0);
        assert_eq!(ours32(&format!("1{}e-655360", zeros)).unwrap(), 1.0);
        // A million digits: the ones past the first 768 still decide a
        // halfway case.
        let h = halfway(1.0);
        let tail = "0".repeat(1_000_000);
        assert_eq!(ours(&format!("{}{}", h, tail)).unwrap(), 1.0);
        assert_eq!(
            ours(&format!("{}{}1", h, tail)).unwrap(),
            f64::from_bits(1.0f64.to_bits() + 1)
        );
        let mut rng = Rng(42);
        for _ in 0..3 {
            let digits: String = (0..1_000_000)
                .map(|_| (b'0' + rng.below(10) as u8) as char)
                .collect();
            check(&format!("0.{}", digits));
            // The standard library saturates exponents beyond 65536, so it
            // reads this one with the point moved instead.
            check_as(&format!("1{}e-999990", digits), &format!("1.{}e10", digits));
        }
    }

    #[test]
    fn eight_digits_at_a_time_reads_what_one_at_a_time_reads() {
        let mut rng = Rng(7);
        for _ in 0..20_000 {
            let len = rng.below(30) as usize;
            let mut text: Vec<u8> = (0..len).map(|_| b'0' + rng.below(10) as u8).collect();
            // A non-digit somewhere, sometimes: the runs must stop before it.
            if len > 0 && rng.below(2) == 0 {
                let at = rng.below(len as u64) as usize;
                text[at] = [b'.', b'e', b'/', b':', b' ', 0xB0, b'-'][rng.below(7) as usize];
            }
            let mut fast = 0u64;
            let i = eight_digits_at_a_time(&text, 0, &mut fast);
            let digits = text.iter().take_while(|b| b.is_ascii_digit()).count();
            assert!(i <= digits && digits - i < 8, "{:?}", text);
            // With a word left to test, the run is read to its end.
            assert!(i == digits || text.len() - i < 8, "{:?}", text);
            let mut slow = 0u64;
            for &b in &text[..i] {
                slow = slow.wrapping_mul(10).wrapping_add((b - b'0') as u64);
            }
            assert_eq!(fast, slow, "{:?}", String::from_utf8_lossy(&text));
        }
    }

    #[test]
    fn edges_of_the_range() {
        for text in [
            "0",
            "-0",
            "0e999999999",
            "1e-400",
            "2.4703282292062327e-324",
            "2.4703282292062328e-324",
            "4.9406564584124654e-324",
            "2.2250738585072011e-308",
            "2.2250738585072012e-308",
            "1.7976931348623157e308",
            "1.7976931348623158e308",
            "9007199254740993",
            "9007199254740993.0000000000000000001",
            "1e23",
            "8.98846567431158e307",
            "1.00000000000000011102230246251565404236316680908203125",
            "1.00000000000000011102230246251565404236316680908203124",
            "0.000000000000000000000000000000000000000000001e45",
            "12e25",
            "123456789012345678e-5",
            "3.4028235e38",
            "3.4028236e38",
            "1.4e-45",
            "7e-46",
            "7.1e-46",
        ] {
            check(text);
        }
        for text in [
            "1e309",
            "1.7976931348623159e308",
            "-1e400",
            "1e99999999999999999999",
        ] {
            assert_eq!(
                ours(text).err().as_deref(),
                Some("number out of range"),
                "{}",
                text
            );
        }
        assert_eq!(
            ours32("3.4028236e38").err().as_deref(),
            Some("number out of range")
        );
        assert_eq!(ours("-0").unwrap().to_bits(), (-0.0f64).to_bits());
        assert_eq!(ours("1e-99999999999999999999").unwrap(), 0.0);
    }
}
