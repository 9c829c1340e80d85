//! Reading JSON text into values: the [`Deserializer`], the
//! [`StreamDeserializer`] for a sequence of values, and the byte sources
//! they read from ([`SliceRead`], [`StrRead`], [`IoRead`]).
//!
//! ```
//! use brelk_json::Deserializer;
//!
//! // Values one after another, with or without whitespace between them.
//! let input = r#"{"id": 1} {"id": 2}[3]"#;
//! let mut stream = Deserializer::from_str(input).into_iter::<brelk_json::Value>();
//! assert_eq!(stream.next().unwrap().unwrap()["id"].as_u64(), Some(1));
//! assert_eq!(stream.byte_offset(), 9);
//! assert_eq!(stream.next().unwrap().unwrap()["id"].as_u64(), Some(2));
//! assert_eq!(stream.next().unwrap().unwrap()[0].as_u64(), Some(3));
//! assert!(stream.next().is_none());
//! ```
//!
//! Positions are kept as byte offsets into the source's window and turned
//! into line and column only when an error is reported.

use std::io;
use std::marker::PhantomData;

use brelk::de::{self, DeserializeOwned, DeserializeSeed, Expected, Unexpected, Visitor};
use brelk::Deserialize;

use crate::error::{Error, ErrorCode, Result};
use crate::number_parse::{self, Parsed, Scanned};
pub use crate::read::{IoRead, Read, SliceRead, StrRead};

/// How deep arrays and objects may nest before reading stops with
/// "recursion limit exceeded" (instead of overflowing the stack).
pub(crate) const RECURSION_LIMIT: u32 = 128;

/// The name under which a raw value asks the deserializer for the exact
/// text of the next value (see `deserialize_newtype_struct`).
#[cfg_attr(not(feature = "raw_value"), allow(dead_code))]
pub(crate) const RAW_VALUE_TOKEN: &str = "$brelk_json::private::RawValue";

/// A JSON reader over a source of bytes: a string, a byte slice or an I/O
/// stream (see [`Read`]).
///
/// Use it directly to read several values from one input
/// ([`into_iter`](Deserializer::into_iter)) or to check the end of the
/// input yourself ([`end`](Deserializer::end)); [`from_str`],
/// [`from_slice`] and [`from_reader`] wrap it.
///
/// A leading byte order mark (U+FEFF) is skipped: RFC 8259 allows readers
/// to ignore one, and editors on some systems still write it. Positions in
/// errors count from the character after it; byte offsets include it.
///
/// Read through `T::deserialize(&mut de)` directly, an error that `T`'s
/// own code raises after the value was read (a `try_from` conversion of
/// the top-level type, an internally tagged or untagged enum at the top)
/// has no position: the reader is not called any more when it is made.
/// The `from_*` functions and [`into_iter`](Deserializer::into_iter) give
/// it the position just after the value. Inside arrays and objects every
/// error gets its position either way.
///
/// ```
/// use brelk::Deserialize;
/// use brelk_json::Deserializer;
///
/// let mut de = Deserializer::from_str("[1, 2, 3]  ");
/// let v = Vec::<u32>::deserialize(&mut de).unwrap();
/// de.end().unwrap();
/// assert_eq!(v, [1, 2, 3]);
/// ```
pub struct Deserializer<R> {
    read: R,
    index: usize,
    // Unescaped string contents, reused from one string to the next.
    scratch: Vec<u8>,
    depth: u32,
    #[cfg(feature = "unbounded_depth")]
    unbounded: bool,
}

