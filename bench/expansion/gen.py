#!/usr/bin/env python3
"""Writes the expansion benchmark's workspace.

    gen.py OUT_DIR ITEMS BRELK_EXPAND PROJECT_ROOT [BASE_TREE...]

OUT_DIR receives a cargo workspace of five packages:

- derived:   ITEMS typical items, each deriving brelk's Serialize and
             Deserialize;
- expanded:  the same items with brelk-expand's output in place of the
             derives (what the compiler gets after expansion);
- floor:     a proc-macro crate whose derives hand back, for each item,
             exactly the text brelk-expand printed for it, either parsed
             from text (`TokenStream::from_str`) or built token by token
             from records lexed here beforehand;
- floor_text, floor_tokens: the items deriving the floor's two flavours.

All four item crates compile the same code; they differ only in how the
impls reach the compiler.
"""

import os
import re
import struct
import subprocess
import sys

FIELD_TYPES = ["u64", "String", "Option<String>", "Vec<u32>", "bool", "i64", "f64", "u32"]
FIELD_NAMES = [
    "user_id", "display_name", "email_address", "tags", "is_active", "created_at",
    "score", "retry_count", "parent_id", "description", "priority", "owner_name",
]


def named_struct(i, fields, attrs):
    """A named struct with `fields` fields; `attrs` picks the attribute mix."""
    out = []
    if attrs == 0:
        out.append('#[brelk(rename_all = "camelCase")]')
    elif attrs == 1:
        out.append("#[brelk(deny_unknown_fields)]")
    out.append(f"pub struct Record{i} {{")
    for f in range(fields):
        ty = FIELD_TYPES[(f + i) % len(FIELD_TYPES)]
        name = FIELD_NAMES[f]
        if ty == "Option<String>":
            out.append('    #[brelk(default, skip_serializing_if = "Option::is_none")]')
        elif f == 2 and attrs != 1:
            out.append(f'    #[brelk(rename = "{name}_v{i % 3}")]')
        elif f == 4:
            out.append("    #[brelk(default)]")
        out.append(f"    pub {name}: {ty},")
    out.append("}")
    return out


def items(n):
    """Yields (name, source lines) for n items cycling through the shapes."""
    for i in range(n):
        shape = i % 10
        if shape in (0, 1, 2, 3):
            fields = 5 + (i * 7) % 8  # 5..12
            yield f"Record{i}", named_struct(i, fields, shape % 3)
        elif shape == 4:
            yield f"Pair{i}", [f"pub struct Pair{i}(pub u64, pub String, pub Option<u32>);"]
        elif shape == 5:
            yield f"Id{i}", ["#[brelk(transparent)]" if i % 20 == 5 else "", f"pub struct Id{i}(pub u64);"]
        elif shape == 6:
            yield f"Command{i}", [
                f"pub enum Command{i} {{",
                "    Start,",
                "    Stop(u32),",
                "    Move(i64, i64),",
                '    #[brelk(rename = "set")]',
                "    Set { key: String, value: Option<String> },",
                "}",
            ]
        elif shape == 7:
            yield f"Event{i}", [
                '#[brelk(tag = "type", rename_all = "snake_case")]',
                f"pub enum Event{i} {{",
                "    Started { at: u64, by: String },",
                "    Progress { percent: u32 },",
                "    Stopped,",
                "}",
            ]
        elif shape == 8:
            yield f"Shape{i}", [
                '#[brelk(tag = "t", content = "c")]',
                f"pub enum Shape{i} {{",
                "    Circle(f64),",
                "    Rect { w: f64, h: f64 },",
                "    Empty,",
                "}",
            ]
        else:
            yield f"Value{i}", [
                "#[brelk(untagged)]",
                f"pub enum Value{i} {{",
                "    Flag(bool),",
                "    Number(i64),",
                "    Text(String),",
                "    Pair { a: u32, b: u32 },",
                "}",
            ]


