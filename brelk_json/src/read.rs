//! Where the [`Deserializer`](crate::Deserializer) gets its bytes from.
//!
//! The parser works on a window of bytes and asks its source for more when
//! it reaches the window's end. An in-memory input ([`SliceRead`],
//! [`StrRead`]) is one window that never grows, so its strings can be
//! borrowed from the input. An I/O stream ([`IoRead`]) is read through a
//! buffer: the bytes of the value being read stay in it, the bytes of
//! values already read are dropped, so memory is bounded by the largest
//! value rather than by the length of the stream.

use std::cell::Cell;
use std::io;

const BOM: &[u8] = b"\xEF\xBB\xBF";

/// How many bytes an [`IoRead`] asks its reader for at a time.
const CHUNK: usize = 64 * 1024;

mod private {
    pub trait Sealed {}
}

/// A source of JSON bytes for a [`Deserializer`](crate::Deserializer):
/// [`SliceRead`], [`StrRead`] or [`IoRead`].
///
/// The trait is sealed: its methods are the parser's own business, and only
/// this crate implements it. Use it to name a deserializer's type in your
/// own generic code (`Deserializer<R> where R: Read<'de>`); for a source of
/// your own, implement `std::io::Read` and use [`IoRead`].
///
/// ```
/// use brelk_json::de::{Deserializer, Read};
///
/// // Counts the values of any input.
/// fn count<'de, R: Read<'de>>(de: Deserializer<R>) -> brelk_json::Result<usize> {
///     let mut n = 0;
///     for value in de.into_iter::<brelk::de::IgnoredAny>() {
///         value?;
///         n += 1;
///     }
///     Ok(n)
/// }
/// assert_eq!(count(Deserializer::from_str("1 2 [3]")).unwrap(), 3);
/// assert_eq!(count(Deserializer::from_reader(&b"{} {}"[..])).unwrap(), 2);
/// ```
pub trait Read<'de>: private::Sealed {
    /// The window can grow (the source is a stream).
    #[doc(hidden)]
    const INCREMENTAL: bool;

    /// Strings must be checked for valid UTF-8 (not needed for `&str`,
    /// nor for bytes found to be UTF-8 as a whole).
    #[doc(hidden)]
    fn check_utf8(&self) -> bool;

    /// The bytes available now. Indices of the parser point into this.
    #[doc(hidden)]
    fn window(&self) -> &[u8];

    /// Appends more bytes to the window; false when there are none (the
    /// end of the input, or an I/O error that `take_io_error` reports).
    #[doc(hidden)]
    fn fill(&mut self) -> bool;

    /// `window()[start..end]` with the input's lifetime, when the input
    /// lives that long (in-memory inputs).
    #[doc(hidden)]
    fn borrow(&self, start: usize, end: usize) -> Option<&'de [u8]>;

    /// The I/O error that ended the input, once.
    #[doc(hidden)]
    fn take_io_error(&self) -> Option<io::Error>;

    /// Line and column (from 1; the column in characters) of an index.
    #[doc(hidden)]
    fn position_of(&self, index: usize) -> (usize, usize);

    /// The byte offset in the whole input of a window index.
    #[doc(hidden)]
    fn offset_of(&self, index: usize) -> usize;

    /// Lets the source forget the bytes before `index` (they belong to
    /// values already read). Returns the index's new value.
    #[doc(hidden)]
    fn discard(&mut self, index: usize) -> usize;

    /// The window index where reading starts (after a byte order mark).
    #[doc(hidden)]
    fn start(&mut self) -> usize;
}

/// Line and column of the end of `before`, counted from 1; `line0` and
/// `column0` are the line breaks and the characters after the last one
/// that came before `before`.
fn count_position(before: &[u8], line0: usize, column0: usize) -> (usize, usize) {
    let mut line = line0 + 1;
    let mut line_start = None;
    for (i, &b) in before.iter().enumerate() {
        if b == b'\n' {
            line += 1;
            line_start = Some(i + 1);
        }
    }
    // Count characters, not bytes: skip UTF-8 continuation bytes.
    let chars = |s: &[u8]| s.iter().filter(|&&b| (b & 0xC0) != 0x80).count();
    let column = match line_start {
        Some(start) => 1 + chars(&before[start..]),
        None => 1 + column0 + chars(before),
    };
    (line, column)
}

/// JSON bytes in memory. Strings in it must be valid UTF-8; strings
/// without escapes are borrowed from it.
pub struct SliceRead<'a> {
    slice: &'a [u8],
    // Where line 1 column 1 is (after a byte order mark).
    base: usize,
    // The whole input is UTF-8 (one pass of the standard library's check,
    // much faster than checking string by string); else each string is
    // checked, which finds the place of the error.
    utf8: bool,
}

