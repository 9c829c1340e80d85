//! Writing values as JSON text: [`Serializer`] over any `io::Write`, laid
//! out by a [`Formatter`] ([`CompactFormatter`], [`PrettyFormatter`] or
//! one of your own).

use std::io;

use brelk::ser::{self, Impossible, Serialize};

use crate::error::{Error, ErrorCode, Result};
use crate::float_fmt;

/// How deep arrays and objects may nest, counted the same way as when
/// reading. Guards against types whose values nest without bound (a long
/// `Box` list, a hand-built `Value`) overflowing the stack.
pub(crate) const RECURSION_LIMIT: usize = 128;

/// A JSON writer on top of any [`io::Write`], laying the text out as its
/// [`Formatter`] says.
///
/// [`Serializer::new`] writes compact text; [`Serializer::pretty`] puts
/// every array element and object entry on its own line, indented by two
/// spaces per level; [`Serializer::with_formatter`] takes any layout.
///
/// ```
/// use brelk::Serialize;
/// use brelk_json::ser::{PrettyFormatter, Serializer};
///
/// let mut ser = Serializer::with_formatter(Vec::new(), PrettyFormatter::with_indent(b"    "));
/// vec![1, 2].serialize(&mut ser).unwrap();
/// assert_eq!(ser.into_inner(), b"[\n    1,\n    2\n]");
/// ```
pub struct Serializer<W, F = CompactFormatter> {
    writer: W,
    formatter: F,
    // Arrays and objects currently open.
    depth: usize,
}

impl<W: io::Write> Serializer<W> {
    /// A serializer writing compact JSON.
    #[inline]
    pub fn new(writer: W) -> Self {
        Serializer::with_formatter(writer, CompactFormatter)
    }
}

impl<'a, W: io::Write> Serializer<W, PrettyFormatter<'a>> {
    /// A serializer writing indented JSON (two spaces per level).
    pub fn pretty(writer: W) -> Self {
        Serializer::with_formatter(writer, PrettyFormatter::new())
    }
}

impl<W: io::Write, F: Formatter> Serializer<W, F> {
    /// A serializer laying out its text with `formatter`.
    #[inline]
    pub fn with_formatter(writer: W, formatter: F) -> Self {
        Serializer {
            writer,
            formatter,
            depth: 0,
        }
    }

    /// Gives back the writer.
    pub fn into_inner(self) -> W {
        self.writer
    }

    /// Writes JSON text that is already complete, as it is.
    #[cfg_attr(not(feature = "raw_value"), allow(dead_code))]
    pub(crate) fn write_raw(&mut self, json: &str) -> Result<()> {
        self.formatter
            .write_raw_fragment(&mut self.writer, json)
            .map_err(Error::io)
    }

    #[inline]
    fn open(&mut self, array: bool) -> Result<()> {
        if self.depth >= RECURSION_LIMIT {
            return Err(Error::code(ErrorCode::RecursionLimitExceeded));
        }
        self.depth += 1;
        if array {
            self.formatter.begin_array(&mut self.writer)
        } else {
            self.formatter.begin_object(&mut self.writer)
        }
        .map_err(Error::io)
    }

    #[inline]
    fn close(&mut self, array: bool) -> Result<()> {
        self.depth -= 1;
        if array {
            self.formatter.end_array(&mut self.writer)
        } else {
            self.formatter.end_object(&mut self.writer)
        }
        .map_err(Error::io)
    }

    #[inline]
    fn write_quoted_str(&mut self, s: &str) -> Result<()> {
        self.formatter
            .write_string(&mut self.writer, s)
            .map_err(Error::io)
    }

    // `{"name":` of an externally tagged variant; the caller writes the
    // content and closes with `end_variant`.
    fn begin_variant(&mut self, variant: &str) -> Result<()> {
        self.open(false)?;
        self.begin_key(true)?;
        self.write_quoted_str(variant)?;
        self.begin_value()
    }

    fn end_variant(&mut self) -> Result<()> {
        self.end_value()?;
        self.close(false)
    }

    #[inline]
    fn begin_key(&mut self, first: bool) -> Result<()> {
        self.formatter
            .begin_object_key(&mut self.writer, first)
            .map_err(Error::io)
    }

    #[inline]
    fn begin_value(&mut self) -> Result<()> {
        self.formatter
            .begin_object_value(&mut self.writer)
            .map_err(Error::io)
    }

    #[inline]
    fn end_value(&mut self) -> Result<()> {
        self.formatter
            .end_object_value(&mut self.writer)
            .map_err(Error::io)
    }
}

