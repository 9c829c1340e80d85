//! The Rust side of `brelk_derive`'s bridge to its C++ code generator.
//!
//! This crate is an implementation detail of `brelk_derive` and not meant
//! for direct use: its interface may change in any release. Use the derive
//! macros through the `brelk` crate with its `derive` feature.
//!
//! It flattens a derive's input tokens into records, hands them to the
//! generator through its two C functions (`brelk_bridge_derive`,
//! `brelk_bridge_free`, declared in `brelk_derive/cpp/bridge/bridge.h`) and
//! rebuilds the records that come back into a token stream. The C++ core is
//! compiled by `brelk_derive`'s build script and linked into the
//! proc-macro crate, which passes the two functions in as a [`Core`]; this
//! crate has no build script and no dependency on that core, so that it
//! compiles while the build script runs instead of after it.
//!
//! The functions come in as pointers rather than as symbols this crate
//! refers to: the proc-macro crate's own code then names them, so the
//! linker takes them from the core's archive (where `build.rs` makes one)
//! whatever order it is given the archive and this crate's rlib in.
//!
//! The functions here work only inside a running procedural macro, like
//! every `proc_macro` API.

#![deny(missing_docs)]

extern crate proc_macro;

use std::io::Write;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// The C++ core's entry points, as the proc-macro crate links them.
#[derive(Clone, Copy)]
pub struct Core {
    /// `brelk_bridge_derive`: runs one derive on encoded input.
    pub derive: unsafe extern "C" fn(
        kind: u32,
        format: u32,
        data: *const u8,
        len: usize,
        out: *mut BridgeOutput,
    ),
    /// `brelk_bridge_free`: releases the block a derive handed back.
    pub free: unsafe extern "C" fn(data: *mut u8, len: usize),
}

/// Expands `#[derive(Serialize)]` on the item `input`.
///
/// # Safety
///
/// `core` must hold the C++ core's `brelk_bridge_derive` and
/// `brelk_bridge_free`.
pub unsafe fn derive_serialize(core: Core, input: TokenStream) -> TokenStream {
    expand(core, DeriveKind::Serialize, input)
}

/// Expands `#[derive(Deserialize)]` on the item `input`.
///
/// # Safety
///
/// As for [`derive_serialize`].
pub unsafe fn derive_deserialize(core: Core, input: TokenStream) -> TokenStream {
    expand(core, DeriveKind::Deserialize, input)
}

#[derive(Clone, Copy)]
#[repr(u32)]
enum DeriveKind {
    Serialize = 0,
    Deserialize = 1,
}

// Record tags; the layout is documented in `brelk_derive/cpp/bridge/bridge.h`.
const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP_OPEN: u8 = 3;
const GROUP_CLOSE: u8 = 4;
const TEXT: u8 = 5;
const IDENT_RAW: u8 = 6;

const STATUS_OK: u32 = 0;

// Output formats: every token as a record, or call-site runs as text.
const FORMAT_TOKENS: u32 = 0;
const FORMAT_TEXT: u32 = 1;

/// What `brelk_bridge_derive` writes (`BrelkBridgeOutput` in
/// `brelk_derive/cpp/bridge/bridge.h`): a status and a block the core
/// allocated, to be released with `brelk_bridge_free`.
#[repr(C)]
pub struct BridgeOutput {
    status: u32,
    data: *mut u8,
    len: usize,
}

fn expand(core: Core, kind: DeriveKind, input: TokenStream) -> TokenStream {
    let mut spans = Vec::with_capacity(256);
    spans.push(Span::call_site());
    let mut records = Vec::with_capacity(4096);
    encode(input, &mut spans, &mut records);
    let mut runs = 0;
    let checked = check::wanted();
    let tokens = run(
        core,
        kind,
        FORMAT_TEXT,
        &records,
        &spans,
        &mut runs,
        checked,
    );
    if checked {
        let reference = run(core, kind, FORMAT_TOKENS, &records, &spans, &mut 0, true);
        check::compare(&tokens, &reference, runs);
    }
    tokens
}