/// A string as read from the input: a slice of the input when it had no
/// escapes, else the unescaped text in the scratch buffer.
enum Reference<'b, 'c, T: ?Sized> {
    Borrowed(&'b T),
    Copied(&'c T),
}

impl<'b, 'c, T: ?Sized> std::ops::Deref for Reference<'b, 'c, T> {
    type Target = T;
    fn deref(&self) -> &T {
        match *self {
            Reference::Borrowed(b) => b,
            Reference::Copied(c) => c,
        }
    }
}

// What a number is read as.
#[derive(Clone, Copy, PartialEq)]
pub(crate) enum Hint {
    // The narrowest exact form (see `Parsed`).
    Natural,
    // 128-bit integers exactly; wider integers are out of range.
    Int128,
    F32,
    F64,
}

impl<'a> Deserializer<StrRead<'a>> {
    /// A reader over a string.
    #[allow(clippy::should_implement_trait)]
    pub fn from_str(input: &'a str) -> Self {
        Deserializer::new(StrRead::new(input))
    }
}

impl<'a> Deserializer<SliceRead<'a>> {
    /// A reader over bytes; strings in it must be valid UTF-8.
    pub fn from_slice(input: &'a [u8]) -> Self {
        Deserializer::new(SliceRead::new(input))
    }
}

impl<R: io::Read> Deserializer<IoRead<R>> {
    /// A reader over an I/O stream, read incrementally (see [`IoRead`]).
    /// Nothing can be borrowed from a stream: strings are handed to
    /// visitors for the duration of the call.
    ///
    /// ```
    /// use brelk_json::Deserializer;
    ///
    /// let lines: &[u8] = b"{\"n\": 1}\n{\"n\": 2}\n";
    /// let mut total = 0;
    /// for value in Deserializer::from_reader(lines).into_iter::<brelk_json::Value>() {
    ///     total += value.unwrap()["n"].as_u64().unwrap();
    /// }
    /// assert_eq!(total, 3);
    /// ```
    pub fn from_reader(reader: R) -> Self {
        Deserializer::new(IoRead::new(reader))
    }
}

impl<'de, R: Read<'de>> Deserializer<R> {
    /// A reader over any source of bytes.
    pub fn new(mut read: R) -> Self {
        let index = read.start();
        Deserializer {
            read,
            index,
            scratch: Vec::new(),
            depth: 0,
            #[cfg(feature = "unbounded_depth")]
            unbounded: false,
        }
    }

    /// Checks that only whitespace remains; anything else is the error
    /// "trailing characters".
    pub fn end(&mut self) -> Result<()> {
        match self.parse_whitespace() {
            None => match self.read.take_io_error() {
                Some(err) => Err(Error::io(err)),
                None => Ok(()),
            },
            Some(_) => Err(self.error_at(ErrorCode::TrailingCharacters, self.index)),
        }
    }

    /// The values of the input one after another, as an iterator of
    /// `Result<T>` (see [`StreamDeserializer`]).
    #[allow(clippy::should_implement_trait)]
    pub fn into_iter<T: Deserialize<'de>>(self) -> StreamDeserializer<'de, R, T> {
        StreamDeserializer {
            de: self,
            offset: 0,
            failed: false,
            output: PhantomData,
            lifetime: PhantomData,
        }
    }

    /// Lets arrays and objects nest without limit (by default, nesting
    /// deeper than 128 is the error "recursion limit exceeded").
    ///
    /// Reading recurses once per level of nesting, so deep enough input
    /// then overflows the stack and aborts the process, unless the caller
    /// runs the deserializer on a thread with a stack big enough for the
    /// deepest input it accepts (about a few hundred bytes per level; for
    /// untrusted input, keep the limit). Available with the
    /// `unbounded_depth` feature.
    ///
    /// ```
    /// use brelk::Deserialize;
    ///
    /// let deep = format!("{}{}", "[".repeat(1000), "]".repeat(1000));
    /// let mut de = brelk_json::Deserializer::from_str(&deep);
    /// de.disable_recursion_limit();
    /// // A thread with a stack of its own, big enough for this input.
    /// let value = std::thread::scope(|s| {
    ///     std::thread::Builder::new()
    ///         .stack_size(64 << 20)
    ///         .spawn_scoped(s, || brelk_json::Value::deserialize(&mut de))
    ///         .unwrap()
    ///         .join()
    ///         .unwrap()
    /// });
    /// assert!(value.is_ok());
    /// ```
    #[cfg(feature = "unbounded_depth")]
    pub fn disable_recursion_limit(&mut self) {
        self.unbounded = true;
    }

    #[inline(always)]
    fn limited(&self) -> bool {
        #[cfg(feature = "unbounded_depth")]
        {
            !self.unbounded
        }
        #[cfg(not(feature = "unbounded_depth"))]
        {
            true
        }
    }

    // -- positions and errors ------------------------------------------------

    #[cold]
    fn error_at(&self, code: ErrorCode, index: usize) -> Error {
        // The input ended early because reading it failed: that failure is
        // the error, whatever the parser made of the missing rest.
        if let Some(err) = self.read.take_io_error() {
            return Error::io(err);
        }
        let (line, column) = self.read.position_of(index);
        Error::new(code, line, column)
    }

    /// Reads one whole value as a `T`, as the `from_*` functions and the
    /// stream do. An error that surfaces without a position (raised by
    /// `T`'s own code after the reader handed over the value: a buffered
    /// internally tagged or untagged enum replayed, a `try_from`
    /// conversion) gets the place where reading stopped, just after the
    /// value.
    #[inline]
    fn deserialize_whole<T: Deserialize<'de>>(&mut self) -> Result<T> {
        T::deserialize(&mut *self).map_err(|err| self.fix_position(err, self.index))
    }

    /// Gives an error from a visitor or a nested reader the position
    /// `index`, unless it already has one.
    #[cold]
    fn fix_position(&self, err: Error, index: usize) -> Error {
        if let Some(io) = self.read.take_io_error() {
            return Error::io(io);
        }
        if err.has_position() {
            return err;
        }
        let (line, column) = self.read.position_of(index);
        err.at(line, column)
    }

    // -- bytes ---------------------------------------------------------------

    #[inline(always)]
    fn input(&self) -> &[u8] {
        self.read.window()
    }

    #[inline]
    fn peek(&mut self) -> Option<u8> {
        match self.read.window().get(self.index) {
            Some(&b) => Some(b),
            None => self.peek_more(),
        }
    }

    #[cold]
    fn peek_more(&mut self) -> Option<u8> {
        if R::INCREMENTAL && self.ensure(1) {
            return Some(self.read.window()[self.index]);
        }
        None
    }

    /// Reads until `n` bytes from the index are in the window; false when
    /// the input ends first.
    #[inline]
    fn ensure(&mut self, n: usize) -> bool {
        while self.read.window().len() < self.index + n {
            if !R::INCREMENTAL || !self.read.fill() {
                return false;
            }
        }
        true
    }

    /// Skips whitespace and returns the next byte without consuming it.
    #[inline(always)]
    fn parse_whitespace(&mut self) -> Option<u8> {
        match self.read.window().get(self.index) {
            // Every byte above the space is something other than
            // whitespace: one comparison for the common case.
            Some(&b) if b > b' ' => Some(b),
            _ => self.skip_whitespace(),
        }
    }

    /// The loop of `parse_whitespace`. Runs of two or more spaces
    /// (indentation) are skipped a word at a time: while a word is eight spaces the next
    /// index does not wait for the load, so the words of a run are read in
    /// parallel; in the last word, XOR with spaces leaves zero bytes for the
    /// spaces, and its trailing zero bits count them exactly.
    #[inline(always)]
    fn skip_whitespace(&mut self) -> Option<u8> {
        const SPACES: u64 = 0x2020_2020_2020_2020;
        let mut i = self.index;
        loop {
            let input = self.read.window();
            while let Some(&b) = input.get(i) {
                match b {
                    b' ' | b'\n' | b'\t' | b'\r' => {
                        i += 1;
                        // A lone space (after a colon) costs no word.
                        if input.get(i) != Some(&b' ') {
                            continue;
                        }
                        while let Some(chunk) = input.get(i..i + 8) {
                            let word = u64::from_le_bytes(chunk.try_into().unwrap());
                            if word == SPACES {
                                i += 8;
                                continue;
                            }
                            i += ((word ^ SPACES).trailing_zeros() / 8) as usize;
                            break;
                        }
                    }
                    _ => {
                        self.index = i;
                        return Some(b);
                    }
                }
            }
            self.index = i;
            if !R::INCREMENTAL || !self.read.fill() {
                return None;
            }
        }
    }

    /// Consumes `ident` (`null`, `true`, `false`) whose first byte the
    /// caller has seen.
    fn parse_ident(&mut self, ident: &[u8]) -> Result<()> {
        self.ensure(ident.len());
        for (k, &expected) in ident.iter().enumerate() {
            match self.input().get(self.index + k) {
                Some(&b) if b == expected => {}
                Some(_) => return Err(self.error_at(ErrorCode::ExpectedSomeIdent, self.index + k)),
                None => {
                    return Err(self.error_at(ErrorCode::EofWhileParsingValue, self.input().len()))
                }
            }
        }
        self.index += ident.len();
        Ok(())
    }

    #[inline]
    fn enter(&mut self) -> Result<()> {
        if self.depth >= RECURSION_LIMIT && self.limited() {
            return Err(self.error_at(ErrorCode::RecursionLimitExceeded, self.index));
        }
        self.depth += 1;
        Ok(())
    }

    #[inline]
    fn leave(&mut self) {
        self.depth -= 1;
    }

    // -- numbers -------------------------------------------------------------

    #[inline(always)]
    fn scan_number(&mut self) -> Result<Scanned> {
        if R::INCREMENTAL {
            self.ensure_number()?;
        }
        match number_parse::scan(self.input(), self.index) {
            Ok(scanned) => {
                self.index = scanned.end;
                Ok(scanned)
            }
            Err((code, at)) => Err(self.error_at(code, at)),
        }
    }

    /// From a stream: reads until the number at the index is followed by
    /// a byte that cannot belong to it, so it lies whole in the window.
    #[inline(never)]
    fn ensure_number(&mut self) -> Result<()> {
        let mut i = self.index;
        loop {
            let input = self.input();
            while let Some(&b) = input.get(i) {
                if !matches!(b, b'0'..=b'9' | b'-' | b'+' | b'.' | b'e' | b'E') {
                    return Ok(());
                }
                i += 1;
            }
            if !self.read.fill() {
                // Cut off by a failed read: the number may be incomplete.
                return match self.read.take_io_error() {
                    Some(err) => Err(Error::io(err)),
                    None => Ok(()),
                };
            }
        }
    }

    fn parse_number(&mut self, hint: Hint) -> Result<Parsed> {
        let scanned = self.scan_number()?;
        let input = self.input();
        let value = match hint {
            Hint::Natural => scanned.value(input),
            Hint::Int128 => scanned.value_128(input),
            // Parsed as f32 directly from the text: one rounding, not two.
            Hint::F32 => scanned.f32(input).map(|v| Parsed::F64(v as f64)),
            Hint::F64 => scanned.f64(input).map(Parsed::F64),
        };
        value.map_err(|code| self.error_at(code, scanned.start))
    }

    // Inlined into each `deserialize_*` so that the scanned number stays in
    // registers on its way to the visitor: passing it through memory in
    // pieces of different sizes stalls the loads that read it back.
    #[inline(always)]
    fn deserialize_number<V: Visitor<'de>>(&mut self, hint: Hint, visitor: V) -> Result<V::Value> {
        let start = match self.parse_whitespace() {
            Some(b'-' | b'0'..=b'9') => self.index,
            Some(_) => return Err(self.peek_invalid_type(&visitor)),
            None => return Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        };
        let scanned = self.scan_number()?;
        let input = self.input();
        let result = match hint {
            Hint::F64 => match scanned.f64(input) {
                Ok(v) => visitor.visit_f64(v),
                Err(code) => return Err(self.error_at(code, start)),
            },
            // Parsed as f32 directly from the text: one rounding, not two.
            Hint::F32 => match scanned.f32(input) {
                Ok(v) => visitor.visit_f32(v),
                Err(code) => return Err(self.error_at(code, start)),
            },
            Hint::Natural => match scanned.value(input) {
                Ok(parsed) => visit_parsed(parsed, visitor),
                Err(code) => return Err(self.error_at(code, start)),
            },
            Hint::Int128 => match scanned.value_128(input) {
                Ok(parsed) => visit_parsed(parsed, visitor),
                Err(code) => return Err(self.error_at(code, start)),
            },
        };
        result.map_err(|err| self.fix_position(err, start))
    }

