//! Derive macros for brelk's `Serialize` and `Deserialize` traits.
//!
//! This crate is a thin bridge: the item's tokens are flattened into records,
//! handed to the code generator (a C++ library compiled by `build.rs`), and
//! the records it returns are rebuilt into a token stream. Spans never leave
//! Rust; the generator refers to them by their index in a table built during
//! the walk over the input (index 0 is the call site).
//!
//! Use the macros through the `brelk` crate with its `derive` feature:
//!
//! ```ignore
//! use brelk::{Deserialize, Serialize};
//!
//! #[derive(Serialize, Deserialize)]
//! struct Point {
//!     x: i32,
//!     y: i32,
//! }
//! ```

#![deny(missing_docs)]

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Derives `brelk::Serialize`.
#[proc_macro_derive(Serialize, attributes(brelk))]
pub fn derive_serialize(input: TokenStream) -> TokenStream {
    expand(DeriveKind::Serialize, input)
}

/// Derives `brelk::Deserialize`.
#[proc_macro_derive(Deserialize, attributes(brelk))]
pub fn derive_deserialize(input: TokenStream) -> TokenStream {
    expand(DeriveKind::Deserialize, input)
}

#[derive(Clone, Copy)]
#[repr(u32)]
enum DeriveKind {
    Serialize = 0,
    Deserialize = 1,
}

// Record tags; the layout is documented in `cpp/bridge/bridge.h`.
const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP_OPEN: u8 = 3;
const GROUP_CLOSE: u8 = 4;

const STATUS_OK: u32 = 0;

#[repr(C)]
struct BridgeOutput {
    status: u32,
    data: *mut u8,
    len: usize,
}

extern "C" {
    fn brelk_bridge_derive(kind: u32, data: *const u8, len: usize, out: *mut BridgeOutput);
    fn brelk_bridge_free(data: *mut u8, len: usize);
}

fn expand(kind: DeriveKind, input: TokenStream) -> TokenStream {
    let mut spans = vec![Span::call_site()];
    let mut records = Vec::with_capacity(1024);
    encode(input, &mut spans, &mut records);

    let mut out = BridgeOutput {
        status: 0,
        data: std::ptr::null_mut(),
        len: 0,
    };
    // SAFETY: `records` outlives the call; the core writes `out` and hands
    // back a block it allocated (or null with length 0), which is read while
    // alive and released exactly once below.
    let bytes = unsafe {
        brelk_bridge_derive(kind as u32, records.as_ptr(), records.len(), &mut out);
        let bytes = if out.data.is_null() || out.len == 0 {
            Vec::new()
        } else {
            std::slice::from_raw_parts(out.data, out.len).to_vec()
        };
        if !out.data.is_null() {
            brelk_bridge_free(out.data, out.len);
        }
        bytes
    };

    if out.status != STATUS_OK {
        // An internal error of the generator, reported the way a derive
        // written in Rust reports one.
        panic!("{}", String::from_utf8_lossy(&bytes));
    }
    match decode(&bytes, &spans) {
        Ok(tokens) => tokens,
        Err(message) => panic!("internal error: {message}"),
    }
}

/// Flattens `stream` into records, appending every span to `spans`.
fn encode(stream: TokenStream, spans: &mut Vec<Span>, out: &mut Vec<u8>) {
    for tree in stream {
        match tree {
            TokenTree::Ident(ident) => {
                out.push(IDENT);
                push_span(ident.span(), spans, out);
                // Raw identifiers print as `r#name`, which is how the core
                // keeps them too.
                push_text(&ident.to_string(), out);
            }
            TokenTree::Punct(punct) => {
                out.push(PUNCT);
                push_span(punct.span(), spans, out);
                // Puncts are ASCII by construction.
                out.push(punct.as_char() as u8);
                out.push((punct.spacing() == Spacing::Joint) as u8);
            }
            TokenTree::Literal(literal) => {
                out.push(LITERAL);
                push_span(literal.span(), spans, out);
                push_text(&literal.to_string(), out);
            }
            TokenTree::Group(group) => {
                out.push(GROUP_OPEN);
                push_span(group.span(), spans, out);
                out.push(match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                });
                encode(group.stream(), spans, out);
                out.push(GROUP_CLOSE);
            }
        }
    }
}

fn push_span(span: Span, spans: &mut Vec<Span>, out: &mut Vec<u8>) {
    out.extend_from_slice(&(spans.len() as u32).to_le_bytes());
    spans.push(span);
}