/// Runs the core on the input records and builds its output.
/// `runs` counts the text runs; `checked` is `BRELK_BRIDGE_CHECK`.
fn run(
    core: Core,
    kind: DeriveKind,
    format: u32,
    records: &[u8],
    spans: &[Span],
    runs: &mut usize,
    checked: bool,
) -> TokenStream {
    let mut out = BridgeOutput {
        status: 0,
        data: std::ptr::null_mut(),
        len: 0,
    };
    // SAFETY: `core` is the C++ core (the callers' contract);
    // `records` outlives the call; the core writes `out` and hands
    // back a block it allocated (or null with length 0), which is read while
    // alive and released exactly once below.
    unsafe {
        (core.derive)(
            kind as u32,
            format,
            records.as_ptr(),
            records.len(),
            &mut out,
        );
        let bytes: &[u8] = if out.data.is_null() {
            &[]
        } else {
            std::slice::from_raw_parts(out.data, out.len)
        };
        if out.status != STATUS_OK {
            // An internal error of the generator, reported the way a derive
            // written in Rust reports one.
            let message = String::from_utf8_lossy(bytes).into_owned();
            (core.free)(out.data, out.len);
            panic!("{message}");
        }
        let tokens = decode(bytes, spans, runs, checked);
        (core.free)(out.data, out.len);
        tokens
    }
}

/// Flattens `stream` into records, appending every span to `spans`. Each
/// record's fixed part is written in one call: unoptimised, every call on
/// the `Vec` costs more than the bytes it copies.
fn encode(stream: TokenStream, spans: &mut Vec<Span>, out: &mut Vec<u8>) {
    for tree in stream {
        let id = spans.len() as u32;
        let s = id.to_le_bytes();
        match tree {
            TokenTree::Ident(ident) => {
                spans.push(ident.span());
                // Raw identifiers print as `r#name`, which is how the core
                // keeps them too. The length follows once the text is out.
                out.extend_from_slice(&[IDENT, s[0], s[1], s[2], s[3], 0, 0, 0, 0]);
                push_display(&ident, out);
            }
            TokenTree::Punct(punct) => {
                spans.push(punct.span());
                // Puncts are ASCII by construction.
                let joint = (punct.spacing() == Spacing::Joint) as u8;
                out.extend_from_slice(&[
                    PUNCT,
                    s[0],
                    s[1],
                    s[2],
                    s[3],
                    punct.as_char() as u8,
                    joint,
                ]);
            }
            TokenTree::Literal(literal) => {
                spans.push(literal.span());
                out.extend_from_slice(&[LITERAL, s[0], s[1], s[2], s[3], 0, 0, 0, 0]);
                push_display(&literal, out);
            }
            TokenTree::Group(group) => {
                spans.push(group.span());
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                out.extend_from_slice(&[GROUP_OPEN, s[0], s[1], s[2], s[3], delimiter]);
                encode(group.stream(), spans, out);
                out.push(GROUP_CLOSE);
            }
        }
    }
}

/// Writes a token's text after the record's 4-byte length placeholder,
/// straight into the records (no string per token), and fills the length.
fn push_display(token: &dyn std::fmt::Display, out: &mut Vec<u8>) {
    let at = out.len();
    // Writing into a `Vec` cannot fail.
    let _ = write!(out, "{token}");
    let len = (out.len() - at) as u32;
    // Through a slice: indexing a `Vec` is a call per byte unoptimised.
    let bytes: &mut [u8] = out;
    bytes[at - 4] = len as u8;
    bytes[at - 3] = (len >> 8) as u8;
    bytes[at - 2] = (len >> 16) as u8;
    bytes[at - 1] = (len >> 24) as u8;
}

/// The little-endian `u32` at `b[i..i + 4]`, in plain operations: the
/// crate runs unoptimised in users' dev builds, where every call counts.
macro_rules! u32_at {
    ($b:expr, $i:expr) => {
        ($b[$i] as u32)
            | ($b[$i + 1] as u32) << 8
            | ($b[$i + 2] as u32) << 16
            | ($b[$i + 3] as u32) << 24
    };
}