impl<'a> SliceRead<'a> {
    /// A source over `slice`.
    ///
    /// ```
    /// use brelk_json::de::{Deserializer, SliceRead};
    ///
    /// let mut de = Deserializer::new(SliceRead::new(b"[1, 2]"));
    /// let v: Vec<u8> = brelk::Deserialize::deserialize(&mut de).unwrap();
    /// de.end().unwrap();
    /// assert_eq!(v, [1, 2]);
    /// ```
    pub fn new(slice: &'a [u8]) -> Self {
        let base = if slice.starts_with(BOM) { BOM.len() } else { 0 };
        let utf8 = std::str::from_utf8(slice).is_ok();
        SliceRead { slice, base, utf8 }
    }
}

/// A JSON string in memory: like [`SliceRead`], without the UTF-8 check.
pub struct StrRead<'a> {
    inner: SliceRead<'a>,
}

impl<'a> StrRead<'a> {
    /// A source over `s`.
    ///
    /// ```
    /// use brelk_json::de::{Deserializer, StrRead};
    ///
    /// let mut de = Deserializer::new(StrRead::new(r#""text""#));
    /// let s: &str = brelk::Deserialize::deserialize(&mut de).unwrap();
    /// assert_eq!(s, "text");
    /// ```
    pub fn new(s: &'a str) -> Self {
        let slice = s.as_bytes();
        StrRead {
            inner: SliceRead {
                slice,
                base: if slice.starts_with(BOM) { BOM.len() } else { 0 },
                utf8: true,
            },
        }
    }
}

impl private::Sealed for SliceRead<'_> {}
impl private::Sealed for StrRead<'_> {}

impl<'a> Read<'a> for SliceRead<'a> {
    const INCREMENTAL: bool = false;

    #[inline(always)]
    fn check_utf8(&self) -> bool {
        !self.utf8
    }

    #[inline(always)]
    fn window(&self) -> &[u8] {
        self.slice
    }

    #[inline(always)]
    fn fill(&mut self) -> bool {
        false
    }

    #[inline(always)]
    fn borrow(&self, start: usize, end: usize) -> Option<&'a [u8]> {
        Some(&self.slice[start..end])
    }

    #[inline(always)]
    fn take_io_error(&self) -> Option<io::Error> {
        None
    }

    fn position_of(&self, index: usize) -> (usize, usize) {
        let end = index.min(self.slice.len()).max(self.base);
        count_position(&self.slice[self.base..end], 0, 0)
    }

    #[inline]
    fn offset_of(&self, index: usize) -> usize {
        index
    }

    #[inline(always)]
    fn discard(&mut self, index: usize) -> usize {
        index
    }

    fn start(&mut self) -> usize {
        self.base
    }
}

impl<'a> Read<'a> for StrRead<'a> {
    const INCREMENTAL: bool = false;

    #[inline(always)]
    fn check_utf8(&self) -> bool {
        false
    }

    #[inline(always)]
    fn window(&self) -> &[u8] {
        self.inner.slice
    }

    #[inline(always)]
    fn fill(&mut self) -> bool {
        false
    }

    #[inline(always)]
    fn borrow(&self, start: usize, end: usize) -> Option<&'a [u8]> {
        Some(&self.inner.slice[start..end])
    }

    #[inline(always)]
    fn take_io_error(&self) -> Option<io::Error> {
        None
    }

    fn position_of(&self, index: usize) -> (usize, usize) {
        self.inner.position_of(index)
    }

    #[inline]
    fn offset_of(&self, index: usize) -> usize {
        index
    }

    #[inline(always)]
    fn discard(&mut self, index: usize) -> usize {
        index
    }

    fn start(&mut self) -> usize {
        self.inner.base
    }
}

/// JSON read from an [`io::Read`] stream through a buffer.
///
/// The stream is read in chunks of up to 64 KiB as the parser needs
/// bytes. The buffer holds the top-level value being read (and the rest of
/// the last chunk); bytes of values already read are dropped, so a stream
/// of many values is read in memory bounded by its largest value. The
/// elements of a top-level array count as values of their own when a
/// visitor reads them one by one (`SeqAccess`), so a huge array of records
/// can be processed in bounded memory too.
/// Reads that fail with [`io::ErrorKind::Interrupted`] are retried; any
/// other failure ends the input and is reported as an I/O error
/// ([`Category::Io`](crate::Category::Io)). Wrapping the stream in a
/// `BufReader` is not needed.
///
/// ```
/// use brelk_json::de::{Deserializer, IoRead};
///
/// let input: &[u8] = b"{\"a\": 1} {\"a\": 2}";
/// let stream = Deserializer::new(IoRead::new(input)).into_iter::<brelk_json::Value>();
/// assert_eq!(stream.count(), 2);
/// ```
pub struct IoRead<R> {
    reader: R,
    buf: Vec<u8>,
    // The end of the bytes read into `buf`.
    filled: usize,
    // Each chunk is checked for UTF-8 as it arrives: `buf[..validated]`
    // is known good (what follows it is at most the start of a character
    // cut by the chunk's end). Once a chunk fails, `invalid` makes the
    // parser check string by string, which finds the place of the error.
    validated: usize,
    invalid: bool,
    // Bytes dropped from the front of `buf` so far, and the line breaks
    // and characters after the last one among them (for positions).
    dropped: usize,
    dropped_lines: usize,
    dropped_column: usize,
    eof: bool,
    started: bool,
    error: Cell<Option<io::Error>>,
}