/// How a [`Serializer`] lays out its text: what goes around and between
/// array elements and object entries, and how scalars are written.
///
/// Every method has a default that writes compact JSON, so a formatter
/// overrides only what it changes. The serializer is generic over its
/// formatter, so the calls cost nothing beyond what they write.
///
/// ```
/// use brelk_json::ser::{Formatter, Serializer};
/// use std::io;
///
/// // Compact, but with a space after each comma and colon.
/// struct Airy;
///
/// impl Formatter for Airy {
///     fn begin_array_value<W: ?Sized + io::Write>(&mut self, w: &mut W, first: bool) -> io::Result<()> {
///         if first { Ok(()) } else { w.write_all(b", ") }
///     }
///     fn begin_object_key<W: ?Sized + io::Write>(&mut self, w: &mut W, first: bool) -> io::Result<()> {
///         if first { Ok(()) } else { w.write_all(b", ") }
///     }
///     fn begin_object_value<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
///         w.write_all(b": ")
///     }
/// }
///
/// let mut ser = Serializer::with_formatter(Vec::new(), Airy);
/// brelk::Serialize::serialize(&brelk_json::json!({"a": [1, 2]}), &mut ser).unwrap();
/// assert_eq!(String::from_utf8(ser.into_inner()).unwrap(), r#"{"a": [1, 2]}"#);
/// ```
pub trait Formatter {
    /// `null`.
    #[inline]
    fn write_null<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b"null")
    }

    /// `true` or `false`.
    #[inline]
    fn write_bool<W: ?Sized + io::Write>(&mut self, w: &mut W, v: bool) -> io::Result<()> {
        w.write_all(if v { b"true" } else { b"false" })
    }

    /// A signed integer.
    #[inline]
    fn write_i64<W: ?Sized + io::Write>(&mut self, w: &mut W, v: i64) -> io::Result<()> {
        write_i64(w, v)
    }

    /// An unsigned integer.
    #[inline]
    fn write_u64<W: ?Sized + io::Write>(&mut self, w: &mut W, v: u64) -> io::Result<()> {
        write_u64(w, v)
    }

    /// A 128-bit signed integer.
    #[inline]
    fn write_i128<W: ?Sized + io::Write>(&mut self, w: &mut W, v: i128) -> io::Result<()> {
        write_i128(w, v)
    }

    /// A 128-bit unsigned integer.
    #[inline]
    fn write_u128<W: ?Sized + io::Write>(&mut self, w: &mut W, v: u128) -> io::Result<()> {
        write_u128(w, v)
    }

    /// An `f32`, finite (non-finite ones are written with [`write_null`]).
    ///
    /// [`write_null`]: Formatter::write_null
    #[inline]
    fn write_f32<W: ?Sized + io::Write>(&mut self, w: &mut W, v: f32) -> io::Result<()> {
        write_float(w, v, true)
    }

    /// An `f64`, finite, in its shortest round-trip form.
    #[inline]
    fn write_f64<W: ?Sized + io::Write>(&mut self, w: &mut W, v: f64) -> io::Result<()> {
        write_f64(w, v)
    }

    /// A string with its quotes, escaped.
    #[inline]
    fn write_string<W: ?Sized + io::Write>(&mut self, w: &mut W, s: &str) -> io::Result<()> {
        write_escaped_str(w, s)
    }

    /// Text that is already JSON (a raw value), written as it is.
    #[inline]
    fn write_raw_fragment<W: ?Sized + io::Write>(
        &mut self,
        w: &mut W,
        fragment: &str,
    ) -> io::Result<()> {
        w.write_all(fragment.as_bytes())
    }

    /// `[`.
    #[inline]
    fn begin_array<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b"[")
    }

    /// `]`.
    #[inline]
    fn end_array<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b"]")
    }

    /// Before each element; `first` for the first one.
    #[inline]
    fn begin_array_value<W: ?Sized + io::Write>(
        &mut self,
        w: &mut W,
        first: bool,
    ) -> io::Result<()> {
        if first {
            Ok(())
        } else {
            w.write_all(b",")
        }
    }

    /// After each element.
    #[inline]
    fn end_array_value<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        Ok(())
    }

    /// `{`.
    #[inline]
    fn begin_object<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b"{")
    }

    /// `}`.
    #[inline]
    fn end_object<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b"}")
    }

    /// Before each key; `first` for the first one.
    #[inline]
    fn begin_object_key<W: ?Sized + io::Write>(
        &mut self,
        w: &mut W,
        first: bool,
    ) -> io::Result<()> {
        if first {
            Ok(())
        } else {
            w.write_all(b",")
        }
    }

    /// Between a key and its value.
    #[inline]
    fn begin_object_value<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b":")
    }

    /// After each value of an object.
    #[inline]
    fn end_object_value<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        Ok(())
    }
}

/// Compact JSON: no whitespace at all.
#[derive(Clone, Copy, Debug, Default)]
pub struct CompactFormatter;

impl Formatter for CompactFormatter {}

/// Compact JSON written straight into the `Vec<u8>` this formatter holds,
/// for [`to_vec`] and [`to_string`]: numbers are formatted in place in the
/// vector's spare capacity and punctuation is pushed, with no stack buffer
/// to copy from and no `io::Write` call per token.
///
/// Every `Formatter` method is overridden, so the serializer's own writer
/// ([`NoWriter`]) is never written to; if it ever were, the output would
/// have a gap, so it fails instead.
struct VecFormatter {
    out: Vec<u8>,
}

impl VecFormatter {
    /// Runs `write` on the next `N` bytes of the vector's spare capacity,
    /// filled with `fill` first, and keeps the first `n` bytes, `n` being
    /// what `write` returns (at most `N`).
    #[inline(always)]
    fn write_with<const N: usize>(&mut self, fill: u8, write: impl FnOnce(&mut [u8; N]) -> usize) {
        self.out.reserve(N);
        let len = self.out.len();
        let spare = self.out.spare_capacity_mut();
        debug_assert!(spare.len() >= N);
        // SAFETY: `reserve(N)` left at least N bytes of spare capacity, and
        // `MaybeUninit<[u8; N]>` has the size and alignment (1) of N
        // `MaybeUninit<u8>`, so the cast views exactly those N bytes,
        // which nothing else borrows while `window` lives.
        let window = unsafe { &mut *(spare.as_mut_ptr() as *mut std::mem::MaybeUninit<[u8; N]>) };
        let bytes = window.write([fill; N]);
        let n = write(bytes).min(N);
        // SAFETY: the N bytes after `len` were initialised just above, and
        // `n <= N` of them are kept; capacity is at least `len + N`.
        unsafe { self.out.set_len(len + n) }
    }

    #[inline(always)]
    fn u64(&mut self, v: u64) {
        self.write_with::<20>(0, |buf| {
            let len = float_fmt::decimal_len(v);
            float_fmt::write_digits(v, buf, len);
            len
        })
    }
}

/// The writer of a serializer whose [`VecFormatter`] writes everything
/// itself. Writing to it is a bug: it fails rather than lose text.
struct NoWriter;

impl io::Write for NoWriter {
    fn write(&mut self, _buf: &[u8]) -> io::Result<usize> {
        Err(io::Error::new(
            io::ErrorKind::Other,
            "internal error: text written past the output buffer",
        ))
    }

    fn flush(&mut self) -> io::Result<()> {
        Ok(())
    }
}