fn push_text(text: &str, out: &mut Vec<u8>) {
    out.extend_from_slice(&(text.len() as u32).to_le_bytes());
    out.extend_from_slice(text.as_bytes());
}

/// A cursor over output records.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn take(&mut self, n: usize) -> Result<&'a [u8], String> {
        match self.bytes.get(self.pos..self.pos.saturating_add(n)) {
            Some(s) if s.len() == n => {
                self.pos += n;
                Ok(s)
            }
            _ => Err(format!("truncated token record at byte {}", self.pos)),
        }
    }

    fn u8(&mut self) -> Result<u8, String> {
        Ok(self.take(1)?[0])
    }

    fn u32(&mut self) -> Result<u32, String> {
        let b = self.take(4)?;
        Ok(u32::from_le_bytes([b[0], b[1], b[2], b[3]]))
    }

    fn text(&mut self) -> Result<&'a str, String> {
        let n = self.u32()? as usize;
        std::str::from_utf8(self.take(n)?).map_err(|_| "token text is not UTF-8".to_string())
    }

    fn span(&mut self, spans: &[Span]) -> Result<Span, String> {
        let id = self.u32()? as usize;
        Ok(spans.get(id).copied().unwrap_or_else(Span::call_site))
    }
}

/// Rebuilds the output stream. Every check here guards against a fault in
/// the generator, never against user input.
fn decode(bytes: &[u8], spans: &[Span]) -> Result<TokenStream, String> {
    let mut reader = Reader { bytes, pos: 0 };
    // Open groups: delimiter, span and the trees collected so far.
    let mut stack: Vec<(Delimiter, Span, Vec<TokenTree>)> = Vec::new();
    let mut top: Vec<TokenTree> = Vec::new();
    while reader.pos < bytes.len() {
        let tag = reader.u8()?;
        let tree = match tag {
            IDENT => {
                let span = reader.span(spans)?;
                TokenTree::Ident(make_ident(reader.text()?, span)?)
            }
            PUNCT => {
                let span = reader.span(spans)?;
                let ch = reader.u8()? as char;
                let spacing = if reader.u8()? != 0 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                if !"=<>!~+-*/%^&|@.,;:#$?'".contains(ch) {
                    return Err(format!("invalid punctuation character {ch:?}"));
                }
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            LITERAL => {
                let span = reader.span(spans)?;
                let text = reader.text()?;
                let mut literal: Literal = text
                    .parse()
                    .map_err(|_| format!("invalid literal `{text}`"))?;
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
            GROUP_OPEN => {
                let span = reader.span(spans)?;
                let delimiter = match reader.u8()? {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    3 => Delimiter::None,
                    d => return Err(format!("invalid delimiter {d}")),
                };
                stack.push((delimiter, span, std::mem::take(&mut top)));
                continue;
            }
            GROUP_CLOSE => {
                let Some((delimiter, span, parent)) = stack.pop() else {
                    return Err("unbalanced group close".to_string());
                };
                let inner = std::mem::replace(&mut top, parent);
                let mut group = Group::new(delimiter, inner.into_iter().collect());
                group.set_span(span);
                TokenTree::Group(group)
            }
            t => return Err(format!("unknown token record tag {t}")),
        };
        top.push(tree);
    }
    if !stack.is_empty() {
        return Err("unclosed group in output".to_string());
    }
    Ok(top.into_iter().collect())
}

fn make_ident(text: &str, span: Span) -> Result<Ident, String> {
    let (raw, name) = match text.strip_prefix("r#") {
        Some(name) => (true, name),
        None => (false, text),
    };
    let mut chars = name.chars();
    let valid = match chars.next() {
        Some(c) if c.is_ascii() => {
            (c.is_ascii_alphabetic() || c == '_')
                && chars.all(|c| !c.is_ascii() || c.is_ascii_alphanumeric() || c == '_')
        }
        // Non-ASCII identifiers come from the user's own source; the
        // compiler has already accepted them.
        Some(_) => true,
        None => false,
    };
    if !valid {
        return Err(format!("invalid identifier `{text}`"));
    }
    // These cannot be raw; the plain identifier means the same thing.
    let raw = raw && !matches!(name, "self" | "super" | "crate" | "Self" | "_");
    Ok(if raw {
        Ident::new_raw(name, span)
    } else {
        Ident::new(name, span)
    })
}