/// One open group while decoding: its delimiter and span, and the level's
/// pieces so far (see `decode`).
struct Level {
    delimiter: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

/// Moves the trees collected since the last text run into `streams`:
/// appended to that run's stream (one call, which copies nothing already
/// there), or as the level's first stream.
fn flush(trees: &mut Vec<TokenTree>, streams: &mut Vec<TokenStream>) {
    if trees.is_empty() {
        return;
    }
    let trees = std::mem::take(trees);
    match streams.last_mut() {
        Some(last) => last.extend(trees),
        None => streams.push(trees.into_iter().collect()),
    }
}

/// The stream of a finished level: its one stream, or the others appended
/// to the first in one call (the first is not copied).
fn finish(mut trees: Vec<TokenTree>, mut streams: Vec<TokenStream>) -> TokenStream {
    flush(&mut trees, &mut streams);
    if streams.len() <= 1 {
        return streams.pop().unwrap_or_default();
    }
    let mut rest = streams.into_iter();
    let mut first = rest.next().unwrap_or_default();
    first.extend(rest);
    first
}

/// Rebuilds the output stream. The core has validated every token (a bad
/// one would be a fault of the generator, never of user input), so this is
/// one plain loop of constructor calls; the slice indexing still stops at
/// the end of the block.
///
/// Each level (the output, and every group that holds a token with a span
/// from the input) is a sequence of text runs and trees. The compiler
/// parses each run into a stream; the trees after a run are appended to
/// that stream, and the level's streams are joined once, at its end, onto
/// the first: per level one call per run and per stretch of trees, and one
/// to join, with no intermediate stream.
fn decode(bytes: &[u8], spans: &[Span], runs: &mut usize, checked: bool) -> TokenStream {
    let mut stack: Vec<Level> = Vec::new();
    let mut trees: Vec<TokenTree> = Vec::new();
    let mut streams: Vec<TokenStream> = Vec::new();
    let mut pos = 0;
    let len = bytes.len();
    while pos < len {
        let tag = bytes[pos];
        if tag == GROUP_CLOSE {
            pos += 1;
            let stream = finish(trees, streams);
            let level = stack.pop().expect("internal error: unbalanced group close");
            let mut group = Group::new(level.delimiter, stream);
            group.set_span(level.span);
            trees = level.trees;
            streams = level.streams;
            trees.push(TokenTree::Group(group));
            continue;
        }
        if tag == TEXT {
            let n = u32_at!(bytes, pos + 1) as usize;
            let text = str_at(bytes, pos + 5, n);
            pos += 5 + n;
            *runs += 1;
            flush(&mut trees, &mut streams);
            streams.push(match text.parse() {
                Ok(stream) => stream,
                Err(_) => panic!("internal error: unparsable output text `{text}`"),
            });
            continue;
        }
        let span = spans[u32_at!(bytes, pos + 1) as usize];
        match tag {
            PUNCT => {
                let spacing = if bytes[pos + 6] != 0 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(bytes[pos + 5] as char, spacing);
                punct.set_span(span);
                trees.push(TokenTree::Punct(punct));
                pos += 7;
            }
            GROUP_OPEN => {
                let delimiter = match bytes[pos + 5] {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                pos += 6;
                stack.push(Level {
                    delimiter,
                    span,
                    trees: std::mem::take(&mut trees),
                    streams: std::mem::take(&mut streams),
                });
            }
            _ => {
                let n = u32_at!(bytes, pos + 5) as usize;
                let text = str_at(bytes, pos + 9, n);
                pos += 9 + n;
                trees.push(match tag {
                    IDENT => TokenTree::Ident(Ident::new(text, span)),
                    IDENT_RAW => TokenTree::Ident(Ident::new_raw(text, span)),
                    LITERAL => {
                        let mut literal = literal(text, checked);
                        literal.set_span(span);
                        TokenTree::Literal(literal)
                    }
                    _ => panic!("internal error: unknown token record tag {tag}"),
                });
            }
        }
    }
    assert!(stack.is_empty(), "internal error: unclosed group in output");
    finish(trees, streams)
}

/// The literal written `text`. Plain string and byte string literals (the
/// field and variant names of the output) are built on this side, where
/// parsing one would be a round trip to the compiler: their contents are
/// printable ASCII that no escaping changes, so the literal is the same
/// token. Anything else is parsed.
/// With `checked` (`BRELK_BRIDGE_CHECK`), a built literal is compared with
/// the text.
// Plain comparisons: `RangeInclusive::contains` is a chain of calls
// unoptimised.
#[allow(clippy::manual_range_contains)]
fn literal(text: &str, checked: bool) -> Literal {
    let b = text.as_bytes();
    let n = b.len();
    let start = if n >= 2 && b[0] == b'"' {
        1
    } else if n >= 3 && b[0] == b'b' && b[1] == b'"' {
        2
    } else {
        0
    };
    let mut plain = start > 0 && b[n - 1] == b'"';
    let mut i = start;
    while plain && i < n - 1 {
        let c = b[i];
        plain = c >= b' ' && c <= b'~' && c != b'"' && c != b'\\' && c != b'\'';
        i += 1;
    }
    let literal = if !plain {
        match text.parse() {
            Ok(literal) => literal,
            Err(_) => panic!("internal error: invalid literal `{text}`"),
        }
    } else if start == 1 {
        Literal::string(&text[1..n - 1])
    } else {
        Literal::byte_string(&b[2..n - 1])
    };
    if plain && checked {
        check::same_literal(&literal, text);
    }
    literal
}

/// The UTF-8 text at `bytes[at..at + n]`.
fn str_at(bytes: &[u8], at: usize, n: usize) -> &str {
    match std::str::from_utf8(&bytes[at..at + n]) {
        Ok(text) => text,
        Err(_) => panic!("internal error: token text is not UTF-8"),
    }
}

/// The hidden self-check of the text crossing: with `BRELK_BRIDGE_CHECK`
/// set to a file path, every derive also builds its output token by token
/// and compares the two streams (kind, text, spacing, delimiter and span of
/// every tree); a difference panics, and each derive that matches appends a
/// line `ok TREES RUNS` to the file: the number of trees compared and of
/// text runs among them. Every derive compiles this code and almost none
/// runs it, so it compares the streams' debug forms, which print exactly
/// those properties, instead of walking them tree by tree (a walk that cost
/// a third of this crate's compile time).
mod check {
    use proc_macro::{Literal, TokenStream, TokenTree};
    use std::io::Write;

    pub(crate) fn wanted() -> bool {
        std::env::var_os("BRELK_BRIDGE_CHECK").is_some()
    }

    /// A literal built on the Rust side reads as the text it stands for.
    pub(crate) fn same_literal(literal: &Literal, text: &str) {
        let built = literal.to_string();
        if built != text {
            panic!("bridge check: literal `{text}` was built as `{built}`");
        }
    }

    /// The number of trees in `stream`, those inside groups included.
    fn count(stream: &TokenStream) -> usize {
        let mut n = 0;
        for tree in stream.clone() {
            n += 1;
            if let TokenTree::Group(group) = tree {
                n += count(&group.stream());
            }
        }
        n
    }

    /// Up to 200 bytes of `text` after (or, not `after`, before) byte `at`,
    /// cut at character boundaries.
    fn around(text: &str, at: usize, after: bool) -> &str {
        let (mut from, mut to) = if after {
            (at, (at + 200).min(text.len()))
        } else {
            (at.saturating_sub(200), at)
        };
        while !text.is_char_boundary(from) {
            from -= 1;
        }
        while !text.is_char_boundary(to) {
            to += 1;
        }
        &text[from..to]
    }

    pub(crate) fn compare(text: &TokenStream, tokens: &TokenStream, runs: usize) {
        // The debug form of a stream lists every tree with its kind, text,
        // spacing or delimiter and span (a group's open and close spans are
        // the ends of its span), groups with their contents.
        let (a, b) = (format!("{text:?}"), format!("{tokens:?}"));
        if a != b {
            let (x, y) = (a.as_bytes(), b.as_bytes());
            let mut at = 0;
            while at < x.len() && at < y.len() && x[at] == y[at] {
                at += 1;
            }
            panic!(
                "bridge check: the text crossing differs after `{}`: `{}` against `{}`",
                around(&a, at, false),
                around(&a, at, true),
                around(&b, at, true),
            );
        }
        if let Some(path) = std::env::var_os("BRELK_BRIDGE_CHECK") {
            let mut file = std::fs::OpenOptions::new()
                .create(true)
                .append(true)
                .open(path)
                .expect("bridge check: cannot open the log");
            let trees = count(text);
            file.write_all(format!("ok {trees} {runs}\n").as_bytes())
                .expect("bridge check: cannot write the log");
        }
    }
}