impl Formatter for VecFormatter {
    #[inline]
    fn write_null<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.out.extend_from_slice(b"null");
        Ok(())
    }

    #[inline]
    fn write_bool<W: ?Sized + io::Write>(&mut self, _w: &mut W, v: bool) -> io::Result<()> {
        self.out
            .extend_from_slice(if v { b"true" } else { b"false" });
        Ok(())
    }

    #[inline]
    fn write_i64<W: ?Sized + io::Write>(&mut self, _w: &mut W, v: i64) -> io::Result<()> {
        self.write_with::<21>(b'-', |buf| {
            let abs = v.unsigned_abs();
            let sign = (v < 0) as usize;
            let len = float_fmt::decimal_len(abs);
            float_fmt::write_digits(abs, &mut buf[sign..], len);
            sign + len
        });
        Ok(())
    }

    #[inline]
    fn write_u64<W: ?Sized + io::Write>(&mut self, _w: &mut W, v: u64) -> io::Result<()> {
        self.u64(v);
        Ok(())
    }

    fn write_i128<W: ?Sized + io::Write>(&mut self, _w: &mut W, v: i128) -> io::Result<()> {
        write_i128(&mut self.out, v)
    }

    fn write_u128<W: ?Sized + io::Write>(&mut self, _w: &mut W, v: u128) -> io::Result<()> {
        write_u128(&mut self.out, v)
    }

    fn write_f32<W: ?Sized + io::Write>(&mut self, _w: &mut W, v: f32) -> io::Result<()> {
        write_float(&mut self.out, v, true)
    }

    #[inline]
    fn write_f64<W: ?Sized + io::Write>(&mut self, _w: &mut W, v: f64) -> io::Result<()> {
        if !v.is_finite() {
            self.out.extend_from_slice(b"null");
            return Ok(());
        }
        self.write_with::<{ float_fmt::BUF_LEN }>(b'0', |buf| {
            float_fmt::format_f64_over_zeros(v, buf)
        });
        Ok(())
    }

    #[inline]
    fn write_string<W: ?Sized + io::Write>(&mut self, _w: &mut W, s: &str) -> io::Result<()> {
        let bytes = s.as_bytes();
        let plain = first_escape(bytes);
        self.out.reserve(bytes.len() + 2);
        let len = self.out.len();
        // SAFETY: `reserve` left room for `bytes.len() + 2` bytes after
        // `len`; the bytes written up to the new length are the quote and
        // the `plain` bytes of `s`, and `set_len` keeps only those.
        unsafe {
            let at = self.out.as_mut_ptr().add(len);
            *at = b'"';
            copy_short(&bytes[..plain], at.add(1));
            self.out.set_len(len + 1 + plain);
        }
        if plain == bytes.len() {
            self.out.push(b'"');
            return Ok(());
        }
        write_escaped_rest(&mut self.out, bytes, plain);
        Ok(())
    }

    fn write_raw_fragment<W: ?Sized + io::Write>(
        &mut self,
        _w: &mut W,
        fragment: &str,
    ) -> io::Result<()> {
        self.out.extend_from_slice(fragment.as_bytes());
        Ok(())
    }

    #[inline]
    fn begin_array<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.out.push(b'[');
        Ok(())
    }

    #[inline]
    fn end_array<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.out.push(b']');
        Ok(())
    }

    #[inline]
    fn begin_array_value<W: ?Sized + io::Write>(
        &mut self,
        _w: &mut W,
        first: bool,
    ) -> io::Result<()> {
        if !first {
            self.out.push(b',');
        }
        Ok(())
    }

    #[inline]
    fn end_array_value<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        Ok(())
    }

    #[inline]
    fn begin_object<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.out.push(b'{');
        Ok(())
    }

    #[inline]
    fn end_object<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.out.push(b'}');
        Ok(())
    }

    #[inline]
    fn begin_object_key<W: ?Sized + io::Write>(
        &mut self,
        _w: &mut W,
        first: bool,
    ) -> io::Result<()> {
        if !first {
            self.out.push(b',');
        }
        Ok(())
    }

    #[inline]
    fn begin_object_value<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.out.push(b':');
        Ok(())
    }

    #[inline]
    fn end_object_value<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        Ok(())
    }
}

/// Indented JSON: each array element and object entry on its own line,
/// indented by one unit (two spaces unless chosen) per level, `": "`
/// between keys and values; empty arrays and objects stay `[]` and `{}`.
///
/// ```
/// use brelk_json::ser::{PrettyFormatter, Serializer};
///
/// let mut ser = Serializer::with_formatter(Vec::new(), PrettyFormatter::with_indent(b"\t"));
/// brelk::Serialize::serialize(&brelk_json::json!({"a": [], "b": [1]}), &mut ser).unwrap();
/// assert_eq!(ser.into_inner(), b"{\n\t\"a\": [],\n\t\"b\": [\n\t\t1\n\t]\n}");
/// ```
#[derive(Clone, Debug)]
pub struct PrettyFormatter<'a> {
    indent: &'a [u8],
    level: usize,
    // Whether the innermost open array or object has had an item.
    has_value: bool,
}

impl<'a> PrettyFormatter<'a> {
    /// Two spaces per level.
    pub fn new() -> Self {
        PrettyFormatter::with_indent(b"  ")
    }

    /// `indent` per level.
    pub fn with_indent(indent: &'a [u8]) -> Self {
        PrettyFormatter {
            indent,
            level: 0,
            has_value: false,
        }
    }

    fn newline_indent<W: ?Sized + io::Write>(&self, w: &mut W) -> io::Result<()> {
        w.write_all(b"\n")?;
        for _ in 0..self.level {
            w.write_all(self.indent)?;
        }
        Ok(())
    }

    fn begin<W: ?Sized + io::Write>(&mut self, w: &mut W, bracket: u8) -> io::Result<()> {
        self.level += 1;
        self.has_value = false;
        w.write_all(&[bracket])
    }

    fn end<W: ?Sized + io::Write>(&mut self, w: &mut W, bracket: u8) -> io::Result<()> {
        self.level -= 1;
        if self.has_value {
            self.newline_indent(w)?;
        }
        w.write_all(&[bracket])
    }

    fn item<W: ?Sized + io::Write>(&mut self, w: &mut W, first: bool) -> io::Result<()> {
        if !first {
            w.write_all(b",")?;
        }
        self.newline_indent(w)
    }
}

impl Default for PrettyFormatter<'_> {
    fn default() -> Self {
        PrettyFormatter::new()
    }
}

impl Formatter for PrettyFormatter<'_> {
    fn begin_array<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        self.begin(w, b'[')
    }

    fn end_array<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        self.end(w, b']')
    }

    fn begin_array_value<W: ?Sized + io::Write>(
        &mut self,
        w: &mut W,
        first: bool,
    ) -> io::Result<()> {
        self.item(w, first)
    }

    fn end_array_value<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.has_value = true;
        Ok(())
    }

    fn begin_object<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        self.begin(w, b'{')
    }

    fn end_object<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        self.end(w, b'}')
    }

    fn begin_object_key<W: ?Sized + io::Write>(
        &mut self,
        w: &mut W,
        first: bool,
    ) -> io::Result<()> {
        self.item(w, first)
    }

    fn begin_object_value<W: ?Sized + io::Write>(&mut self, w: &mut W) -> io::Result<()> {
        w.write_all(b": ")
    }

    fn end_object_value<W: ?Sized + io::Write>(&mut self, _w: &mut W) -> io::Result<()> {
        self.has_value = true;
        Ok(())
    }
}

