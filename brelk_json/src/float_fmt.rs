//! Shortest round-trip formatting of `f64`.
//!
//! This is the Ryu method (Ulf Adams, "Ryū: fast float-to-string
//! conversion", PLDI 2018): the float's neighbourhood — the interval of
//! reals that round to it — is scaled by a power of ten using a 128-bit
//! approximation of that power, then decimal digits are removed from the
//! scaled bounds for as long as the bounds still differ. What is left is the
//! shortest digit string inside the interval; among strings of that length
//! the one nearest the exact value is taken, and an exact tie rounds up, as
//! `{:?}` does.
//!
//! The output layout is the one `{:?}` gives floats: plain decimals with at
//! least one fractional digit for magnitudes in [1e-4, 1e16) and for zero,
//! else `d.ddde±x` with no `+` and no leading zeros in the exponent.
//!
//! The tables in `float_tables.rs` hold, for each `i`:
//! - `POW5_SPLIT[i]` = ⌊5^i · 2^(125 − pow5_bits(i))⌋, the top 125 bits of
//!   5^i;
//! - `POW5_INV_SPLIT[i]` = ⌊2^(pow5_bits(i) − 1 + 125) / 5^i⌋ + 1, a
//!   125-bit over-approximation of 5^−i.
//!
//! A unit test recomputes both with exact big-integer arithmetic.

use crate::float_tables::{POW5_INV_SPLIT, POW5_SPLIT};

const MANTISSA_BITS: u32 = 52;
const EXPONENT_BITS: u32 = 11;
const BIAS: i32 = 1023;
pub(crate) const POW5_INV_BITCOUNT: i32 = 125;
pub(crate) const POW5_BITCOUNT: i32 = 125;

/// Bits of 5^e (1 for e = 0), valid for 0 <= e <= 3528.
#[inline]
pub(crate) fn pow5_bits(e: i32) -> i32 {
    (((e as u32) * 1217359) >> 19) as i32 + 1
}

/// ⌊log10(2^e)⌋ for 0 <= e <= 1650.
#[inline]
fn log10_pow2(e: i32) -> u32 {
    ((e as u32) * 78913) >> 18
}

/// ⌊log10(5^e)⌋ for 0 <= e <= 2620.
#[inline]
fn log10_pow5(e: i32) -> u32 {
    ((e as u32) * 732923) >> 20
}

#[inline]
fn pow5_factor(mut value: u64) -> u32 {
    let mut count = 0;
    loop {
        let q = value / 5;
        if value != q * 5 {
            return count;
        }
        value = q;
        count += 1;
    }
}

#[inline]
fn multiple_of_pow5(value: u64, p: u32) -> bool {
    pow5_factor(value) >= p
}

/// ⌊m · mul / 2^j⌋ for a 128-bit `mul` (low, high) and j >= 64.
#[inline]
fn mul_shift(m: u64, mul: (u64, u64), j: i32) -> u64 {
    let low = (m as u128) * (mul.0 as u128);
    let high = (m as u128) * (mul.1 as u128);
    (((low >> 64) + high) >> (j - 64)) as u64
}

/// The decimal form of a positive finite float: `digits · 10^exponent`,
/// with `digits` as short as possible.
#[derive(Debug, PartialEq)]
pub(crate) struct Decimal {
    pub digits: u64,
    pub exponent: i32,
}