    // -- strings -------------------------------------------------------------

    /// Reads a string whose opening quote has been consumed, up to and
    /// including the closing quote.
    ///
    /// Inlined for the common string (no escapes, whole in the window),
    /// so that its slice reaches the visitor in registers; the rest of the
    /// work is `parse_str_escaped`.
    #[inline(always)]
    fn parse_str<'s>(&'s mut self) -> Result<Reference<'de, 's, str>> {
        let start = self.index;
        let input = self.read.window();
        let end = skip_plain_string_bytes(input, start);
        if input.get(end) == Some(&b'"') && (!self.read.check_utf8() || is_utf8(&input[start..end]))
        {
            self.index = end + 1;
            // SAFETY (both): checked above, or the input is a `&str`.
            return Ok(match self.read.borrow(start, end) {
                Some(s) => Reference::Borrowed(unsafe { std::str::from_utf8_unchecked(s) }),
                None => Reference::Copied(unsafe {
                    std::str::from_utf8_unchecked(&self.read.window()[start..end])
                }),
            });
        }
        self.parse_str_escaped()
    }

    #[inline(never)]
    fn parse_str_escaped<'s>(&'s mut self) -> Result<Reference<'de, 's, str>> {
        let mut start = self.index;
        let mut escaped = false;
        self.scratch.clear();
        loop {
            let input = self.read.window();
            self.index = skip_plain_string_bytes(input, self.index);
            if self.index == input.len() {
                if R::INCREMENTAL && self.read.fill() {
                    continue;
                }
                return Err(self.error_at(ErrorCode::EofWhileParsingString, self.index));
            }
            match input[self.index] {
                b'"' => {
                    let end = self.index;
                    self.check_segment(start, end)?;
                    self.index += 1;
                    if !escaped {
                        let s = match self.read.borrow(start, end) {
                            // SAFETY: checked above, or the input is a `&str`.
                            Some(s) => {
                                return Ok(Reference::Borrowed(unsafe {
                                    std::str::from_utf8_unchecked(s)
                                }))
                            }
                            None => &self.read.window()[start..end],
                        };
                        // SAFETY: checked above.
                        return Ok(Reference::Copied(unsafe {
                            std::str::from_utf8_unchecked(s)
                        }));
                    }
                    self.scratch
                        .extend_from_slice(&self.read.window()[start..end]);
                    // SAFETY: raw segments were checked, escapes decode to UTF-8.
                    let s = unsafe { std::str::from_utf8_unchecked(&self.scratch) };
                    return Ok(Reference::Copied(s));
                }
                b'\\' => {
                    let end = self.index;
                    self.check_segment(start, end)?;
                    self.scratch
                        .extend_from_slice(&self.read.window()[start..end]);
                    self.index += 1;
                    escaped = true;
                    self.parse_escape(true)?;
                    start = self.index;
                }
                _ => {
                    return Err(self.error_at(ErrorCode::ControlCharacterInString, self.index));
                }
            }
        }
    }

    /// Checks a string the same way as `parse_str` without keeping it.
    #[inline(always)]
    fn ignore_str(&mut self) -> Result<()> {
        let input = self.read.window();
        let end = skip_plain_string_bytes(input, self.index);
        if input.get(end) == Some(&b'"')
            && (!self.read.check_utf8() || is_utf8(&input[self.index..end]))
        {
            self.index = end + 1;
            return Ok(());
        }
        self.ignore_str_escaped()
    }

    #[inline(never)]
    fn ignore_str_escaped(&mut self) -> Result<()> {
        let mut start = self.index;
        loop {
            let input = self.read.window();
            self.index = skip_plain_string_bytes(input, self.index);
            if self.index == input.len() {
                if R::INCREMENTAL && self.read.fill() {
                    continue;
                }
                return Err(self.error_at(ErrorCode::EofWhileParsingString, self.index));
            }
            match input[self.index] {
                b'"' => {
                    self.check_segment(start, self.index)?;
                    self.index += 1;
                    return Ok(());
                }
                b'\\' => {
                    self.check_segment(start, self.index)?;
                    self.index += 1;
                    self.parse_escape(false)?;
                    start = self.index;
                }
                _ => {
                    return Err(self.error_at(ErrorCode::ControlCharacterInString, self.index));
                }
            }
        }
    }

    #[inline]
    fn check_segment(&self, start: usize, end: usize) -> Result<()> {
        if self.read.check_utf8() {
            let segment = &self.input()[start..end];
            if segment.is_ascii() {
                return Ok(());
            }
            if let Err(err) = std::str::from_utf8(segment) {
                return Err(self.error_at(ErrorCode::InvalidUtf8, start + err.valid_up_to()));
            }
        }
        Ok(())
    }

    /// Decodes one escape after its backslash; appends to the scratch
    /// buffer when `keep`.
    fn parse_escape(&mut self, keep: bool) -> Result<()> {
        let escape_start = self.index - 1;
        let byte = match self.peek() {
            Some(b) => b,
            None => return Err(self.error_at(ErrorCode::EofWhileParsingString, self.index)),
        };
        self.index += 1;
        let simple = match byte {
            b'"' => b'"',
            b'\\' => b'\\',
            b'/' => b'/',
            b'b' => 0x08,
            b'f' => 0x0C,
            b'n' => b'\n',
            b'r' => b'\r',
            b't' => b'\t',
            b'u' => {
                let ch = self.parse_unicode_escape(escape_start)?;
                if keep {
                    let mut buf = [0u8; 4];
                    self.scratch
                        .extend_from_slice(ch.encode_utf8(&mut buf).as_bytes());
                }
                return Ok(());
            }
            _ => return Err(self.error_at(ErrorCode::InvalidEscape, self.index - 1)),
        };
        if keep {
            self.scratch.push(simple);
        }
        Ok(())
    }

    fn parse_hex4(&mut self) -> Result<u16> {
        let mut n = 0u16;
        for _ in 0..4 {
            let digit = match self.peek() {
                Some(b @ b'0'..=b'9') => b - b'0',
                Some(b @ b'a'..=b'f') => b - b'a' + 10,
                Some(b @ b'A'..=b'F') => b - b'A' + 10,
                Some(_) => return Err(self.error_at(ErrorCode::InvalidEscape, self.index)),
                None => return Err(self.error_at(ErrorCode::EofWhileParsingString, self.index)),
            };
            n = (n << 4) | digit as u16;
            self.index += 1;
        }
        Ok(n)
    }

    /// Decodes `XXXX` after `\u`, joining a surrogate pair written as two
    /// escapes. A surrogate without its partner is an error.
    fn parse_unicode_escape(&mut self, escape_start: usize) -> Result<char> {
        let first = self.parse_hex4()?;
        let code = match first {
            0xDC00..=0xDFFF => {
                return Err(self.error_at(ErrorCode::LoneTrailingSurrogate, escape_start));
            }
            0xD800..=0xDBFF => {
                self.ensure(2);
                if self.input().get(self.index..self.index + 2) != Some(b"\\u") {
                    // Input that ends inside a possible `\u` is truncated,
                    // not wrong.
                    let rest = &self.input()[self.index..];
                    if rest.len() < 2 && b"\\u".starts_with(rest) {
                        return Err(
                            self.error_at(ErrorCode::EofWhileParsingString, self.input().len())
                        );
                    }
                    return Err(self.error_at(ErrorCode::LoneLeadingSurrogate, escape_start));
                }
                self.index += 2;
                let second = self.parse_hex4()?;
                if !(0xDC00..=0xDFFF).contains(&second) {
                    return Err(self.error_at(ErrorCode::LoneLeadingSurrogate, escape_start));
                }
                0x10000 + (((first as u32) - 0xD800) << 10) + ((second as u32) - 0xDC00)
            }
            n => n as u32,
        };
        match char::from_u32(code) {
            Some(ch) => Ok(ch),
            None => Err(self.error_at(ErrorCode::InvalidUnicodeCodePoint, escape_start)),
        }
    }

    // -- compound values -----------------------------------------------------

    /// After a visitor has read an array: the closing bracket must follow.
    fn end_seq(&mut self) -> Result<()> {
        match self.parse_whitespace() {
            Some(b']') => {
                self.index += 1;
                Ok(())
            }
            Some(b',') => {
                self.index += 1;
                match self.parse_whitespace() {
                    Some(b']') => Err(self.error_at(ErrorCode::TrailingComma, self.index)),
                    Some(_) => Err(self.error_at(ErrorCode::TrailingElements, self.index)),
                    None => Err(self.error_at(ErrorCode::EofWhileParsingList, self.index)),
                }
            }
            Some(_) => Err(self.error_at(ErrorCode::TrailingElements, self.index)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingList, self.index)),
        }
    }

    /// After a visitor has read an object: the closing brace must follow.
    fn end_map(&mut self) -> Result<()> {
        match self.parse_whitespace() {
            Some(b'}') => {
                self.index += 1;
                Ok(())
            }
            Some(b',') => {
                self.index += 1;
                match self.parse_whitespace() {
                    Some(b'}') => Err(self.error_at(ErrorCode::TrailingComma, self.index)),
                    Some(_) => Err(self.error_at(ErrorCode::TrailingEntries, self.index)),
                    None => Err(self.error_at(ErrorCode::EofWhileParsingObject, self.index)),
                }
            }
            Some(_) => Err(self.error_at(ErrorCode::TrailingEntries, self.index)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingObject, self.index)),
        }
    }

    // The caller has seen `[` at `start`.
    fn read_seq<V: Visitor<'de>>(&mut self, visitor: V) -> Result<V::Value> {
        self.enter()?;
        self.index += 1;
        let value = visitor.visit_seq(SeqAccess {
            de: self,
            first: true,
        });
        self.leave();
        // A visitor's own error (wrong length, ...) is placed where reading
        // stopped.
        let value = value.map_err(|err| self.fix_position(err, self.index))?;
        self.end_seq()?;
        Ok(value)
    }

    // The caller has seen `{` at `start`.
    fn read_map<V: Visitor<'de>>(&mut self, visitor: V) -> Result<V::Value> {
        self.enter()?;
        self.index += 1;
        let value = visitor.visit_map(MapAccess {
            de: self,
            first: true,
        });
        self.leave();
        // A visitor's own error (missing, duplicate or unknown field, ...) is
        // placed where reading stopped: after the offending key, or at the
        // closing brace.
        let value = value.map_err(|err| self.fix_position(err, self.index))?;
        self.end_map()?;
        Ok(value)
    }

    /// The "invalid type" error for the value at the current position,
    /// naming what the input holds there. Syntax errors in that value win.
    #[cold]
    fn peek_invalid_type(&mut self, expected: &dyn Expected) -> Error {
        let start = self.index;
        let err = match self.peek() {
            Some(b'n') => match self.parse_ident(b"null") {
                Ok(()) => de::Error::invalid_type(Unexpected::Unit, expected),
                Err(err) => return err,
            },
            Some(b't') => match self.parse_ident(b"true") {
                Ok(()) => de::Error::invalid_type(Unexpected::Bool(true), expected),
                Err(err) => return err,
            },
            Some(b'f') => match self.parse_ident(b"false") {
                Ok(()) => de::Error::invalid_type(Unexpected::Bool(false), expected),
                Err(err) => return err,
            },
            Some(b'-' | b'0'..=b'9') => match self.parse_number(Hint::Natural) {
                Ok(parsed) => invalid_type_of_number(parsed, expected),
                Err(err) => return err,
            },
            Some(b'"') => {
                self.index += 1;
                match self.parse_str() {
                    Ok(s) => de::Error::invalid_type(Unexpected::Str(&s), expected),
                    Err(err) => return err,
                }
            }
            Some(b'[') => de::Error::invalid_type(Unexpected::Seq, expected),
            Some(b'{') => de::Error::invalid_type(Unexpected::Map, expected),
            Some(_) => return self.error_at(ErrorCode::ExpectedSomeValue, start),
            None => return self.error_at(ErrorCode::EofWhileParsingValue, start),
        };
        self.fix_position(err, start)
    }

    /// Skips one value, checking its syntax, without allocating.
    fn ignore_value(&mut self) -> Result<()> {
        match self.parse_whitespace() {
            Some(first @ (b'[' | b'{')) => self.ignore_container(first),
            Some(first) => self.ignore_scalar(first),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    /// Skips a value that is not an array or object, whose first byte
    /// (seen, not consumed) is `first`. Inlined into the container loop so
    /// that the values of an ignored array or object cost no call.
    #[inline(always)]
    fn ignore_scalar(&mut self, first: u8) -> Result<()> {
        match first {
            b'"' => {
                self.index += 1;
                self.ignore_str()
            }
            b'-' | b'0'..=b'9' => self.scan_number().map(drop),
            b'n' => self.parse_ident(b"null"),
            b't' => self.parse_ident(b"true"),
            b'f' => self.parse_ident(b"false"),
            _ => Err(self.error_at(ErrorCode::ExpectedSomeValue, self.index)),
        }
    }

    /// Skips an array or object whose opening bracket is at the index.
    fn ignore_container(&mut self, open: u8) -> Result<()> {
        self.enter()?;
        self.index += 1;
        let object = open == b'{';
        let close = if object { b'}' } else { b']' };
        // The error codes are made only when needed: held in locals, their
        // drop glue would run at every return.
        let eof = |object: bool| {
            if object {
                ErrorCode::EofWhileParsingObject
            } else {
                ErrorCode::EofWhileParsingList
            }
        };
        let expected = |object: bool| {
            if object {
                ErrorCode::ExpectedObjectCommaOrEnd
            } else {
                ErrorCode::ExpectedListCommaOrEnd
            }
        };
        let mut first = true;
        loop {
            match self.parse_whitespace() {
                Some(b) if b == close => break,
                Some(b',') if !first => {
                    self.index += 1;
                    if self.parse_whitespace() == Some(close) {
                        return Err(self.error_at(ErrorCode::TrailingComma, self.index));
                    }
                }
                Some(_) if first => {}
                Some(_) => return Err(self.error_at(expected(object), self.index)),
                None => return Err(self.error_at(eof(object), self.index)),
            }
            first = false;
            if object {
                self.expect_key_quote()?;
                self.ignore_str()?;
                self.parse_colon()?;
            }
            match self.parse_whitespace() {
                Some(b @ (b'[' | b'{')) => self.ignore_container(b)?,
                Some(b) => self.ignore_scalar(b)?,
                None => return Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
            }
        }
        self.index += 1;
        self.leave();
        Ok(())
    }

    /// Hands the visitor the text of the next value exactly as written
    /// (whitespace and escapes inside it kept), after checking its syntax.
    #[cfg(feature = "raw_value")]
    fn deserialize_raw_value<V: Visitor<'de>>(&mut self, visitor: V) -> Result<V::Value> {
        self.parse_whitespace();
        let start = self.index;
        self.ignore_value()?;
        let end = self.index;
        let result = match self.read.borrow(start, end) {
            // SAFETY: strings in it were checked (or the input is a `&str`),
            // and everything else in a value is ASCII.
            Some(text) => {
                visitor.visit_borrowed_str(unsafe { std::str::from_utf8_unchecked(text) })
            }
            None => {
                let text = &self.read.window()[start..end];
                // SAFETY: as above.
                visitor.visit_str(unsafe { std::str::from_utf8_unchecked(text) })
            }
        };
        result.map_err(|err| self.fix_position(err, start))
    }

    // Consumes the opening quote of an object key.
    fn expect_key_quote(&mut self) -> Result<()> {
        match self.parse_whitespace() {
            Some(b'"') => {
                self.index += 1;
                Ok(())
            }
            Some(_) => Err(self.error_at(ErrorCode::KeyMustBeAString, self.index)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingObject, self.index)),
        }
    }

    fn parse_colon(&mut self) -> Result<()> {
        match self.parse_whitespace() {
            Some(b':') => {
                self.index += 1;
                Ok(())
            }
            Some(_) => Err(self.error_at(ErrorCode::ExpectedColon, self.index)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingObject, self.index)),
        }
    }

    fn deserialize_string_like<V: Visitor<'de>>(&mut self, visitor: V) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'"') => {
                let start = self.index;
                self.index += 1;
                let result = match self.parse_str()? {
                    Reference::Borrowed(s) => visitor.visit_borrowed_str(s),
                    Reference::Copied(s) => visitor.visit_str(s),
                };
                result.map_err(|err| self.fix_position(err, start))
            }
            Some(_) => Err(self.peek_invalid_type(&visitor)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }
}