/// Serializes a value as compact JSON into an [`io::Write`].
///
/// The text goes through a buffer of 8 KiB, so a writer that is slow per
/// call (a file, a socket) sees few large writes; the buffer is flushed
/// into `writer` before returning. Writing into a `Vec<u8>`, use
/// [`to_vec`], which needs no buffer.
///
/// ```
/// let mut out = Vec::new();
/// brelk_json::to_writer(&mut out, &[1, 2]).unwrap();
/// assert_eq!(out, b"[1,2]");
/// ```
pub fn to_writer<W, T>(writer: W, value: &T) -> Result<()>
where
    W: io::Write,
    T: ?Sized + Serialize,
{
    write_buffered(writer, value, CompactFormatter)
}

/// Serializes a value as indented JSON into an [`io::Write`] (two spaces
/// per level), through a buffer as [`to_writer`] does.
///
/// ```
/// let mut out = Vec::new();
/// brelk_json::to_writer_pretty(&mut out, &[1, 2]).unwrap();
/// assert_eq!(out, b"[\n  1,\n  2\n]");
/// ```
pub fn to_writer_pretty<W, T>(writer: W, value: &T) -> Result<()>
where
    W: io::Write,
    T: ?Sized + Serialize,
{
    write_buffered(writer, value, PrettyFormatter::new())
}

fn write_buffered<W, T, F>(writer: W, value: &T, formatter: F) -> Result<()>
where
    W: io::Write,
    T: ?Sized + Serialize,
    F: Formatter,
{
    let mut ser = Serializer::with_formatter(io::BufWriter::with_capacity(8192, writer), formatter);
    value.serialize(&mut ser)?;
    ser.into_inner()
        .into_inner()
        .map_err(|e| Error::io(e.into_error()))?;
    Ok(())
}

/// Serializes a value as compact JSON bytes.
///
/// ```
/// assert_eq!(brelk_json::to_vec(&"a").unwrap(), b"\"a\"");
/// ```
pub fn to_vec<T>(value: &T) -> Result<Vec<u8>>
where
    T: ?Sized + Serialize,
{
    let mut ser = Serializer::with_formatter(
        NoWriter,
        VecFormatter {
            out: Vec::with_capacity(128),
        },
    );
    value.serialize(&mut ser)?;
    Ok(ser.formatter.out)
}

/// Serializes a value as indented JSON bytes (two spaces per level).
///
/// ```
/// assert_eq!(brelk_json::to_vec_pretty(&[[0]]).unwrap(), b"[\n  [\n    0\n  ]\n]");
/// ```
pub fn to_vec_pretty<T>(value: &T) -> Result<Vec<u8>>
where
    T: ?Sized + Serialize,
{
    let mut out = Vec::with_capacity(128);
    value.serialize(&mut Serializer::pretty(&mut out))?;
    Ok(out)
}

/// Serializes a value as a compact JSON string.
///
/// ```
/// let text = brelk_json::to_string(&(1, "two", [3.0, -0.0])).unwrap();
/// assert_eq!(text, r#"[1,"two",[3.0,-0.0]]"#);
/// ```
pub fn to_string<T>(value: &T) -> Result<String>
where
    T: ?Sized + Serialize,
{
    let bytes = to_vec(value)?;
    Ok(into_string(bytes))
}

/// Serializes a value as an indented JSON string (two spaces per level).
pub fn to_string_pretty<T>(value: &T) -> Result<String>
where
    T: ?Sized + Serialize,
{
    let bytes = to_vec_pretty(value)?;
    Ok(into_string(bytes))
}

fn into_string(bytes: Vec<u8>) -> String {
    // SAFETY: the serializer writes ASCII punctuation, digits, and whole
    // `&str` contents (escaped at ASCII bytes only), so the output is UTF-8.
    unsafe { String::from_utf8_unchecked(bytes) }
}

// ---------------------------------------------------------------------------
// Scalars

const QU: u8 = b'"';
const BS: u8 = b'\\';
const BB: u8 = b'b';
const TT: u8 = b't';
const NN: u8 = b'n';
const FF: u8 = b'f';
const RR: u8 = b'r';
const UU: u8 = b'u';
const __: u8 = 0;

// For each byte: 0 when it is written as is, else the letter after the
// backslash of its escape (`u` for `\u00XX`).
static ESCAPE: [u8; 256] = [
    //   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    UU, UU, UU, UU, UU, UU, UU, UU, BB, TT, NN, UU, FF, RR, UU, UU, // 0
    UU, UU, UU, UU, UU, UU, UU, UU, UU, UU, UU, UU, UU, UU, UU, UU, // 1
    __, __, QU, __, __, __, __, __, __, __, __, __, __, __, __, __, // 2
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // 3
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // 4
    __, __, __, __, __, __, __, __, __, __, __, __, BS, __, __, __, // 5
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // 6
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // 7
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // 8
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // 9
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // A
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // B
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // C
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // D
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // E
    __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, // F
];

/// Writes `s` as a JSON string literal: quotes, backslash and the control
/// characters below U+0020 are escaped, everything else is copied as UTF-8.
/// Runs of bytes that need no escape are found eight bytes at a time and
/// copied in one piece.
pub(crate) fn write_escaped_str<W: ?Sized + io::Write>(w: &mut W, s: &str) -> io::Result<()> {
    let bytes = s.as_bytes();
    w.write_all(b"\"")?;
    let mut start = 0;
    loop {
        // The bytes that end a plain run in a string being read are exactly
        // the ones that need an escape here.
        let i = crate::de::skip_plain_string_bytes(bytes, start);
        if start < i {
            w.write_all(&bytes[start..i])?;
        }
        if i == bytes.len() {
            break;
        }
        let byte = bytes[i];
        match ESCAPE[byte as usize] {
            UU => {
                const HEX: &[u8; 16] = b"0123456789abcdef";
                let seq = [
                    b'\\',
                    b'u',
                    b'0',
                    b'0',
                    HEX[(byte >> 4) as usize],
                    HEX[(byte & 0xF) as usize],
                ];
                w.write_all(&seq)?;
            }
            letter => w.write_all(&[b'\\', letter])?,
        }
        start = i + 1;
    }
    w.write_all(b"\"")
}