def crate_source(item_list, derive_line, expansions=None):
    """The items, each after `derive_line`; with `expansions` the items carry
    no derive and their generated code follows each of them."""
    out = ["#![allow(dead_code, clippy::all)]", ""]
    starts = []
    for idx, (name, lines) in enumerate(item_list):
        if derive_line:
            starts.append(len(out) + 1)
            out.append(derive_line)
        if expansions is None:
            out.extend(l for l in lines if l)
        else:
            # Without the derives nothing declares the helper attribute.
            out.extend(l for l in lines if l and not l.lstrip().startswith("#[brelk("))
            out.append(expansions[(idx, "Serialize")])
            out.append(expansions[(idx, "Deserialize")])
        out.append("")
    return "\n".join(out) + "\n", starts


HEADER = re.compile(r"^// .*:(\d+): derive\((Serialize|Deserialize)\)$")


def expand(tool, path, starts):
    """brelk-expand's output for the file, keyed by (item index, derive)."""
    text = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout
    by_line = {line: idx for idx, line in enumerate(starts)}
    result = {}
    key = None
    chunk = []
    for line in text.split("\n"):
        m = HEADER.match(line)
        if m:
            if key is not None:
                result[key] = "\n".join(chunk).strip() + "\n"
            key = (by_line[int(m.group(1))], m.group(2))
            chunk = []
        else:
            chunk.append(line)
    if key is not None:
        result[key] = "\n".join(chunk).strip() + "\n"
    return result


PUNCT = set("=<>!~+-*/%^&|@.,;:#$?")
OPEN = {"(": 0, "{": 1, "[": 2}
CLOSE = {")": 0, "}": 1, "]": 2}


def lex(text):
    """Token records of generated code (brelk's bridge format, every span
    the call site): enough of Rust's lexer for what brelk-expand prints."""
    out = bytearray()

    def put_text(tag, s):
        b = s.encode()
        out.extend(struct.pack("<BII", tag, 0, len(b)))
        out.extend(b)

    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif c == "/" and text.startswith("//", i):
            i = text.index("\n", i) if "\n" in text[i:] else n
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            if text[i:j] in ("b", "r", "br") and j < n and text[j] in "\"#'":
                j = literal_end(text, i)
                put_text(2, text[i:j])
            elif text[i:j] == "r" and text.startswith("#", j):
                k = j + 1
                while k < n and (text[k].isalnum() or text[k] == "_"):
                    k += 1
                put_text(0, text[i:k])
                j = k
            else:
                put_text(0, text[i:j])
            i = j
        elif c.isdigit() or c == '"':
            j = literal_end(text, i)
            put_text(2, text[i:j])
            i = j
        elif c == "'":
            # A char literal ('x', '\n') or a lifetime ('de).
            if i + 2 < n and (text[i + 1] == "\\" or text[i + 2] == "'"):
                j = literal_end(text, i)
                put_text(2, text[i:j])
                i = j
            else:
                out.extend(struct.pack("<BIBB", 1, 0, ord("'"), 1))
                i += 1
        elif c in OPEN:
            out.extend(struct.pack("<BIB", 3, 0, OPEN[c]))
            i += 1
        elif c in CLOSE:
            out.append(4)
            i += 1
        elif c in PUNCT:
            joint = i + 1 < n and text[i + 1] in PUNCT
            out.extend(struct.pack("<BIBB", 1, 0, ord(c), 1 if joint else 0))
            i += 1
        else:
            raise SystemExit(f"lex: unexpected {c!r} at {i}")
    return bytes(out)


def literal_end(text, i):
    """End of the literal starting at i (strings, chars, numbers, with
    prefixes and suffixes)."""
    n = len(text)
    j = i
    while j < n and text[j] in "bcr":
        j += 1
    if j < n and text[j] in "#\"" and "r" in text[i:j]:
        hashes = 0
        while text[j] == "#":
            hashes += 1
            j += 1
        end = text.index('"' + "#" * hashes, j + 1)
        j = end + 1 + hashes
    elif j < n and text[j] in "\"'":
        q = text[j]
        j += 1
        while text[j] != q:
            j += 2 if text[j] == "\\" else 1
        j += 1
    else:
        j = i
        while j < n and (text[j].isalnum() or text[j] == "_" or
                         (text[j] == "." and j + 1 < n and text[j + 1].isdigit())):
            j += 1
        return j
    while j < n and (text[j].isalnum() or text[j] == "_"):
        j += 1
    return j