// Bytes that end the fast scan inside a string: the closing quote, a
// backslash, and the control characters that must be escaped.
static NEEDS_CARE: [bool; 256] = {
    let mut table = [false; 256];
    let mut b = 0;
    while b < 0x20 {
        table[b] = true;
        b += 1;
    }
    table[b'"' as usize] = true;
    table[b'\\' as usize] = true;
    table
};

/// The index of the first byte at or after `i` that `NEEDS_CARE`, or the
/// input's length. Eight bytes are tested at a time with word arithmetic.
/// (Sixteen at a time with SSE2 was measured slower on twitter.json and
/// citm_catalog.json: most strings there are short.)
#[inline]
pub(crate) fn skip_plain_string_bytes(input: &[u8], i: usize) -> usize {
    skip_plain_string_bytes_swar(input, i)
}

/// A high bit in each byte of `word` (little-endian) that `NEEDS_CARE`:
/// below 0x20, a quote or a backslash (a byte equal to c becomes zero after
/// `^ c`). The subtraction can also flag a byte above a flagged one, but the
/// lowest flagged byte is always a true one.
#[inline(always)]
pub(crate) fn needs_care_flags(word: u64) -> u64 {
    const ONES: u64 = 0x0101_0101_0101_0101;
    let below_space = word.wrapping_sub(ONES * 0x20);
    let quote = (word ^ (ONES * b'"' as u64)).wrapping_sub(ONES);
    let backslash = (word ^ (ONES * b'\\' as u64)).wrapping_sub(ONES);
    (below_space | quote | backslash) & !word & 0x8080_8080_8080_8080
}