/// The index of the first byte of `bytes` that needs an escape, or its
/// length. Up to 16 bytes are tested as two words that may overlap (the
/// bytes of the second that the first covered are known clean), 4 to 7 as
/// two overlapping halves of one word; longer strings are scanned.
#[inline(always)]
fn first_escape(bytes: &[u8]) -> usize {
    let n = bytes.len();
    let p = bytes.as_ptr();
    // SAFETY (all loads): each reads 4 or 8 bytes inside `bytes`.
    if (8..=16).contains(&n) {
        let head = crate::de::needs_care_flags(u64::from_le(unsafe {
            std::ptr::read_unaligned(p as *const u64)
        }));
        if head != 0 {
            return (head.trailing_zeros() / 8) as usize;
        }
        let tail = crate::de::needs_care_flags(u64::from_le(unsafe {
            std::ptr::read_unaligned(p.add(n - 8) as *const u64)
        }));
        if tail != 0 {
            return n - 8 + (tail.trailing_zeros() / 8) as usize;
        }
        n
    } else if (4..8).contains(&n) {
        let low = u32::from_le(unsafe { std::ptr::read_unaligned(p as *const u32) }) as u64;
        let high = u32::from_le(unsafe { std::ptr::read_unaligned(p.add(n - 4) as *const u32) });
        let flags = crate::de::needs_care_flags(low | (high as u64) << 32);
        if flags == 0 {
            return n;
        }
        let at = (flags.trailing_zeros() / 8) as usize;
        if at < 4 {
            at
        } else {
            n + at - 8
        }
    } else {
        crate::de::skip_plain_string_bytes(bytes, 0)
    }
}

/// Copies `src` to `dst`: up to 16 bytes with two (possibly overlapping)
/// word loads and stores, longer runs with `copy_nonoverlapping`.
///
/// # Safety
/// `dst` must be valid for `src.len()` bytes of writes and not overlap
/// `src`.
#[inline(always)]
unsafe fn copy_short(src: &[u8], dst: *mut u8) {
    let n = src.len();
    let p = src.as_ptr();
    if (8..=16).contains(&n) {
        let head = std::ptr::read_unaligned(p as *const u64);
        let tail = std::ptr::read_unaligned(p.add(n - 8) as *const u64);
        std::ptr::write_unaligned(dst as *mut u64, head);
        std::ptr::write_unaligned(dst.add(n - 8) as *mut u64, tail);
    } else if (4..8).contains(&n) {
        let head = std::ptr::read_unaligned(p as *const u32);
        let tail = std::ptr::read_unaligned(p.add(n - 4) as *const u32);
        std::ptr::write_unaligned(dst as *mut u32, head);
        std::ptr::write_unaligned(dst.add(n - 4) as *mut u32, tail);
    } else if n < 4 {
        for i in 0..n {
            *dst.add(i) = *p.add(i);
        }
    } else {
        std::ptr::copy_nonoverlapping(p, dst, n);
    }
}

// The rest of a string literal from `bytes[start]`, which needs an escape,
// and the closing quote.
#[inline(never)]
fn write_escaped_rest(out: &mut Vec<u8>, bytes: &[u8], mut start: usize) {
    loop {
        let byte = bytes[start];
        match ESCAPE[byte as usize] {
            UU => {
                const HEX: &[u8; 16] = b"0123456789abcdef";
                out.extend_from_slice(&[
                    b'\\',
                    b'u',
                    b'0',
                    b'0',
                    HEX[(byte >> 4) as usize],
                    HEX[(byte & 0xF) as usize],
                ]);
            }
            letter => out.extend_from_slice(&[b'\\', letter]),
        }
        start += 1;
        let i = crate::de::skip_plain_string_bytes(bytes, start);
        out.extend_from_slice(&bytes[start..i]);
        if i == bytes.len() {
            break;
        }
        start = i;
    }
    out.push(b'"');
}

static DIGIT_PAIRS: &[u8; 200] = b"\
0001020304050607080910111213141516171819\
2021222324252627282930313233343536373839\
4041424344454647484950515253545556575859\
6061626364656667686970717273747576777879\
8081828384858687888990919293949596979899";

/// Decimal digits of an unsigned integer, written from the end of `buf`;
/// returns where they start.
fn format_u128(mut n: u128, buf: &mut [u8; 40]) -> usize {
    let mut pos = buf.len();
    while n > u64::MAX as u128 {
        // Peel off 19 digits at a time with one 128-bit division, then
        // format them with 64-bit arithmetic.
        let rest = (n % 10_000_000_000_000_000_000) as u64;
        n /= 10_000_000_000_000_000_000;
        let end = pos;
        pos = format_u64(rest, buf, pos);
        while pos > end - 19 {
            pos -= 1;
            buf[pos] = b'0';
        }
    }
    format_u64(n as u64, buf, pos)
}

fn format_u64(mut n: u64, buf: &mut [u8; 40], mut pos: usize) -> usize {
    while n >= 100 {
        let pair = (n % 100) as usize * 2;
        n /= 100;
        pos -= 2;
        buf[pos..pos + 2].copy_from_slice(&DIGIT_PAIRS[pair..pair + 2]);
    }
    if n >= 10 {
        let pair = n as usize * 2;
        pos -= 2;
        buf[pos..pos + 2].copy_from_slice(&DIGIT_PAIRS[pair..pair + 2]);
    } else {
        pos -= 1;
        buf[pos] = b'0' + n as u8;
    }
    pos
}

pub(crate) fn write_u64<W: ?Sized + io::Write>(w: &mut W, n: u64) -> io::Result<()> {
    let mut buf = [0u8; 40];
    let start = format_u64(n, &mut buf, 40);
    w.write_all(&buf[start..])
}

pub(crate) fn write_i64<W: ?Sized + io::Write>(w: &mut W, n: i64) -> io::Result<()> {
    let mut buf = [0u8; 40];
    let mut start = format_u64(n.unsigned_abs(), &mut buf, 40);
    if n < 0 {
        start -= 1;
        buf[start] = b'-';
    }
    w.write_all(&buf[start..])
}

pub(crate) fn write_u128<W: ?Sized + io::Write>(w: &mut W, n: u128) -> io::Result<()> {
    let mut buf = [0u8; 40];
    let start = format_u128(n, &mut buf);
    w.write_all(&buf[start..])
}

pub(crate) fn write_i128<W: ?Sized + io::Write>(w: &mut W, n: i128) -> io::Result<()> {
    let mut buf = [0u8; 40];
    let mut start = format_u128(n.unsigned_abs(), &mut buf);
    if n < 0 {
        start -= 1;
        buf[start] = b'-';
    }
    w.write_all(&buf[start..])
}

// A fixed buffer to format one float into.
struct FloatBuf {
    bytes: [u8; 64],
    len: usize,
}