FLOOR_LIB = r'''//! The floor: derives that hand the compiler the stream brelk generates for
//! each item, at no generating cost. `*Text` parses the text once per call;
//! `*Tokens` builds every token one by one from prepared records.
extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

static SER_TEXT: &str = include_str!("../data/ser.txt");
static DE_TEXT: &str = include_str!("../data/de.txt");
static SER_RECORDS: &[u8] = include_bytes!("../data/ser.bin");
static DE_RECORDS: &[u8] = include_bytes!("../data/de.bin");
// Per item: start and end offsets into the text and into the records.
static SER_INDEX: &[u8] = include_bytes!("../data/ser.idx");
static DE_INDEX: &[u8] = include_bytes!("../data/de.idx");

fn u32_at(b: &[u8], i: usize) -> usize {
    u32::from_le_bytes([b[i], b[i + 1], b[i + 2], b[i + 3]]) as usize
}

/// The number at the end of the item's name (`Record17` -> 17).
fn item_index(input: TokenStream) -> usize {
    let mut next_is_name = false;
    for tree in input {
        if let TokenTree::Ident(ident) = tree {
            let s = ident.to_string();
            if next_is_name {
                let digits = s.trim_start_matches(|c: char| !c.is_ascii_digit());
                return digits.parse().unwrap();
            }
            next_is_name = s == "struct" || s == "enum";
        }
    }
    panic!("no item name")
}

fn text(input: TokenStream, all: &'static str, index: &[u8]) -> TokenStream {
    let i = item_index(input) * 16;
    all[u32_at(index, i)..u32_at(index, i + 4)].parse().unwrap()
}

fn tokens(input: TokenStream, all: &[u8], index: &[u8]) -> TokenStream {
    let i = item_index(input) * 16;
    let bytes = &all[u32_at(index, i + 8)..u32_at(index, i + 12)];
    let span = Span::call_site();
    let mut stack: Vec<(Delimiter, Vec<TokenTree>)> = Vec::new();
    let mut top: Vec<TokenTree> = Vec::new();
    let mut pos = 0;
    while pos < bytes.len() {
        let tag = bytes[pos];
        pos += 1;
        let tree = match tag {
            0 | 2 => {
                let len = u32_at(bytes, pos + 4);
                let s = std::str::from_utf8(&bytes[pos + 8..pos + 8 + len]).unwrap();
                pos += 8 + len;
                if tag == 0 {
                    TokenTree::Ident(match s.strip_prefix("r#") {
                        Some(raw) => Ident::new_raw(raw, span),
                        None => Ident::new(s, span),
                    })
                } else {
                    let lit: Literal = s.parse().unwrap();
                    TokenTree::Literal(lit)
                }
            }
            1 => {
                let ch = bytes[pos + 4] as char;
                let spacing = if bytes[pos + 5] != 0 { Spacing::Joint } else { Spacing::Alone };
                pos += 6;
                TokenTree::Punct(Punct::new(ch, spacing))
            }
            3 => {
                let delimiter = match bytes[pos + 4] {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                pos += 5;
                stack.push((delimiter, std::mem::take(&mut top)));
                continue;
            }
            _ => {
                let (delimiter, parent) = stack.pop().unwrap();
                let inner = std::mem::replace(&mut top, parent);
                TokenTree::Group(Group::new(delimiter, inner.into_iter().collect()))
            }
        };
        top.push(tree);
    }
    top.into_iter().collect()
}

#[proc_macro_derive(SerializeText, attributes(brelk))]
pub fn serialize_text(input: TokenStream) -> TokenStream {
    text(input, SER_TEXT, SER_INDEX)
}

#[proc_macro_derive(DeserializeText, attributes(brelk))]
pub fn deserialize_text(input: TokenStream) -> TokenStream {
    text(input, DE_TEXT, DE_INDEX)
}

#[proc_macro_derive(SerializeTokens, attributes(brelk))]
pub fn serialize_tokens(input: TokenStream) -> TokenStream {
    tokens(input, SER_RECORDS, SER_INDEX)
}

#[proc_macro_derive(DeserializeTokens, attributes(brelk))]
pub fn deserialize_tokens(input: TokenStream) -> TokenStream {
    tokens(input, DE_RECORDS, DE_INDEX)
}
'''


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)