#[inline(always)]
fn skip_plain_string_bytes_swar(input: &[u8], mut i: usize) -> usize {
    while i + 8 <= input.len() {
        let chunk: [u8; 8] = input[i..i + 8].try_into().unwrap();
        let found = needs_care_flags(u64::from_le_bytes(chunk));
        if found != 0 {
            return i + (found.trailing_zeros() / 8) as usize;
        }
        i += 8;
    }
    while i < input.len() && !NEEDS_CARE[input[i] as usize] {
        i += 1;
    }
    i
}

/// Whether string bytes are UTF-8: ASCII (the common case) is checked a
/// word at a time inline, the rest by the standard library.
#[inline(always)]
fn is_utf8(bytes: &[u8]) -> bool {
    bytes.is_ascii() || std::str::from_utf8(bytes).is_ok()
}

fn visit_parsed<'de, V: Visitor<'de>>(parsed: Parsed, visitor: V) -> Result<V::Value> {
    match parsed {
        Parsed::U64(n) => visitor.visit_u64(n),
        Parsed::I64(n) => visitor.visit_i64(n),
        Parsed::U128(n) => visitor.visit_u128(n),
        Parsed::I128(n) => visitor.visit_i128(n),
        Parsed::F64(n) => visitor.visit_f64(n),
    }
}

fn invalid_type_of_number(parsed: Parsed, expected: &dyn Expected) -> Error {
    match parsed {
        Parsed::U64(n) => de::Error::invalid_type(Unexpected::Unsigned(n), expected),
        Parsed::I64(n) => de::Error::invalid_type(Unexpected::Signed(n), expected),
        Parsed::F64(n) => de::Error::invalid_type(Unexpected::Float(n), expected),
        Parsed::U128(n) => {
            de::Error::invalid_type(Unexpected::Other(&format!("integer `{}`", n)), expected)
        }
        Parsed::I128(n) => {
            de::Error::invalid_type(Unexpected::Other(&format!("integer `{}`", n)), expected)
        }
    }
}

/// Reads a `T` from a JSON string. Strings without escapes may be borrowed
/// from `s` (`&str` fields, `Cow<str>` with borrowing).
///
/// ```
/// let v: (u8, String) = brelk_json::from_str(r#"[7, "seven"]"#).unwrap();
/// assert_eq!(v, (7, "seven".to_string()));
/// ```
#[allow(clippy::should_implement_trait)]
pub fn from_str<'a, T: Deserialize<'a>>(s: &'a str) -> Result<T> {
    let mut de = Deserializer::from_str(s);
    let value = de.deserialize_whole()?;
    de.end()?;
    Ok(value)
}

/// Reads a `T` from JSON bytes; invalid UTF-8 inside strings is an error.
///
/// ```
/// let v: Vec<&str> = brelk_json::from_slice(br#"["a", "b"]"#).unwrap();
/// assert_eq!(v, ["a", "b"]);
///
/// let err = brelk_json::from_slice::<String>(b"\"\xff\"").unwrap_err();
/// assert_eq!(err.to_string(), "invalid UTF-8 in string at line 1 column 2");
/// ```
pub fn from_slice<'a, T: Deserialize<'a>>(v: &'a [u8]) -> Result<T> {
    let mut de = Deserializer::from_slice(v);
    let value = de.deserialize_whole()?;
    de.end()?;
    Ok(value)
}

/// Reads a `T` from an I/O stream, incrementally through a buffer (see
/// [`IoRead`]); what follows the value may only be whitespace. Nothing can
/// be borrowed from a stream, hence `DeserializeOwned`.
///
/// A failed read is an I/O error ([`Category::Io`](crate::Category::Io));
/// a stream that ends inside the value is an EOF error.
///
/// ```
/// let input: &[u8] = b"[1, 2, 3]\n";
/// let v: Vec<u8> = brelk_json::from_reader(input).unwrap();
/// assert_eq!(v, [1, 2, 3]);
///
/// let cut: &[u8] = b"[1, 2";
/// let err = brelk_json::from_reader::<_, Vec<u8>>(cut).unwrap_err();
/// assert!(err.is_eof());
/// ```
pub fn from_reader<R: io::Read, T: DeserializeOwned>(reader: R) -> Result<T> {
    let mut de = Deserializer::from_reader(reader);
    let value = de.deserialize_whole()?;
    de.end()?;
    Ok(value)
}

// ---------------------------------------------------------------------------