impl std::fmt::Write for FloatBuf {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        let end = self.len + s.len();
        if end > self.bytes.len() {
            return Err(std::fmt::Error);
        }
        self.bytes[self.len..end].copy_from_slice(s.as_bytes());
        self.len = end;
        Ok(())
    }
}

/// Writes a float in its shortest form that reads back to the same value.
/// `Debug` of a float gives exactly that, keeps `.0` on whole numbers (so
/// the text reads back as a float) and switches to an exponent for very large
/// and very small magnitudes. Non-finite values have no JSON form and are
/// written as `null`.
pub(crate) fn write_float<W: ?Sized + io::Write, F: std::fmt::Debug>(
    w: &mut W,
    v: F,
    finite: bool,
) -> io::Result<()> {
    if !finite {
        return w.write_all(b"null");
    }
    let mut buf = FloatBuf {
        bytes: [0; 64],
        len: 0,
    };
    std::fmt::Write::write_fmt(&mut buf, format_args!("{:?}", v))
        .map_err(|_| io::Error::new(io::ErrorKind::Other, "float text too long"))?;
    w.write_all(&buf.bytes[..buf.len])
}

/// Writes an `f64` in its shortest round-trip form, laid out as `{:?}` lays
/// it out (see [`write_float`]), without going through `fmt`.
#[inline]
pub(crate) fn write_f64<W: ?Sized + io::Write>(w: &mut W, v: f64) -> io::Result<()> {
    if !v.is_finite() {
        return w.write_all(b"null");
    }
    let mut buf = [0u8; float_fmt::BUF_LEN];
    let len = float_fmt::format_f64(v, &mut buf);
    w.write_all(&buf[..len])
}

// ---------------------------------------------------------------------------
// The data-model serializer

impl<'a, W: io::Write, F: Formatter> ser::Serializer for &'a mut Serializer<W, F> {
    type Ok = ();
    type Error = Error;
    type SerializeSeq = Compound<'a, W, F>;
    type SerializeTuple = Compound<'a, W, F>;
    type SerializeTupleStruct = Compound<'a, W, F>;
    type SerializeTupleVariant = Compound<'a, W, F>;
    type SerializeMap = Compound<'a, W, F>;
    type SerializeStruct = Compound<'a, W, F>;
    type SerializeStructVariant = Compound<'a, W, F>;

    #[inline]
    fn serialize_bool(self, v: bool) -> Result<()> {
        self.formatter
            .write_bool(&mut self.writer, v)
            .map_err(Error::io)
    }

    fn serialize_i8(self, v: i8) -> Result<()> {
        self.serialize_i64(v as i64)
    }

    fn serialize_i16(self, v: i16) -> Result<()> {
        self.serialize_i64(v as i64)
    }

    fn serialize_i32(self, v: i32) -> Result<()> {
        self.serialize_i64(v as i64)
    }

    #[inline]
    fn serialize_i64(self, v: i64) -> Result<()> {
        self.formatter
            .write_i64(&mut self.writer, v)
            .map_err(Error::io)
    }

    fn serialize_i128(self, v: i128) -> Result<()> {
        self.formatter
            .write_i128(&mut self.writer, v)
            .map_err(Error::io)
    }

    fn serialize_u8(self, v: u8) -> Result<()> {
        self.serialize_u64(v as u64)
    }

    fn serialize_u16(self, v: u16) -> Result<()> {
        self.serialize_u64(v as u64)
    }

    fn serialize_u32(self, v: u32) -> Result<()> {
        self.serialize_u64(v as u64)
    }

    #[inline]
    fn serialize_u64(self, v: u64) -> Result<()> {
        self.formatter
            .write_u64(&mut self.writer, v)
            .map_err(Error::io)
    }

    fn serialize_u128(self, v: u128) -> Result<()> {
        self.formatter
            .write_u128(&mut self.writer, v)
            .map_err(Error::io)
    }

    fn serialize_f32(self, v: f32) -> Result<()> {
        if !v.is_finite() {
            return self.serialize_unit();
        }
        self.formatter
            .write_f32(&mut self.writer, v)
            .map_err(Error::io)
    }

    #[inline]
    fn serialize_f64(self, v: f64) -> Result<()> {
        if !v.is_finite() {
            return self.serialize_unit();
        }
        self.formatter
            .write_f64(&mut self.writer, v)
            .map_err(Error::io)
    }

    fn serialize_char(self, v: char) -> Result<()> {
        let mut buf = [0u8; 4];
        self.write_quoted_str(v.encode_utf8(&mut buf))
    }

    #[inline]
    fn serialize_str(self, v: &str) -> Result<()> {
        self.write_quoted_str(v)
    }

    /// Bytes are written as an array of numbers.
    fn serialize_bytes(self, v: &[u8]) -> Result<()> {
        let mut seq = ser::Serializer::serialize_seq(self, Some(v.len()))?;
        for byte in v {
            ser::SerializeSeq::serialize_element(&mut seq, byte)?;
        }
        ser::SerializeSeq::end(seq)
    }

    fn serialize_none(self) -> Result<()> {
        self.formatter
            .write_null(&mut self.writer)
            .map_err(Error::io)
    }

    fn serialize_some<T: ?Sized + Serialize>(self, value: &T) -> Result<()> {
        value.serialize(self)
    }

    fn serialize_unit(self) -> Result<()> {
        self.formatter
            .write_null(&mut self.writer)
            .map_err(Error::io)
    }

    fn serialize_unit_struct(self, _name: &'static str) -> Result<()> {
        self.formatter
            .write_null(&mut self.writer)
            .map_err(Error::io)
    }

    fn serialize_unit_variant(
        self,
        _name: &'static str,
        _variant_index: u32,
        variant: &'static str,
    ) -> Result<()> {
        self.write_quoted_str(variant)
    }

    fn serialize_newtype_struct<T: ?Sized + Serialize>(
        self,
        name: &'static str,
        value: &T,
    ) -> Result<()> {
        #[cfg(feature = "raw_value")]
        if name == crate::raw::TOKEN {
            return value.serialize(crate::raw::RawFragment(self));
        }
        let _ = name;
        value.serialize(self)
    }

    fn serialize_newtype_variant<T: ?Sized + Serialize>(
        self,
        _name: &'static str,
        _variant_index: u32,
        variant: &'static str,
        value: &T,
    ) -> Result<()> {
        self.begin_variant(variant)?;
        value.serialize(&mut *self)?;
        self.end_variant()
    }