impl<R: io::Read> IoRead<R> {
    /// A source over `reader`.
    pub fn new(reader: R) -> Self {
        IoRead {
            reader,
            buf: Vec::new(),
            filled: 0,
            validated: 0,
            invalid: false,
            dropped: 0,
            dropped_lines: 0,
            dropped_column: 0,
            eof: false,
            started: false,
            error: Cell::new(None),
        }
    }

    // One read call's worth of bytes appended; false at the end or on an
    // error. `buf[filled..]` is initialized room for reading into; it is
    // zeroed only when the buffer grows.
    fn read_chunk(&mut self) -> bool {
        if !self.started {
            // The first read: a byte order mark at the very start is
            // skipped (nothing has been parsed yet, so nothing moves).
            self.started = true;
            while self.filled < BOM.len() && self.read_chunk() {}
            if self.buf[..self.filled].starts_with(BOM) {
                self.buf.copy_within(BOM.len()..self.filled, 0);
                self.filled -= BOM.len();
                self.validated = self.validated.saturating_sub(BOM.len());
                self.dropped += BOM.len();
                if self.filled == 0 {
                    return self.read_chunk();
                }
            }
            return self.filled > 0;
        }
        if self.eof {
            return false;
        }
        if self.buf.len() - self.filled < CHUNK / 2 {
            let grow = CHUNK.max(self.filled / 2);
            self.buf.resize(self.filled + grow, 0);
        }
        loop {
            match self.reader.read(&mut self.buf[self.filled..]) {
                Ok(0) => {
                    self.eof = true;
                    // A character cut off by the end of the input.
                    self.invalid |= self.validated < self.filled;
                    return false;
                }
                Ok(n) => {
                    self.filled = (self.filled + n).min(self.buf.len());
                    self.validate();
                    return true;
                }
                Err(err) if err.kind() == io::ErrorKind::Interrupted => continue,
                Err(err) => {
                    self.eof = true;
                    self.error.set(Some(err));
                    return false;
                }
            }
        }
    }
}

impl<R> IoRead<R> {
    fn validate(&mut self) {
        if self.invalid {
            return;
        }
        match std::str::from_utf8(&self.buf[self.validated..self.filled]) {
            Ok(_) => self.validated = self.filled,
            // Only the start of a character, cut by the chunk's end: the
            // next chunk may complete it.
            Err(err) if err.error_len().is_none() => self.validated += err.valid_up_to(),
            Err(_) => self.invalid = true,
        }
    }
}

impl<R> private::Sealed for IoRead<R> {}

impl<'de, R: io::Read> Read<'de> for IoRead<R> {
    const INCREMENTAL: bool = true;

    #[inline(always)]
    fn check_utf8(&self) -> bool {
        self.invalid
    }

    #[inline(always)]
    fn window(&self) -> &[u8] {
        &self.buf[..self.filled]
    }

    #[inline(never)]
    fn fill(&mut self) -> bool {
        self.read_chunk()
    }

    #[inline(always)]
    fn borrow(&self, _start: usize, _end: usize) -> Option<&'de [u8]> {
        None
    }

    fn take_io_error(&self) -> Option<io::Error> {
        self.error.take()
    }

    fn position_of(&self, index: usize) -> (usize, usize) {
        let before = &self.buf[..index.min(self.filled)];
        count_position(before, self.dropped_lines, self.dropped_column)
    }

    fn offset_of(&self, index: usize) -> usize {
        self.dropped + index
    }

    fn discard(&mut self, index: usize) -> usize {
        // Moving the rest down costs a copy of it: wait until the dropped
        // part is at least as long as the rest, so each byte is copied at
        // most once on average.
        if index < 4096 || index * 2 < self.filled {
            return index;
        }
        let (line, column) =
            count_position(&self.buf[..index], self.dropped_lines, self.dropped_column);
        self.dropped_lines = line - 1;
        self.dropped_column = column - 1;
        self.dropped += index;
        self.buf.copy_within(index..self.filled, 0);
        self.filled -= index;
        if self.validated < index {
            // Cannot happen at a value boundary; check strings to be safe.
            self.invalid = true;
        }
        self.validated = self.validated.saturating_sub(index);
        0
    }

    fn start(&mut self) -> usize {
        // Nothing is read before the parser asks for bytes.
        0
    }
}