impl<'de, R: Read<'de>> de::Deserializer<'de> for &mut Deserializer<R> {
    type Error = Error;

    fn deserialize_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let (start, first) = match self.parse_whitespace() {
            Some(b) => (self.index, b),
            None => return Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        };
        let result = match first {
            b'n' => {
                self.parse_ident(b"null")?;
                visitor.visit_unit()
            }
            b't' => {
                self.parse_ident(b"true")?;
                visitor.visit_bool(true)
            }
            b'f' => {
                self.parse_ident(b"false")?;
                visitor.visit_bool(false)
            }
            b'-' | b'0'..=b'9' => {
                // Scanned and converted inline (see `deserialize_number`).
                let scanned = self.scan_number()?;
                match scanned.value(self.input()) {
                    Ok(parsed) => visit_parsed(parsed, visitor),
                    Err(code) => return Err(self.error_at(code, start)),
                }
            }
            b'"' => {
                self.index += 1;
                match self.parse_str()? {
                    Reference::Borrowed(s) => visitor.visit_borrowed_str(s),
                    Reference::Copied(s) => visitor.visit_str(s),
                }
            }
            b'[' => return self.read_seq(visitor),
            b'{' => return self.read_map(visitor),
            _ => return Err(self.error_at(ErrorCode::ExpectedSomeValue, start)),
        };
        result.map_err(|err| self.fix_position(err, start))
    }

    fn deserialize_bool<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let peek = self.parse_whitespace();
        let start = self.index;
        let result = match peek {
            Some(b't') => {
                self.parse_ident(b"true")?;
                visitor.visit_bool(true)
            }
            Some(b'f') => {
                self.parse_ident(b"false")?;
                visitor.visit_bool(false)
            }
            Some(_) => return Err(self.peek_invalid_type(&visitor)),
            None => return Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        };
        result.map_err(|err| self.fix_position(err, start))
    }

    fn deserialize_i8<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_i16<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_i32<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_i64<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_i128<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Int128, visitor)
    }

    fn deserialize_u8<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_u16<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_u32<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_u64<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Natural, visitor)
    }

    fn deserialize_u128<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::Int128, visitor)
    }

    fn deserialize_f32<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::F32, visitor)
    }

    fn deserialize_f64<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_number(Hint::F64, visitor)
    }

    fn deserialize_char<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_string_like(visitor)
    }

    fn deserialize_str<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_string_like(visitor)
    }

    fn deserialize_string<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_string_like(visitor)
    }

    /// Bytes are read from an array of numbers (what the serializer
    /// writes) or from a string (its UTF-8 bytes).
    fn deserialize_bytes<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'"') => {
                let start = self.index;
                self.index += 1;
                let result = match self.parse_str()? {
                    Reference::Borrowed(s) => visitor.visit_borrowed_bytes(s.as_bytes()),
                    Reference::Copied(s) => visitor.visit_bytes(s.as_bytes()),
                };
                result.map_err(|err| self.fix_position(err, start))
            }
            Some(b'[') => self.read_seq(visitor),
            Some(_) => Err(self.peek_invalid_type(&visitor)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    fn deserialize_byte_buf<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_bytes(visitor)
    }

    fn deserialize_option<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'n') => {
                let start = self.index;
                self.parse_ident(b"null")?;
                visitor
                    .visit_none()
                    .map_err(|err| self.fix_position(err, start))
            }
            Some(_) => visitor.visit_some(self),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    fn deserialize_unit<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'n') => {
                let start = self.index;
                self.parse_ident(b"null")?;
                visitor
                    .visit_unit()
                    .map_err(|err| self.fix_position(err, start))
            }
            Some(_) => Err(self.peek_invalid_type(&visitor)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    fn deserialize_unit_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        self.deserialize_unit(visitor)
    }

    /// The raw value type asks by name for the exact text of the next value
    /// (with `raw_value`).
    fn deserialize_newtype_struct<V: Visitor<'de>>(
        self,
        name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        #[cfg(feature = "raw_value")]
        {
            if std::ptr::eq(name, RAW_VALUE_TOKEN) || name == RAW_VALUE_TOKEN {
                return self.deserialize_raw_value(visitor);
            }
        }
        let _ = name;
        visitor.visit_newtype_struct(self)
    }

    fn deserialize_seq<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'[') => self.read_seq(visitor),
            Some(_) => Err(self.peek_invalid_type(&visitor)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    fn deserialize_tuple<V: Visitor<'de>>(self, _len: usize, visitor: V) -> Result<V::Value> {
        self.deserialize_seq(visitor)
    }

    fn deserialize_tuple_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _len: usize,
        visitor: V,
    ) -> Result<V::Value> {
        self.deserialize_seq(visitor)
    }

    fn deserialize_map<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'{') => self.read_map(visitor),
            Some(_) => Err(self.peek_invalid_type(&visitor)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    /// A struct is read from an object, or from an array of its fields in
    /// order.
    fn deserialize_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _fields: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'{') => self.read_map(visitor),
            Some(b'[') => self.read_seq(visitor),
            Some(_) => Err(self.peek_invalid_type(&visitor)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    /// An enum is read from a string (a unit variant) or from an object with
    /// one entry, the variant name mapped to its content.
    fn deserialize_enum<V: Visitor<'de>>(
        self,
        _name: &'static str,
        _variants: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        match self.parse_whitespace() {
            Some(b'"') => {
                let start = self.index;
                visitor
                    .visit_enum(UnitVariantAccess { de: self })
                    .map_err(|err| self.fix_position(err, start))
            }
            Some(b'{') => {
                let start = self.index;
                self.enter()?;
                self.index += 1;
                match self.parse_whitespace() {
                    Some(b'"') => {}
                    Some(b'}') => {
                        self.leave();
                        let err = de::Error::invalid_type(Unexpected::Map, &visitor);
                        return Err(self.fix_position(err, start));
                    }
                    Some(_) => return Err(self.error_at(ErrorCode::KeyMustBeAString, self.index)),
                    None => return Err(self.error_at(ErrorCode::EofWhileParsingObject, self.index)),
                }
                let value = visitor.visit_enum(VariantAccess { de: self });
                self.leave();
                let value = value.map_err(|err| self.fix_position(err, self.index))?;
                match self.parse_whitespace() {
                    Some(b'}') => {
                        self.index += 1;
                        Ok(value)
                    }
                    Some(_) => Err(self.error_at(ErrorCode::ExpectedObjectEnd, self.index)),
                    None => Err(self.error_at(ErrorCode::EofWhileParsingObject, self.index)),
                }
            }
            Some(_) => Err(self.peek_invalid_type(&visitor)),
            None => Err(self.error_at(ErrorCode::EofWhileParsingValue, self.index)),
        }
    }

    fn deserialize_identifier<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_string_like(visitor)
    }

    fn deserialize_ignored_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.ignore_value()?;
        visitor.visit_unit()
    }
}

// ---------------------------------------------------------------------------

struct SeqAccess<'a, R> {
    de: &'a mut Deserializer<R>,
    first: bool,
}

impl<'de, R: Read<'de>> de::SeqAccess<'de> for SeqAccess<'_, R> {
    type Error = Error;

    #[inline(always)]
    fn next_element_seed<T: DeserializeSeed<'de>>(&mut self, seed: T) -> Result<Option<T::Value>> {
        let de = &mut *self.de;
        match de.parse_whitespace() {
            Some(b']') => return Ok(None),
            Some(b',') if !self.first => {
                de.index += 1;
                match de.parse_whitespace() {
                    Some(b']') => return Err(de.error_at(ErrorCode::TrailingComma, de.index)),
                    Some(_) => {}
                    None => return Err(de.error_at(ErrorCode::EofWhileParsingList, de.index)),
                }
            }
            Some(_) if self.first => self.first = false,
            Some(_) => return Err(de.error_at(ErrorCode::ExpectedListCommaOrEnd, de.index)),
            None => return Err(de.error_at(ErrorCode::EofWhileParsingList, de.index)),
        }
        if R::INCREMENTAL && de.depth == 1 {
            // The elements of a top-level array are values of their own:
            // what came before this one is not needed any more.
            de.index = de.read.discard(de.index);
        }
        seed.deserialize(de).map(Some)
    }
}

struct MapAccess<'a, R> {
    de: &'a mut Deserializer<R>,
    first: bool,
}