    fn serialize_seq(self, _len: Option<usize>) -> Result<Compound<'a, W, F>> {
        self.open(true)?;
        Ok(Compound {
            ser: self,
            first: true,
            variant: false,
        })
    }

    fn serialize_tuple(self, len: usize) -> Result<Compound<'a, W, F>> {
        self.serialize_seq(Some(len))
    }

    fn serialize_tuple_struct(self, _name: &'static str, len: usize) -> Result<Compound<'a, W, F>> {
        self.serialize_seq(Some(len))
    }

    fn serialize_tuple_variant(
        self,
        _name: &'static str,
        _variant_index: u32,
        variant: &'static str,
        _len: usize,
    ) -> Result<Compound<'a, W, F>> {
        self.begin_variant(variant)?;
        self.open(true)?;
        Ok(Compound {
            ser: self,
            first: true,
            variant: true,
        })
    }

    fn serialize_map(self, _len: Option<usize>) -> Result<Compound<'a, W, F>> {
        self.open(false)?;
        Ok(Compound {
            ser: self,
            first: true,
            variant: false,
        })
    }

    fn serialize_struct(self, _name: &'static str, len: usize) -> Result<Compound<'a, W, F>> {
        self.serialize_map(Some(len))
    }

    fn serialize_struct_variant(
        self,
        _name: &'static str,
        _variant_index: u32,
        variant: &'static str,
        _len: usize,
    ) -> Result<Compound<'a, W, F>> {
        self.begin_variant(variant)?;
        self.open(false)?;
        Ok(Compound {
            ser: self,
            first: true,
            variant: true,
        })
    }
}

/// The open array or object of a [`Serializer`].
pub struct Compound<'a, W, F = CompactFormatter> {
    ser: &'a mut Serializer<W, F>,
    first: bool,
    // Inside `{"Variant": ...}`: `end` closes the outer object as well.
    variant: bool,
}

impl<W: io::Write, F: Formatter> Compound<'_, W, F> {
    #[inline]
    fn element<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        let ser = &mut *self.ser;
        ser.formatter
            .begin_array_value(&mut ser.writer, self.first)
            .map_err(Error::io)?;
        self.first = false;
        value.serialize(&mut *ser)?;
        ser.formatter
            .end_array_value(&mut ser.writer)
            .map_err(Error::io)
    }

    #[inline]
    fn field<T: ?Sized + Serialize>(&mut self, key: &str, value: &T) -> Result<()> {
        self.ser.begin_key(self.first)?;
        self.first = false;
        self.ser.write_quoted_str(key)?;
        self.ser.begin_value()?;
        value.serialize(&mut *self.ser)?;
        self.ser.end_value()
    }

    fn finish(self, bracket: u8) -> Result<()> {
        self.ser.close(bracket == b']')?;
        if self.variant {
            self.ser.end_variant()?;
        }
        Ok(())
    }
}

impl<W: io::Write, F: Formatter> ser::SerializeSeq for Compound<'_, W, F> {
    type Ok = ();
    type Error = Error;

    #[inline]
    fn serialize_element<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.element(value)
    }

    fn end(self) -> Result<()> {
        self.finish(b']')
    }
}

impl<W: io::Write, F: Formatter> ser::SerializeTuple for Compound<'_, W, F> {
    type Ok = ();
    type Error = Error;

    #[inline]
    fn serialize_element<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.element(value)
    }

    fn end(self) -> Result<()> {
        self.finish(b']')
    }
}

impl<W: io::Write, F: Formatter> ser::SerializeTupleStruct for Compound<'_, W, F> {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.element(value)
    }

    fn end(self) -> Result<()> {
        self.finish(b']')
    }
}

impl<W: io::Write, F: Formatter> ser::SerializeTupleVariant for Compound<'_, W, F> {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.element(value)
    }

    fn end(self) -> Result<()> {
        self.finish(b']')
    }
}

impl<W: io::Write, F: Formatter> ser::SerializeMap for Compound<'_, W, F> {
    type Ok = ();
    type Error = Error;

    #[inline]
    fn serialize_key<T: ?Sized + Serialize>(&mut self, key: &T) -> Result<()> {
        self.ser.begin_key(self.first)?;
        self.first = false;
        key.serialize(MapKeySerializer {
            ser: &mut *self.ser,
        })
    }

    #[inline]
    fn serialize_value<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<()> {
        self.ser.begin_value()?;
        value.serialize(&mut *self.ser)?;
        self.ser.end_value()
    }

    // The same as the provided method, marked for inlining: the key and
    // value calls are small, and a call per entry costs more than they do.
    #[inline]
    fn serialize_entry<K, V>(&mut self, key: &K, value: &V) -> Result<()>
    where
        K: ?Sized + Serialize,
        V: ?Sized + Serialize,
    {
        ser::SerializeMap::serialize_key(self, key)?;
        ser::SerializeMap::serialize_value(self, value)
    }

    fn end(self) -> Result<()> {
        self.finish(b'}')
    }
}

impl<W: io::Write, F: Formatter> ser::SerializeStruct for Compound<'_, W, F> {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(
        &mut self,
        key: &'static str,
        value: &T,
    ) -> Result<()> {
        self.field(key, value)
    }

    fn end(self) -> Result<()> {
        self.finish(b'}')
    }
}

impl<W: io::Write, F: Formatter> ser::SerializeStructVariant for Compound<'_, W, F> {
    type Ok = ();
    type Error = Error;

    fn serialize_field<T: ?Sized + Serialize>(
        &mut self,
        key: &'static str,
        value: &T,
    ) -> Result<()> {
        self.field(key, value)
    }

    fn end(self) -> Result<()> {
        self.finish(b'}')
    }
}

// ---------------------------------------------------------------------------
// Map keys

/// Object keys must be strings: strings and chars are written as they are,
/// integers, bools, finite floats and unit variants as their text in quotes.
/// Newtype structs and `Some` pass through to their content. Anything else
/// fails with "key must be a string".
struct MapKeySerializer<'a, W, F> {
    ser: &'a mut Serializer<W, F>,
}

