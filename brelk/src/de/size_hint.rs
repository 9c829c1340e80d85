//! Capacity choices for collections built from untrusted length hints.
//!
//! A length read from the input may be a lie: a few bytes can claim a
//! billion elements. Collections therefore pre-allocate at most about
//! 1 MiB from a hint and grow normally past it.

use crate::lib::*;

/// The most bytes a collection pre-allocates on the word of a size hint.
const MAX_PREALLOC_BYTES: usize = 1024 * 1024;

/// A capacity for `hint` elements of `Element`, capped so the allocation
/// stays under 1 MiB. Zero-sized elements need no capacity.
#[inline]
pub fn cautious<Element>(hint: Option<usize>) -> usize {
    match MAX_PREALLOC_BYTES.checked_div(mem::size_of::<Element>()) {
        Some(max_elements) => cmp::min(hint.unwrap_or(0), max_elements),
        None => 0,
    }
}

/// The exact length of an iterator, when its bounds agree.
#[inline]
pub fn from_bounds<I>(iter: &I) -> Option<usize>
where
    I: Iterator,
{
    match iter.size_hint() {
        (lower, Some(upper)) if lower == upper => Some(upper),
        _ => None,
    }
}