impl<'de, R: Read<'de>> de::MapAccess<'de> for MapAccess<'_, R> {
    type Error = Error;

    #[inline(always)]
    fn next_key_seed<K: DeserializeSeed<'de>>(&mut self, seed: K) -> Result<Option<K::Value>> {
        let de = &mut *self.de;
        let next = match de.parse_whitespace() {
            Some(b'}') => return Ok(None),
            Some(b',') if !self.first => {
                de.index += 1;
                match de.parse_whitespace() {
                    Some(b'}') => return Err(de.error_at(ErrorCode::TrailingComma, de.index)),
                    Some(b) => b,
                    None => return Err(de.error_at(ErrorCode::EofWhileParsingObject, de.index)),
                }
            }
            Some(b) if self.first => {
                self.first = false;
                b
            }
            Some(_) => return Err(de.error_at(ErrorCode::ExpectedObjectCommaOrEnd, de.index)),
            None => return Err(de.error_at(ErrorCode::EofWhileParsingObject, de.index)),
        };
        if next != b'"' {
            return Err(de.error_at(ErrorCode::KeyMustBeAString, de.index));
        }
        seed.deserialize(MapKey { de }).map(Some)
    }

    #[inline(always)]
    fn next_value_seed<V: DeserializeSeed<'de>>(&mut self, seed: V) -> Result<V::Value> {
        self.de.parse_colon()?;
        seed.deserialize(&mut *self.de)
    }
}

struct VariantAccess<'a, R> {
    de: &'a mut Deserializer<R>,
}

impl<'de, R: Read<'de>> de::EnumAccess<'de> for VariantAccess<'_, R> {
    type Error = Error;
    type Variant = Self;

    fn variant_seed<V: DeserializeSeed<'de>>(self, seed: V) -> Result<(V::Value, Self)> {
        let value = seed.deserialize(MapKey { de: &mut *self.de })?;
        self.de.parse_colon()?;
        Ok((value, self))
    }
}

impl<'de, R: Read<'de>> de::VariantAccess<'de> for VariantAccess<'_, R> {
    type Error = Error;

    /// `{"Name": null}` is accepted for a unit variant too.
    fn unit_variant(self) -> Result<()> {
        <()>::deserialize(self.de)
    }

    fn newtype_variant_seed<T: DeserializeSeed<'de>>(self, seed: T) -> Result<T::Value> {
        seed.deserialize(self.de)
    }

    fn tuple_variant<V: Visitor<'de>>(self, _len: usize, visitor: V) -> Result<V::Value> {
        de::Deserializer::deserialize_seq(self.de, visitor)
    }

    fn struct_variant<V: Visitor<'de>>(
        self,
        fields: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        de::Deserializer::deserialize_struct(self.de, "", fields, visitor)
    }
}

struct UnitVariantAccess<'a, R> {
    de: &'a mut Deserializer<R>,
}

impl<'de, R: Read<'de>> de::EnumAccess<'de> for UnitVariantAccess<'_, R> {
    type Error = Error;
    type Variant = Self;

    fn variant_seed<V: DeserializeSeed<'de>>(self, seed: V) -> Result<(V::Value, Self)> {
        let value = seed.deserialize(&mut *self.de)?;
        Ok((value, self))
    }
}

impl<'de, R: Read<'de>> de::VariantAccess<'de> for UnitVariantAccess<'_, R> {
    type Error = Error;

    fn unit_variant(self) -> Result<()> {
        Ok(())
    }

    fn newtype_variant_seed<T: DeserializeSeed<'de>>(self, _seed: T) -> Result<T::Value> {
        Err(de::Error::invalid_type(
            Unexpected::UnitVariant,
            &"newtype variant",
        ))
    }

    fn tuple_variant<V: Visitor<'de>>(self, _len: usize, _visitor: V) -> Result<V::Value> {
        Err(de::Error::invalid_type(
            Unexpected::UnitVariant,
            &"tuple variant",
        ))
    }

    fn struct_variant<V: Visitor<'de>>(
        self,
        _fields: &'static [&'static str],
        _visitor: V,
    ) -> Result<V::Value> {
        Err(de::Error::invalid_type(
            Unexpected::UnitVariant,
            &"struct variant",
        ))
    }
}

// ---------------------------------------------------------------------------
// Object keys

/// Reads an object key. Keys are always strings in JSON; integer, bool,
/// float and char key types read the string's contents as their own text
/// (`"1"` as `1u32`, `"true"` as `true`). The reader is positioned on the
/// opening quote.
struct MapKey<'a, R> {
    de: &'a mut Deserializer<R>,
}

impl<'de, R: Read<'de>> MapKey<'_, R> {
    fn deserialize_key_number<V: Visitor<'de>>(self, hint: Hint, visitor: V) -> Result<V::Value> {
        let start = self.de.index;
        self.de.index += 1;
        let parsed = {
            let s = self.de.parse_str()?;
            parse_key_number(&s, hint)
        };
        let result = match parsed {
            Ok(parsed) if hint == Hint::F32 => match parsed {
                Parsed::F64(v) => visitor.visit_f32(v as f32),
                _ => unreachable!(),
            },
            Ok(parsed) => visit_parsed(parsed, visitor),
            Err(code) => return Err(self.de.error_at(code, start)),
        };
        result.map_err(|err| self.de.fix_position(err, start))
    }
}

/// Reads the whole of a key string as a number with the given hint.
pub(crate) fn parse_key_number(s: &str, hint: Hint) -> std::result::Result<Parsed, ErrorCode> {
    let bytes = s.as_bytes();
    let scanned = match number_parse::scan(bytes, 0) {
        Ok(scanned) if scanned.end == bytes.len() => scanned,
        _ => return Err(ErrorCode::InvalidNumber),
    };
    match hint {
        Hint::Natural => scanned.value(bytes),
        Hint::Int128 => scanned.value_128(bytes),
        Hint::F32 => scanned.f32(bytes).map(|v| Parsed::F64(v as f64)),
        Hint::F64 => scanned.f64(bytes).map(Parsed::F64),
    }
}

macro_rules! key_number {
    ($($method:ident => $hint:ident,)*) => {
        $(
            fn $method<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
                self.deserialize_key_number(Hint::$hint, visitor)
            }
        )*
    };
}

impl<'de, R: Read<'de>> de::Deserializer<'de> for MapKey<'_, R> {
    type Error = Error;

    /// The reader is on the key's opening quote (`next_key_seed` saw it).
    fn deserialize_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let start = self.de.index;
        self.de.index += 1;
        let result = match self.de.parse_str()? {
            Reference::Borrowed(s) => visitor.visit_borrowed_str(s),
            Reference::Copied(s) => visitor.visit_str(s),
        };
        result.map_err(|err| self.de.fix_position(err, start))
    }

    fn deserialize_identifier<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_any(visitor)
    }

    fn deserialize_str<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_any(visitor)
    }

    fn deserialize_string<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.deserialize_any(visitor)
    }

    key_number! {
        deserialize_i8 => Natural,
        deserialize_i16 => Natural,
        deserialize_i32 => Natural,
        deserialize_i64 => Natural,
        deserialize_i128 => Int128,
        deserialize_u8 => Natural,
        deserialize_u16 => Natural,
        deserialize_u32 => Natural,
        deserialize_u64 => Natural,
        deserialize_u128 => Int128,
        deserialize_f32 => F32,
        deserialize_f64 => F64,
    }

    fn deserialize_bool<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        let start = self.de.index;
        self.de.index += 1;
        let result = match self.de.parse_str()? {
            Reference::Borrowed("true") | Reference::Copied("true") => visitor.visit_bool(true),
            Reference::Borrowed("false") | Reference::Copied("false") => visitor.visit_bool(false),
            other => Err(de::Error::invalid_type(Unexpected::Str(&other), &visitor)),
        };
        result.map_err(|err| self.de.fix_position(err, start))
    }

    fn deserialize_option<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        visitor.visit_some(self)
    }

    fn deserialize_newtype_struct<V: Visitor<'de>>(
        self,
        _name: &'static str,
        visitor: V,
    ) -> Result<V::Value> {
        visitor.visit_newtype_struct(self)
    }

    fn deserialize_enum<V: Visitor<'de>>(
        self,
        name: &'static str,
        variants: &'static [&'static str],
        visitor: V,
    ) -> Result<V::Value> {
        de::Deserializer::deserialize_enum(self.de, name, variants, visitor)
    }

    fn deserialize_ignored_any<V: Visitor<'de>>(self, visitor: V) -> Result<V::Value> {
        self.de.index += 1;
        self.de.ignore_str()?;
        visitor.visit_unit()
    }

    brelk::forward_to_deserialize_any! {
        char bytes byte_buf unit unit_struct seq tuple tuple_struct map struct
    }
}