impl<W: io::Write, F: Formatter> MapKeySerializer<'_, W, F> {
    // A key given as a number or bool: its text, as a string through the
    // formatter like any other key.
    fn quoted(self, text: &[u8]) -> Result<()> {
        // Keys of this kind are written as digits, signs, points, `e`
        // and letters only, which never need an escape.
        match std::str::from_utf8(text) {
            Ok(text) => self.ser.write_quoted_str(text),
            Err(_) => unreachable!("number text is ASCII"),
        }
    }

    fn quoted_u64(self, v: u64) -> Result<()> {
        let mut buf = [0u8; 40];
        let start = format_u64(v, &mut buf, 40);
        self.quoted(&buf[start..])
    }

    fn quoted_i64(self, v: i64) -> Result<()> {
        let mut buf = [0u8; 40];
        let mut start = format_u64(v.unsigned_abs(), &mut buf, 40);
        if v < 0 {
            start -= 1;
            buf[start] = b'-';
        }
        self.quoted(&buf[start..])
    }

    fn quoted_u128(self, v: u128) -> Result<()> {
        let mut buf = [0u8; 40];
        let start = format_u128(v, &mut buf);
        self.quoted(&buf[start..])
    }

    fn quoted_i128(self, v: i128) -> Result<()> {
        let mut buf = [0u8; 40];
        let mut start = format_u128(v.unsigned_abs(), &mut buf);
        if v < 0 {
            start -= 1;
            buf[start] = b'-';
        }
        self.quoted(&buf[start..])
    }
}

fn key_must_be_a_string() -> Error {
    Error::code(ErrorCode::KeyMustBeAString)
}

impl<W: io::Write, F: Formatter> ser::Serializer for MapKeySerializer<'_, W, F> {
    type Ok = ();
    type Error = Error;
    type SerializeSeq = Impossible<(), Error>;
    type SerializeTuple = Impossible<(), Error>;
    type SerializeTupleStruct = Impossible<(), Error>;
    type SerializeTupleVariant = Impossible<(), Error>;
    type SerializeMap = Impossible<(), Error>;
    type SerializeStruct = Impossible<(), Error>;
    type SerializeStructVariant = Impossible<(), Error>;

    fn serialize_bool(self, v: bool) -> Result<()> {
        self.quoted(if v { b"true" } else { b"false" })
    }

    fn serialize_i8(self, v: i8) -> Result<()> {
        self.quoted_i64(v as i64)
    }

    fn serialize_i16(self, v: i16) -> Result<()> {
        self.quoted_i64(v as i64)
    }

    fn serialize_i32(self, v: i32) -> Result<()> {
        self.quoted_i64(v as i64)
    }

    fn serialize_i64(self, v: i64) -> Result<()> {
        self.quoted_i64(v)
    }

    fn serialize_i128(self, v: i128) -> Result<()> {
        self.quoted_i128(v)
    }

    fn serialize_u8(self, v: u8) -> Result<()> {
        self.quoted_u64(v as u64)
    }

    fn serialize_u16(self, v: u16) -> Result<()> {
        self.quoted_u64(v as u64)
    }

    fn serialize_u32(self, v: u32) -> Result<()> {
        self.quoted_u64(v as u64)
    }

    fn serialize_u64(self, v: u64) -> Result<()> {
        self.quoted_u64(v)
    }

    fn serialize_u128(self, v: u128) -> Result<()> {
        self.quoted_u128(v)
    }

    fn serialize_f32(self, v: f32) -> Result<()> {
        if !v.is_finite() {
            return Err(Error::code(ErrorCode::FloatKeyMustBeFinite));
        }
        let mut buf = FloatBuf {
            bytes: [0; 64],
            len: 0,
        };
        std::fmt::Write::write_fmt(&mut buf, format_args!("{:?}", v))
            .map_err(|_| Error::io(io::Error::new(io::ErrorKind::Other, "float text too long")))?;
        self.quoted(&buf.bytes[..buf.len])
    }

    fn serialize_f64(self, v: f64) -> Result<()> {
        if !v.is_finite() {
            return Err(Error::code(ErrorCode::FloatKeyMustBeFinite));
        }
        let mut buf = [0u8; float_fmt::BUF_LEN];
        let len = float_fmt::format_f64(v, &mut buf);
        self.quoted(&buf[..len])
    }

    fn serialize_char(self, v: char) -> Result<()> {
        self.ser.serialize_char(v)
    }

    fn serialize_str(self, v: &str) -> Result<()> {
        self.ser.write_quoted_str(v)
    }

    fn serialize_bytes(self, _v: &[u8]) -> Result<()> {
        Err(key_must_be_a_string())
    }

    fn serialize_none(self) -> Result<()> {
        Err(key_must_be_a_string())
    }

    fn serialize_some<T: ?Sized + Serialize>(self, value: &T) -> Result<()> {
        value.serialize(self)
    }

    fn serialize_unit(self) -> Result<()> {
        Err(key_must_be_a_string())
    }

    fn serialize_unit_struct(self, _name: &'static str) -> Result<()> {
        Err(key_must_be_a_string())
    }

    fn serialize_unit_variant(
        self,
        _name: &'static str,
        _variant_index: u32,
        variant: &'static str,
    ) -> Result<()> {
        self.ser.write_quoted_str(variant)
    }

    fn serialize_newtype_struct<T: ?Sized + Serialize>(
        self,
        _name: &'static str,
        value: &T,
    ) -> Result<()> {
        value.serialize(self)
    }

    fn serialize_newtype_variant<T: ?Sized + Serialize>(
        self,
        _name: &'static str,
        _variant_index: u32,
        _variant: &'static str,
        _value: &T,
    ) -> Result<()> {
        Err(key_must_be_a_string())
    }

    fn serialize_seq(self, _len: Option<usize>) -> Result<Self::SerializeSeq> {
        Err(key_must_be_a_string())
    }

    fn serialize_tuple(self, _len: usize) -> Result<Self::SerializeTuple> {
        Err(key_must_be_a_string())
    }

    fn serialize_tuple_struct(
        self,
        _name: &'static str,
        _len: usize,
    ) -> Result<Self::SerializeTupleStruct> {
        Err(key_must_be_a_string())
    }

    fn serialize_tuple_variant(
        self,
        _name: &'static str,
        _variant_index: u32,
        _variant: &'static str,
        _len: usize,
    ) -> Result<Self::SerializeTupleVariant> {
        Err(key_must_be_a_string())
    }

    fn serialize_map(self, _len: Option<usize>) -> Result<Self::SerializeMap> {
        Err(key_must_be_a_string())
    }

    fn serialize_struct(self, _name: &'static str, _len: usize) -> Result<Self::SerializeStruct> {
        Err(key_must_be_a_string())
    }

    fn serialize_struct_variant(
        self,
        _name: &'static str,
        _variant_index: u32,
        _variant: &'static str,
        _len: usize,
    ) -> Result<Self::SerializeStructVariant> {
        Err(key_must_be_a_string())
    }

    fn collect_str<T: ?Sized + std::fmt::Display>(self, value: &T) -> Result<()> {
        self.ser.write_quoted_str(&value.to_string())
    }
}