def package(out, name, deps, source=None, proc_macro=False):
    toml = [f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n']
    if proc_macro:
        toml.append("[lib]\nproc-macro = true\n")
    toml.append("[dependencies]\n" + "".join(f"{d}\n" for d in deps))
    write(os.path.join(out, name, "Cargo.toml"), "\n".join(toml))
    if source is not None:
        write(os.path.join(out, name, "src", "lib.rs"), source)


def generate(out, n, tool, root, bases=None):
    """Writes the workspace; each (label, brelk tree) of `bases` adds the
    derived crate against that tree, in workspace OUT-label."""
    root = os.path.abspath(root)
    item_list = list(items(n))
    brelk = os.path.relpath(os.path.join(root, "brelk"), os.path.join(out, "x"))
    deps = [f'brelk = {{ path = "{brelk}", default-features = false, features = ["std"] }}']

    derived, starts = crate_source(item_list, "#[derive(brelk::Serialize, brelk::Deserialize)]")
    package(out, "derived",
            [f'brelk = {{ path = "{brelk}", features = ["derive"] }}'], derived)
    members = ["derived", "expanded", "floor", "floor_text", "floor_tokens"]
    for label, tree in bases or []:
        # Each in its own workspace: two brelk packages of one version
        # cannot share a lockfile.
        base_ws = f"{out}-{label}"
        base_brelk = os.path.relpath(os.path.join(os.path.abspath(tree), "brelk"),
                                     os.path.join(base_ws, "x"))
        package(base_ws, "derived",
                [f'brelk = {{ path = "{base_brelk}", features = ["derive"] }}'], derived)
        write(os.path.join(base_ws, "Cargo.toml"),
              '[workspace]\nresolver = "2"\nmembers = ["derived"]\n')
    expansions = expand(tool, os.path.join(out, "derived", "src", "lib.rs"), starts)
    missing = [k for k in ((i, d) for i in range(n) for d in ("Serialize", "Deserialize"))
               if k not in expansions]
    if missing:
        raise SystemExit(f"brelk-expand printed no expansion for {missing[:3]}")
    package(out, "expanded", deps, crate_source(item_list, "", expansions)[0])
    for flavour in ("Text", "Tokens"):
        package(out, f"floor_{flavour.lower()}", deps + ['floor = { path = "../floor" }'],
                crate_source(item_list, f"#[derive(floor::Serialize{flavour}, "
                                        f"floor::Deserialize{flavour})]")[0])

    package(out, "floor", [], FLOOR_LIB, proc_macro=True)
    tokens = {}
    for derive, short in (("Serialize", "ser"), ("Deserialize", "de")):
        text, records, index = bytearray(), bytearray(), bytearray()
        for i in range(n):
            body = expansions[(i, derive)].encode()
            rec = lex(expansions[(i, derive)])
            index.extend(struct.pack("<IIII", len(text), len(text) + len(body),
                                     len(records), len(records) + len(rec)))
            text.extend(body)
            records.extend(rec)
        data = os.path.join(out, "floor", "data")
        write(os.path.join(data, f"{short}.txt"), bytes(text), "wb")
        write(os.path.join(data, f"{short}.bin"), bytes(records), "wb")
        write(os.path.join(data, f"{short}.idx"), bytes(index), "wb")
        tokens[derive] = records_count(records)

    write(os.path.join(out, "Cargo.toml"),
          '[workspace]\nresolver = "2"\n'
          'members = [' + ", ".join(f'"{m}"' for m in members) + "]\n")
    return (f"items: {n}, derives: {2 * n}, output tokens per item: "
          f"Serialize {tokens['Serialize'] / n:.0f}, Deserialize {tokens['Deserialize'] / n:.0f}")


def records_count(records):
    """The number of tokens in a record block (a group counts once)."""
    count, pos = 0, 0
    while pos < len(records):
        tag = records[pos]
        if tag in (0, 2):
            pos += 9 + struct.unpack_from("<I", records, pos + 5)[0]
        elif tag == 1:
            pos += 7
        elif tag == 3:
            pos += 6
        else:
            pos += 1
            continue
        count += 1
    return count


if __name__ == "__main__":
    print(generate(sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4],
                   [(os.path.basename(os.path.normpath(b)), b) for b in sys.argv[5:]]))