// ---------------------------------------------------------------------------
// Streams of values

/// The values of one input, one after another: an iterator of `Result<T>`
/// made by [`Deserializer::into_iter`].
///
/// Values may be separated by whitespace, or follow each other directly
/// where that is unambiguous: `1"a"[]{}` is four values, `12` is one,
/// `1 2` is two. A number or `true`/`false`/`null` must be followed by
/// whitespace, the end, or a string, array or object (`1x` is the error
/// "trailing characters"). After an error the iterator ends. Over an
/// [`IoRead`], the bytes of values already read are dropped, so a stream
/// of any length is read in memory bounded by its largest value.
///
/// ```
/// use brelk_json::Deserializer;
///
/// let mut stream = Deserializer::from_str(r#"1"a"[]{}"#).into_iter::<brelk_json::Value>();
/// let mut offsets = Vec::new();
/// while let Some(value) = stream.next() {
///     value.unwrap();
///     offsets.push(stream.byte_offset());
/// }
/// assert_eq!(offsets, [1, 4, 6, 8]);
/// ```
pub struct StreamDeserializer<'de, R, T> {
    de: Deserializer<R>,
    offset: usize,
    failed: bool,
    output: PhantomData<T>,
    lifetime: PhantomData<&'de ()>,
}

impl<'de, R: Read<'de>, T: Deserialize<'de>> StreamDeserializer<'de, R, T> {
    /// A stream of values read from `read`; the same as
    /// `Deserializer::new(read).into_iter()`.
    pub fn new(read: R) -> Self {
        Deserializer::new(read).into_iter()
    }

    /// The number of bytes of the input read into values so far: the
    /// offset just past the last value returned (0 before the first).
    /// After an error it still points past the last good value, where a
    /// caller holding the input can pick up (e.g. when the input was cut
    /// off in the middle of a value).
    pub fn byte_offset(&self) -> usize {
        self.offset
    }
}

impl<'de, R: Read<'de>, T: Deserialize<'de>> Iterator for StreamDeserializer<'de, R, T> {
    type Item = Result<T>;

    fn next(&mut self) -> Option<Result<T>> {
        if self.failed {
            return None;
        }
        let de = &mut self.de;
        let first = match de.parse_whitespace() {
            Some(b) => b,
            None => {
                return match de.read.take_io_error() {
                    Some(err) => {
                        self.failed = true;
                        Some(Err(Error::io(err)))
                    }
                    None => None,
                };
            }
        };
        // The bytes before this value are not needed any more.
        de.index = de.read.discard(de.index);
        let result = de.deserialize_whole::<T>().and_then(|value| {
            if !matches!(first, b'"' | b'[' | b'{') {
                // A number or literal must not run into the next token.
                match de.peek() {
                    None | Some(b' ' | b'\n' | b'\t' | b'\r' | b'"' | b'[' | b'{') => {}
                    Some(_) => return Err(de.error_at(ErrorCode::TrailingCharacters, de.index)),
                }
            }
            Ok(value)
        });
        match result {
            Ok(value) => {
                self.offset = de.read.offset_of(de.index);
                Some(Ok(value))
            }
            Err(err) => {
                self.failed = true;
                Some(Err(err))
            }
        }
    }
}

impl<'de, R: Read<'de>, T: Deserialize<'de>> std::iter::FusedIterator
    for StreamDeserializer<'de, R, T>
{
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn word_scan_stops_where_the_byte_scan_stops() {
        // Every stop byte at every offset of two words, after plain ASCII
        // or multi-byte UTF-8 and with stop-like bytes just above it (the
        // false flags of the word test land above the first true one).
        let stops = [b'"', b'\\', 0x00, 0x1F, b'\n'];
        let fillers: [&[u8]; 3] = [b"abcdefgh", "é€😀".as_bytes(), b"#]!$ ~\x7f\x21"];
        for filler in fillers {
            for len in 0..40 {
                for &stop in &stops {
                    let mut input: Vec<u8> = filler.iter().copied().cycle().take(len).collect();
                    input.push(stop);
                    input.extend_from_slice(b"#\x23\x21\x5d\"\\");
                    for start in 0..=len {
                        assert_eq!(
                            skip_plain_string_bytes(&input, start),
                            len,
                            "{:?} from {}",
                            input,
                            start
                        );
                        assert_eq!(skip_plain_string_bytes_swar(&input, start), len);
                    }
                }
                // No stop byte at all: the scan ends at the input's end.
                let input: Vec<u8> = filler.iter().copied().cycle().take(len).collect();
                assert_eq!(skip_plain_string_bytes(&input, 0), len);
            }
        }
    }

    /// What a raw value receives: its exact text, borrowed from in-memory
    /// input and owned from a stream.
    #[cfg(feature = "raw_value")]
    #[test]
    fn raw_values_get_their_exact_text() {
        use std::fmt;

        #[derive(Debug, PartialEq)]
        enum Raw<'a> {
            Borrowed(&'a str),
            Owned(String),
        }
        impl<'de> Deserialize<'de> for Raw<'de> {
            fn deserialize<D: de::Deserializer<'de>>(d: D) -> std::result::Result<Self, D::Error> {
                struct V;
                impl<'de> Visitor<'de> for V {
                    type Value = Raw<'de>;
                    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                        f.write_str("raw text")
                    }
                    fn visit_borrowed_str<E: de::Error>(
                        self,
                        v: &'de str,
                    ) -> std::result::Result<Raw<'de>, E> {
                        Ok(Raw::Borrowed(v))
                    }
                    fn visit_str<E: de::Error>(self, v: &str) -> std::result::Result<Raw<'de>, E> {
                        Ok(Raw::Owned(v.to_string()))
                    }
                }
                d.deserialize_newtype_struct(RAW_VALUE_TOKEN, V)
            }
        }

        let input = "{\"a\": [1, { \"x\" : \"\\u00e9\\n\" } ]  , \"b\": -1.5e3 }";
        let inner = "[1, { \"x\" : \"\\u00e9\\n\" } ]";
        let got: std::collections::BTreeMap<String, Raw> = from_str(input).unwrap();
        assert_eq!(got["a"], Raw::Borrowed(inner));
        assert_eq!(got["b"], Raw::Borrowed("-1.5e3"));
        let got: std::collections::BTreeMap<String, Raw> = from_slice(input.as_bytes()).unwrap();
        assert_eq!(got["a"], Raw::Borrowed(inner));
        let mut de = Deserializer::from_reader(input.as_bytes());
        let got: std::collections::BTreeMap<String, Raw> =
            Deserialize::deserialize(&mut de).unwrap();
        assert_eq!(got["a"], Raw::Owned(inner.to_string()));
        // The value is checked: a syntax error in it is reported as such.
        let err = from_str::<Vec<Raw>>("[ [1,,2] ]").unwrap_err();
        assert_eq!(err.to_string(), "expected value at line 1 column 6");
        let top: Raw = from_str("  \"s\"  ").unwrap();
        assert_eq!(top, Raw::Borrowed("\"s\""));
    }
}