/// Shortest digits of a finite, non-zero `f64` given as its raw mantissa
/// and biased exponent fields.
#[inline(always)]
pub(crate) fn shortest(mantissa: u64, biased_exponent: u32) -> Decimal {
    let (e2, m2) = if biased_exponent == 0 {
        (1 - BIAS - MANTISSA_BITS as i32 - 2, mantissa)
    } else {
        (
            biased_exponent as i32 - BIAS - MANTISSA_BITS as i32 - 2,
            (1u64 << MANTISSA_BITS) | mantissa,
        )
    };
    let even = m2 & 1 == 0;
    let accept_bounds = even;

    // The value and its bounds, all times 4 so the halfway points are
    // integers: mv = 4·m2, bounds at mv ± 2 (mv − 1 below a power of two,
    // where the gap to the next smaller float is half as wide).
    let mv = 4 * m2;
    let mm_shift = (mantissa != 0 || biased_exponent <= 1) as u64;

    // Whether the lower bound is exact and its removed digits all zero;
    // then it belongs to the interval (for an even mantissa) and may be
    // the answer itself.
    let mut vm_trailing_zeros = false;
    let (e10, mut vr, mut vp, mut vm);
    if e2 >= 0 {
        let q = log10_pow2(e2) - (e2 > 3) as u32;
        e10 = q as i32;
        let k = POW5_INV_BITCOUNT + pow5_bits(q as i32) - 1;
        let i = -e2 + q as i32 + k;
        let mul = POW5_INV_SPLIT[q as usize];
        vr = mul_shift(4 * m2, mul, i);
        vp = mul_shift(4 * m2 + 2, mul, i);
        vm = mul_shift(4 * m2 - 1 - mm_shift, mul, i);
        if q <= 21 {
            // Only here can the scaled bounds be exact integers. (When
            // 5 divides mv, neither bound is a multiple of 5.)
            if mv % 5 != 0 {
                if accept_bounds {
                    vm_trailing_zeros = multiple_of_pow5(mv - 1 - mm_shift, q);
                } else {
                    // An exact upper bound is outside the interval.
                    vp -= multiple_of_pow5(mv + 2, q) as u64;
                }
            }
        }
    } else {
        let q = log10_pow5(-e2) - (-e2 > 1) as u32;
        e10 = q as i32 + e2;
        let i = -e2 - q as i32;
        let k = pow5_bits(i) - POW5_BITCOUNT;
        let j = q as i32 - k;
        let mul = POW5_SPLIT[i as usize];
        vr = mul_shift(4 * m2, mul, j);
        vp = mul_shift(4 * m2 + 2, mul, j);
        vm = mul_shift(4 * m2 - 1 - mm_shift, mul, j);
        if q <= 1 {
            // The bounds have at least q trailing zero bits, so they are
            // exact.
            if accept_bounds {
                vm_trailing_zeros = mm_shift == 1;
            } else {
                vp -= 1;
            }
        }
    }

    // Drop digits while the bounds still differ in what is left.
    let mut removed = 0i32;
    let mut last_removed = 0u64;
    let output = if vm_trailing_zeros {
        // An exact lower bound: track whether everything removed from it
        // so far was zero.
        while vp / 10 > vm / 10 {
            vm_trailing_zeros &= vm % 10 == 0;
            last_removed = vr % 10;
            vr /= 10;
            vp /= 10;
            vm /= 10;
            removed += 1;
        }
        if vm_trailing_zeros {
            while vm % 10 == 0 {
                last_removed = vr % 10;
                vr /= 10;
                vm /= 10;
                removed += 1;
            }
        }
        // Exactly halfway between two candidates rounds up (`last_removed`
        // is 5 with nothing after it), the same choice `{:?}` makes.
        vr + ((vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5) as u64
    } else {
        let mut round_up = false;
        if vp / 100 > vm / 100 {
            round_up = vr % 100 >= 50;
            vr /= 100;
            vp /= 100;
            vm /= 100;
            removed += 2;
        }
        while vp / 10 > vm / 10 {
            round_up = vr % 10 >= 5;
            vr /= 10;
            vp /= 10;
            vm /= 10;
            removed += 1;
        }
        vr + (vr == vm || round_up) as u64
    };
    Decimal {
        digits: output,
        exponent: e10 + removed,
    }
}

static POW10: [u64; 20] = {
    let mut table = [1u64; 20];
    let mut i = 1;
    while i < 20 {
        table[i] = table[i - 1] * 10;
        i += 1;
    }
    table
};

/// The number of decimal digits of `n` (1 for 0).
#[inline]
pub(crate) fn decimal_len(n: u64) -> usize {
    // log10(2) ≈ 1233 / 4096: an estimate from the bit length that is
    // exact or one too large, corrected with one comparison.
    let bits = 64 - (n | 1).leading_zeros();
    let guess = ((bits * 1233) >> 12) as usize;
    (guess + (n >= POW10[guess]) as usize).max(1)
}

/// The eight digits of `n` < 10^8, with leading zeros, as the bytes of a
/// little-endian `u64` (first digit in the lowest byte).
///
/// All eight are found at once in the lanes of one integer: `n` is split
/// into two 4-digit halves (32-bit lanes), each half into two 2-digit
/// quarters (16-bit lanes), each quarter into two digits (bytes). The
/// divisions by 100 and 10 are multiplications by 10486 / 2^20 and
/// 103 / 2^10, exact for lane values below 10^4 and 10^2; no product
/// leaves its lane.
#[inline]
fn eight_digits(n: u32) -> u64 {
    let n = n as u64;
    let halves = (n / 10_000) | ((n % 10_000) << 32);
    let hundreds = ((halves * 10486) >> 20) & 0x0000_007F_0000_007F;
    let quarters = ((halves - hundreds * 100) << 16) | hundreds;
    let tens = ((quarters * 103) >> 10) & 0x000F_000F_000F_000F;
    let digits = ((quarters - tens * 10) << 8) | tens;
    digits | 0x3030_3030_3030_3030
}

/// Writes `n` < 10^`len` as exactly `len` digits (with leading zeros if it
/// has fewer) into `out[..len]`, `len` at most 20, in whole 8-byte stores:
/// the leading group of 1 to 8 digits is stored as 8 bytes, so up to 7
/// bytes after `out[len - 1]` are overwritten too (`out` must have room
/// for 8 bytes); callers write what follows afterwards.
#[inline(always)]
pub(crate) fn write_digits(n: u64, out: &mut [u8], len: usize) {
    debug_assert!((1..=20).contains(&len) && (len == 20 || n < POW10[len]));
    #[inline(always)]
    fn store(out: &mut [u8], at: usize, digits: u64) {
        out[at..at + 8].copy_from_slice(&digits.to_le_bytes());
    }
    // The leading group's digits moved down to the lowest bytes.
    #[inline(always)]
    fn leading(n: u32, len: usize) -> u64 {
        eight_digits(n) >> (8 * (8 - len))
    }
    if len <= 8 {
        store(out, 0, leading(n as u32, len));
    } else if len <= 16 {
        let head = len - 8;
        store(out, 0, leading((n / 100_000_000) as u32, head));
        store(out, head, eight_digits((n % 100_000_000) as u32));
    } else {
        let head = len - 16;
        let rest = n % 10_000_000_000_000_000;
        store(out, 0, leading((n / 10_000_000_000_000_000) as u32, head));
        store(out, head, eight_digits((rest / 100_000_000) as u32));
        store(out, head + 8, eight_digits((rest % 100_000_000) as u32));
    }
}

/// Size of the buffer [`format_f64`] writes into. The longest output is
/// 24 bytes (`-` + 17 digits + `.` + up to 4 leading zeros, or `-d.` +
/// 16 digits + `e-324`); the rest is room for the whole 8- and 16-byte
/// stores that write digits and zeros past the end of what is kept.
pub(crate) const BUF_LEN: usize = 40;

/// Formats a finite `f64` into `buf` the way `{:?}` does; returns the
/// length written. Bytes of `buf` after that length are unspecified.
#[inline]
pub(crate) fn format_f64(v: f64, buf: &mut [u8; BUF_LEN]) -> usize {
    *buf = [b'0'; BUF_LEN];
    format_f64_over_zeros(v, buf)
}

/// [`format_f64`] into a buffer the caller has filled with `b'0'`: those
/// zeros stand for the padding of `0.000ddd` and `ddd000.0`.
#[inline]
pub(crate) fn format_f64_over_zeros(v: f64, buf: &mut [u8; BUF_LEN]) -> usize {
    let bits = v.to_bits();
    let negative = bits >> 63 != 0;
    let mantissa = bits & ((1u64 << MANTISSA_BITS) - 1);
    let biased_exponent = ((bits >> MANTISSA_BITS) & ((1u64 << EXPONENT_BITS) - 1)) as u32;
    debug_assert!(biased_exponent != (1 << EXPONENT_BITS) - 1, "not finite");

    buf[0] = if negative { b'-' } else { b'0' };
    let mut pos = negative as usize;
    if mantissa == 0 && biased_exponent == 0 {
        buf[pos..pos + 3].copy_from_slice(b"0.0");
        return pos + 3;
    }
    let Decimal { digits, exponent } = shortest(mantissa, biased_exponent);
    let len = decimal_len(digits);
    // The value is 0.DIGITS × 10^point.
    let point = len as i32 + exponent;
    if (-3..=16).contains(&point) {
        // In [1e-4, 1e16): plain decimal.
        if point <= 0 {
            // 0.000ddd
            let zeros = (-point) as usize;
            buf[pos + 1] = b'.';
            pos += 2 + zeros;
            write_digits(digits, &mut buf[pos..], len);
            pos + len
        } else if (point as usize) < len {
            // ddd.ddd: all digits one place to the right, then the integer
            // part moved back over the gap byte by byte, which takes the
            // point. (Single-byte loads forward from the wider stores just
            // made; a block copy there would stall on store forwarding, and
            // splitting `digits` takes a division by a power of ten.)
            let point = point as usize;
            write_digits(digits, &mut buf[pos + 1..], len);
            for i in pos..pos + point {
                buf[i] = buf[i + 1];
            }
            buf[pos + point] = b'.';
            pos + len + 1
        } else {
            // ddd000.0: the zeros stored again after the digits, which
            // may have overwritten some (at most 15 are needed).
            write_digits(digits, &mut buf[pos..], len);
            buf[pos + len..pos + len + 16].copy_from_slice(&[b'0'; 16]);
            pos += point as usize;
            buf[pos] = b'.';
            buf[pos + 1] = b'0';
            pos + 2
        }
    } else {
        // d[.ddd]e[-]x
        write_digits(digits, &mut buf[pos + 1..], len);
        buf[pos] = buf[pos + 1];
        if len > 1 {
            buf[pos + 1] = b'.';
            pos += len + 1;
        } else {
            pos += 1;
        }
        buf[pos] = b'e';
        pos += 1;
        let mut exp = point - 1;
        if exp < 0 {
            buf[pos] = b'-';
            pos += 1;
            exp = -exp;
        }
        let exp = exp as u64;
        let exp_len = decimal_len(exp);
        write_digits(exp, &mut buf[pos..], exp_len);
        pos + exp_len
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn format(v: f64) -> String {
        let mut buf = [0u8; BUF_LEN];
        let len = format_f64(v, &mut buf);
        String::from_utf8(buf[..len].to_vec()).unwrap()
    }

    // splitmix64: a small, well-mixed sequence of test bit patterns.
    struct Bits(u64);

    impl Bits {
        fn next(&mut self) -> u64 {
            self.0 = self.0.wrapping_add(0x9E37_79B9_7F4A_7C15);
            let mut z = self.0;
            z = (z ^ (z >> 30)).wrapping_mul(0xBF58_476D_1CE4_E5B9);
            z = (z ^ (z >> 27)).wrapping_mul(0x94D0_49BB_1331_11EB);
            z ^ (z >> 31)
        }
    }

    // Checks that no decimal one digit shorter than `d` reads back as `v`:
    // the two candidates nearest to `v` with one digit fewer are the value
    // truncated and the value truncated plus one unit.
    fn assert_no_shorter(v: f64, d: &Decimal) {
        if d.digits < 10 {
            return;
        }
        let shorter = d.digits / 10;
        for candidate in [shorter, shorter + 1] {
            let text = format!("{}e{}", candidate, d.exponent + 1);
            let back: f64 = text.parse().unwrap();
            assert_ne!(
                back,
                v.abs(),
                "{} is shorter than {:?} for {:e}",
                text,
                d,
                v
            );
        }
    }

    fn check(v: f64) {
        let text = format(v);
        assert_eq!(text, format!("{:?}", v), "bits {:#018x}", v.to_bits());
        let back: f64 = text.parse().unwrap();
        assert_eq!(back.to_bits(), v.to_bits(), "{} does not read back", text);
    }

    #[test]
    fn digit_counts() {
        let mut cases = vec![0, u64::MAX];
        for p in POW10 {
            cases.extend([p - 1, p, p + 1, p.saturating_mul(2)]);
        }
        for n in cases {
            assert_eq!(decimal_len(n), n.to_string().len(), "{}", n);
        }
    }

    // Some inputs are written with more digits than an f64 holds, as they
    // are usually quoted.
    #[test]
    #[allow(clippy::excessive_precision)]
    fn matches_debug_on_tricky_values() {
        let cases = [
            0.0,
            -0.0,
            0.1,
            0.2,
            0.3,
            1.0 / 3.0,
            1.0,
            -1.5,
            123.456,
            1e22,
            1e23,
            9007199254740993.0,
            2.2250738585072011e-308,
            f64::MIN_POSITIVE,
            5e-324,
            1e-323,
            f64::MAX,
            -f64::MAX,
            f64::EPSILON,
            // Where the layout switches between plain and exponent form.
            1e-4,
            9.999999999999999e-5,
            1e16,
            9999999999999998.0,
            1e15,
            123456789012345680.0,
            0.000123,
            // Exact halfway cases between shortest candidates.
            5e-310,
            2.0f64.powi(-1074) * 3.0,
            1.7976931348623155e308,
            4.35,
            0.3e-320,
        ];
        for v in cases {
            check(v);
        }
    }

    #[test]
    fn matches_debug_at_every_exponent() {
        // The edges of each binade: a power of two (whose lower neighbour
        // is nearer), its successor, and the largest mantissa.
        for exponent in 0..2047u64 {
            for mantissa in [0, 1, 2, (1 << 52) - 1, 1 << 51] {
                let v = f64::from_bits(exponent << 52 | mantissa);
                check(v);
                check(-v);
            }
        }
    }

    #[test]
    fn matches_debug_on_random_bit_patterns() {
        let mut bits = Bits(0x5EED);
        let mut checked = 0;
        while checked < 1_000_000 {
            let v = f64::from_bits(bits.next());
            if !v.is_finite() {
                continue;
            }
            check(v);
            checked += 1;
        }
    }

    #[test]
    fn random_digits_are_shortest() {
        let mut bits = Bits(0xD161_7500);
        for _ in 0..100_000 {
            let v = f64::from_bits(bits.next() & !(1 << 63));
            if !v.is_finite() || v == 0.0 {
                continue;
            }
            let d = shortest(v.to_bits() & ((1 << 52) - 1), (v.to_bits() >> 52) as u32);
            let back: f64 = format!("{}e{}", d.digits, d.exponent).parse().unwrap();
            assert_eq!(back, v);
            assert_no_shorter(v, &d);
        }
        // Short decimals written with few digits come back with those
        // digits, not a longer equivalent.
        for (v, digits, exponent) in [(0.1, 1, -1), (1e23, 1, 23), (1.5e300, 15, 299)] {
            let d = shortest(
                f64::to_bits(v) & ((1 << 52) - 1),
                (f64::to_bits(v) >> 52) as u32,
            );
            assert_eq!((d.digits, d.exponent), (digits, exponent));
        }
    }

    // Exact big integers, little-endian base 2^32, just enough to rebuild
    // the power-of-five tables.
    fn big_mul_small(a: &mut Vec<u32>, m: u32) {
        let mut carry = 0u64;
        for limb in a.iter_mut() {
            let t = *limb as u64 * m as u64 + carry;
            *limb = t as u32;
            carry = t >> 32;
        }
        if carry != 0 {
            a.push(carry as u32);
        }
    }

    fn big_bits(a: &[u32]) -> u32 {
        let top = a.iter().rposition(|&l| l != 0).unwrap();
        top as u32 * 32 + (32 - a[top].leading_zeros())
    }

    // The bits of `a` from bit `shift` up, as a u128 (the caller knows
    // they fit).
    fn big_shr_to_u128(a: &[u32], shift: u32) -> u128 {
        let mut out = 0u128;
        for bit in (shift..big_bits(a)).rev() {
            let set = a[(bit / 32) as usize] >> (bit % 32) & 1;
            out = out << 1 | set as u128;
        }
        out
    }

    // ⌊2^k / a⌋ by binary long division.
    fn big_pow2_div(k: u32, a: &[u32]) -> u128 {
        let mut rem: Vec<u32> = vec![0; a.len() + 1];
        let mut quotient = 0u128;
        for bit in (0..=k).rev() {
            // rem = rem * 2 + (bit == k)
            let mut carry = (bit == k) as u32;
            for limb in rem.iter_mut() {
                let next = *limb >> 31;
                *limb = *limb << 1 | carry;
                carry = next;
            }
            let mut ge = true;
            for i in (0..rem.len()).rev() {
                let ai = a.get(i).copied().unwrap_or(0);
                if rem[i] != ai {
                    ge = rem[i] > ai;
                    break;
                }
            }
            quotient <<= 1;
            if ge {
                let mut borrow = 0i64;
                for (i, limb) in rem.iter_mut().enumerate() {
                    let t = *limb as i64 - a.get(i).copied().unwrap_or(0) as i64 - borrow;
                    *limb = t.rem_euclid(1 << 32) as u32;
                    borrow = (t < 0) as i64;
                }
                quotient |= 1;
            }
        }
        quotient
    }

    #[test]
    fn tables_hold_the_powers_of_five() {
        let as_u128 = |(low, high): (u64, u64)| (high as u128) << 64 | low as u128;
        let mut pow5 = vec![1u32];
        for i in 0..POW5_INV_SPLIT.len().max(POW5_SPLIT.len()) {
            let bits = pow5_bits(i as i32);
            assert_eq!(bits as u32, big_bits(&pow5), "bit count of 5^{}", i);
            if i < POW5_SPLIT.len() {
                let expected = if bits >= POW5_BITCOUNT {
                    big_shr_to_u128(&pow5, (bits - POW5_BITCOUNT) as u32)
                } else {
                    big_shr_to_u128(&pow5, 0) << (POW5_BITCOUNT - bits)
                };
                assert_eq!(as_u128(POW5_SPLIT[i]), expected, "POW5_SPLIT[{}]", i);
            }
            if i < POW5_INV_SPLIT.len() {
                let k = (bits - 1 + POW5_INV_BITCOUNT) as u32;
                let expected = big_pow2_div(k, &pow5) + 1;
                assert_eq!(
                    as_u128(POW5_INV_SPLIT[i]),
                    expected,
                    "POW5_INV_SPLIT[{}]",
                    i
                );
            }
            big_mul_small(&mut pow5, 5);
        }
    }
}
