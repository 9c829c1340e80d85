//! The reader: TOML text to a tree of tables whose strings borrow from the
//! text where they can.
//!
//! A TOML document cannot be handed to a visitor as it is read: a table
//! may be continued anywhere later in the text (`[a.b]` after `[c]`
//! reopens `a`), so the whole tree is built first, checking the rules on
//! defining tables and keys as it grows, and then deserialized.

use std::borrow::Cow;

use crate::datetime::{self, Datetime};
use crate::error::{Error, Result};
use crate::map::OrderedMap;

/// A value of the tree with the byte offsets of the value and of its key
/// (for an array element, both are the element's offset).
pub(crate) struct Node<'de> {
    pub(crate) item: Item<'de>,
    pub(crate) pos: u32,
    pub(crate) key_pos: u32,
}

pub(crate) enum Item<'de> {
    String(Cow<'de, str>),
    Integer(i64),
    Float(f64),
    Boolean(bool),
    Datetime(Datetime),
    /// An array written as a value (`[1, 2]`).
    Array(Vec<Node<'de>>),
    /// An array of tables (`[[x]]`); every element is a table.
    Tables(Vec<Node<'de>>),
    Table(Tree<'de>, Kind),
}

pub(crate) type Tree<'de> = OrderedMap<Cow<'de, str>, Node<'de>>;

/// How a table came to be, which decides what may add to it later.
#[derive(Clone, Copy, PartialEq, Eq)]
pub(crate) enum Kind {
    /// A parent of a `[header]`: a later `[header]` of its own may still
    /// define it, once.
    Implicit,
    /// Defined by its `[header]` (or an element of `[[header]]`).
    Header,
    /// Made by a dotted key (`a.b = 1` makes `a`): more dotted keys of the
    /// same table may add to it, and headers may add sub-tables.
    Dotted,
    /// An inline table `{ ... }`: complete as written.
    Inline,
}

/// The levels of the tree (tables, arrays) above any value are capped so
/// that deep input cannot exhaust the stack of the code that later walks
/// the tree. Each part of a key is a level, and so is each array and inline
/// table.
const MAX_DEPTH: usize = 128;
const TOO_DEEP: &str = "the document nests too deep (more than 128 levels)";

pub(crate) fn parse(src: &str) -> Result<Tree<'_>> {
    if src.len() >= u32::MAX as usize {
        return Err(Error::new("document too large (4 GiB or more)"));
    }
    Parser {
        src,
        b: src.as_bytes(),
        i: 0,
        depth: 0,
    }
    .document()
}

/// Reads bytes as UTF-8, or fails at the first invalid sequence.
pub(crate) fn utf8(bytes: &[u8]) -> Result<&str> {
    std::str::from_utf8(bytes).map_err(|e| {
        let valid = std::str::from_utf8(&bytes[..e.valid_up_to()]).unwrap_or("");
        Error::syntax("invalid UTF-8", valid, valid.len())
    })
}

struct Parser<'de> {
    src: &'de str,
    b: &'de [u8],
    i: usize,
    // Levels of the tree above the current position: the keys of the
    // current header, then of each key/value pair and inline table being
    // read, then one per array or inline table.
    depth: usize,
}

type Keys<'de> = Vec<(Cow<'de, str>, u32)>;

/// The bytes of a bare key: `A-Z a-z 0-9 _ -`.
static BARE_KEY: [bool; 256] = {
    let mut table = [false; 256];
    let mut c = 0;
    while c < 256 {
        let b = c as u8;
        table[c] = b.is_ascii_alphanumeric() || b == b'_' || b == b'-';
        c += 1;
    }
    table
};

fn is_bare_key_byte(c: u8) -> bool {
    BARE_KEY[c as usize]
}

/// A byte that may not appear bare in a string or a comment: a control
/// character other than tab, or DEL.
fn is_control(c: u8) -> bool {
    (c < 0x20 && c != b'\t') || c == 0x7f
}

/// The position of the first byte from `j` on that a basic string must
/// look at (a quote, a backslash, a control character, DEL; tab too, which
/// the caller lets through), eight bytes at a time.
fn skip_plain(b: &[u8], mut j: usize) -> usize {
    const ONES: u64 = 0x0101_0101_0101_0101;
    const HIGH: u64 = 0x8080_8080_8080_8080;
    // High bit of each byte of `x` that is below `n`; the lowest flagged
    // byte is exact, which is all the scan needs.
    let below = |x: u64, n: u64| x.wrapping_sub(ONES * n) & !x & HIGH;
    while let Some(chunk) = b.get(j..j + 8) {
        let w = u64::from_le_bytes(chunk.try_into().expect("8 bytes"));
        let m = below(w, 0x20)
            | below(w ^ (ONES * b'"' as u64), 1)
            | below(w ^ (ONES * b'\\' as u64), 1)
            | below(w ^ (ONES * 0x7f), 1);
        if m != 0 {
            return j + (m.trailing_zeros() / 8) as usize;
        }
        j += 8;
    }
    j
}

/// The keys as TOML writes a dotted key, for messages.
fn dotted_name(keys: &[(Cow<'_, str>, u32)]) -> String {
    let parts: Vec<String> = keys.iter().map(|(k, _)| crate::ser::key_text(k)).collect();
    parts.join(".")
}

fn table_of<'t, 'de>(node: &'t mut Node<'de>) -> &'t mut Tree<'de> {
    match &mut node.item {
        Item::Table(t, _) => t,
        Item::Tables(v) => {
            match &mut v.last_mut().expect("arrays of tables are never empty").item {
                Item::Table(t, _) => t,
                _ => unreachable!("arrays of tables hold tables"),
            }
        }
        _ => unreachable!("table paths lead through tables"),
    }
}

/// The table reached from `root` by the entry positions of `path`, going
/// into the last element of an array of tables.
fn resolve<'t, 'de>(root: &'t mut Tree<'de>, path: &[usize]) -> &'t mut Tree<'de> {
    let mut table = root;
    for &i in path {
        table = table_of(&mut table.entries[i].1);
    }
    table
}

fn new_table<'de>(kind: Kind, pos: u32) -> Node<'de> {
    // A table under a header of its own usually gets several keys: room for
    // eight saves the growing steps (implicit and dotted tables often hold
    // one sub-table only).
    let capacity = if kind == Kind::Header { 8 } else { 0 };
    Node {
        item: Item::Table(Tree::with_capacity(capacity), kind),
        pos,
        key_pos: pos,
    }
}

impl<'de> Parser<'de> {
    fn err<T>(&self, message: impl Into<Box<str>>, at: usize) -> Result<T> {
        Err(Error::syntax(message, self.src, at))
    }

    fn peek(&self) -> Option<u8> {
        self.b.get(self.i).copied()
    }

    fn skip_ws(&mut self) {
        let mut i = self.i;
        while let Some(b' ' | b'\t') = self.b.get(i) {
            i += 1;
        }
        self.i = i;
    }

    /// `#` up to (not including) the end of the line.
    fn comment(&mut self) -> Result<()> {
        self.i += 1;
        while let Some(&c) = self.b.get(self.i) {
            if c == b'\n' || (c == b'\r' && self.b.get(self.i + 1) == Some(&b'\n')) {
                break;
            }
            if is_control(c) {
                return self.err(format!("control character {:#04x} in a comment", c), self.i);
            }
            self.i += 1;
        }
        Ok(())
    }

    /// A line break (`\n` or `\r\n`) at the current position, if any.
    fn newline(&mut self) -> Result<bool> {
        match self.peek() {
            Some(b'\n') => {
                self.i += 1;
                Ok(true)
            }
            Some(b'\r') => {
                if self.b.get(self.i + 1) == Some(&b'\n') {
                    self.i += 2;
                    Ok(true)
                } else {
                    self.err("carriage return not followed by a line feed", self.i)
                }
            }
            _ => Ok(false),
        }
    }

    /// What may end a line after a key/value pair or a header: blanks, a
    /// comment, then a line break or the end of the text.
    fn line_end(&mut self, after: &str) -> Result<()> {
        self.skip_ws();
        if self.peek() == Some(b'#') {
            self.comment()?;
        }
        if self.i == self.b.len() || self.newline()? {
            return Ok(());
        }
        self.err(format!("expected a line break after {}", after), self.i)
    }

    /// Blanks, comments and line breaks, as allowed between array elements.
    fn skip_ws_comments_newlines(&mut self) -> Result<()> {
        loop {
            self.skip_ws();
            match self.peek() {
                Some(b'#') => self.comment()?,
                Some(b'\n' | b'\r') => {
                    self.newline()?;
                }
                _ => return Ok(()),
            }
        }
    }

    fn document(mut self) -> Result<Tree<'de>> {
        let mut root = Tree::default();
        let mut path: Vec<usize> = Vec::new();
        let mut keys: Keys<'de> = Vec::new();
        // The depth of the table that key/value pairs go to.
        let mut table_depth = 0;
        if self.b.starts_with("\u{feff}".as_bytes()) {
            self.i = 3;
        }
        loop {
            self.skip_ws();
            match self.peek() {
                None => return Ok(root),
                Some(b'#') => self.line_end("a comment")?,
                Some(b'\n' | b'\r') => {
                    self.newline()?;
                }
                Some(b'[') => {
                    let start = self.i;
                    self.i += 1;
                    let array = self.peek() == Some(b'[');
                    if array {
                        self.i += 1;
                    }
                    self.skip_ws();
                    self.depth = 0;
                    self.key_path(&mut keys)?;
                    self.skip_ws();
                    let close: &[u8] = if array { b"]]" } else { b"]" };
                    if !self.b[self.i..].starts_with(close) {
                        let what = if array { "`]]`" } else { "`]`" };
                        return self
                            .err(format!("expected {} to end the table header", what), self.i);
                    }
                    self.i += close.len();
                    self.line_end("a table header")?;
                    table_depth = self.open_table(&mut root, &mut keys, array, start, &mut path)?;
                    if table_depth > MAX_DEPTH {
                        return self.err(TOO_DEEP, start);
                    }
                }
                Some(_) => {
                    self.depth = table_depth;
                    self.key_path(&mut keys)?;
                    self.skip_ws();
                    if self.peek() != Some(b'=') {
                        return self.err("expected `=` after the key", self.i);
                    }
                    self.i += 1;
                    self.skip_ws();
                    let pos = self.i;
                    self.depth += keys.len();
                    let item = self.value()?;
                    let table = resolve(&mut root, &path);
                    self.insert(table, &mut keys, item, pos)?;
                    self.line_end("a value")?;
                }
            }
        }
    }

    /// Opens the table of the header `[keys]` (or a new element of
    /// `[[keys]]`), sets `path` to its path and returns its depth in the
    /// tree.
    fn open_table(
        &self,
        root: &mut Tree<'de>,
        keys: &mut Keys<'de>,
        array: bool,
        header: usize,
        path: &mut Vec<usize>,
    ) -> Result<usize> {
        path.clear();
        let mut depth = keys.len() + usize::from(array);
        let mut table = root;
        let last = keys.len() - 1;
        let hpos = header as u32;
        for n in 0..keys.len() {
            let (key, kpos) = &keys[n];
            let (kpos, at) = (*kpos, *kpos as usize);
            let name = || dotted_name(&keys[..=n]);
            let position = table.position(key);
            if n < last {
                let i = match position {
                    None => table.push_new(key.clone(), new_table(Kind::Implicit, kpos)),
                    Some(i) => {
                        match &table.entries[i].1.item {
                            Item::Table(_, Kind::Inline) => {
                                return self.err(
                                    format!("cannot add to the inline table `{}`", name()),
                                    at,
                                )
                            }
                            Item::Table(..) | Item::Tables(_) => {}
                            Item::Array(_) => {
                                return self.err(
                                    format!("cannot add a table to the array `{}`", name()),
                                    at,
                                )
                            }
                            _ => {
                                return self
                                    .err(format!("key `{}` already holds a value", name()), at)
                            }
                        }
                        i
                    }
                };
                path.push(i);
                if let Item::Tables(_) = table.entries[i].1.item {
                    depth += 1;
                }
                table = table_of(&mut table.entries[i].1);
                continue;
            }
            let i = match (position, array) {
                (None, false) => table.push_new(key.clone(), new_table(Kind::Header, hpos)),
                (None, true) => table.push_new(
                    key.clone(),
                    Node {
                        item: Item::Tables(vec![new_table(Kind::Header, hpos)]),
                        pos: hpos,
                        key_pos: kpos,
                    },
                ),
                (Some(i), false) => {
                    let node = &mut table.entries[i].1;
                    let message = match &mut node.item {
                        Item::Table(_, kind @ Kind::Implicit) => {
                            *kind = Kind::Header;
                            node.pos = hpos;
                            None
                        }
                        Item::Table(_, Kind::Dotted) => Some(format!(
                            "table `{}` is already defined by dotted keys",
                            name()
                        )),
                        Item::Table(..) => Some(format!("table `{}` is defined twice", name())),
                        Item::Tables(_) => {
                            Some(format!("`{}` is an array of tables, not a table", name()))
                        }
                        _ => Some(format!("duplicate key `{}`", name())),
                    };
                    if let Some(message) = message {
                        return self.err(message, at);
                    }
                    i
                }
                (Some(i), true) => {
                    let message = match &mut table.entries[i].1.item {
                        Item::Tables(v) => {
                            v.push(new_table(Kind::Header, hpos));
                            None
                        }
                        Item::Array(_) => Some(format!(
                            "`{0}` is an array of values; it cannot be extended with `[[{0}]]`",
                            name()
                        )),
                        Item::Table(..) => {
                            Some(format!("`{}` is a table, not an array of tables", name()))
                        }
                        _ => Some(format!("duplicate key `{}`", name())),
                    };
                    if let Some(message) = message {
                        return self.err(message, at);
                    }
                    i
                }
            };
            path.push(i);
        }
        keys.clear();
        Ok(depth)
    }

    /// Adds the value of the (possibly dotted) key `keys` to `table`.
    fn insert(
        &self,
        table: &mut Tree<'de>,
        keys: &mut Keys<'de>,
        item: Item<'de>,
        pos: usize,
    ) -> Result<()> {
        let last = keys.len() - 1;
        let mut table = table;
        for n in 0..last {
            let (key, kpos) = &keys[n];
            let i = match table.position(key) {
                None => table.push_new(key.clone(), new_table(Kind::Dotted, *kpos)),
                Some(i) => {
                    let at = *kpos as usize;
                    let name = dotted_name(&keys[..=n]);
                    match &table.entries[i].1.item {
                        Item::Table(_, Kind::Dotted) => i,
                        Item::Table(_, Kind::Inline) => {
                            return self
                                .err(format!("cannot add to the inline table `{}`", name), at)
                        }
                        Item::Table(..) => {
                            return self.err(
                                format!(
                                    "table `{}` is defined by a header; dotted keys cannot add to it here",
                                    name
                                ),
                                at,
                            )
                        }
                        Item::Tables(_) => {
                            return self.err(
                                format!(
                                    "`{}` is an array of tables; dotted keys cannot add to it",
                                    name
                                ),
                                at,
                            )
                        }
                        _ => return self.err(format!("duplicate key `{}`", name), at),
                    }
                }
            };
            table = table_of(&mut table.entries[i].1);
        }
        let (key, kpos) = keys.pop().expect("a key path has a key");
        if table.position(&key).is_some() {
            keys.push((key, kpos));
            return self.err(
                format!("duplicate key `{}`", dotted_name(keys)),
                kpos as usize,
            );
        }
        keys.clear();
        table.push_new(
            key,
            Node {
                item,
                pos: pos as u32,
                key_pos: kpos,
            },
        );
        Ok(())
    }

    /// A key, possibly dotted, into `keys` (which the caller has emptied).
    fn key_path(&mut self, keys: &mut Keys<'de>) -> Result<()> {
        loop {
            let start = self.i;
            let key = match self.peek() {
                Some(b'"') => {
                    if self.b[self.i..].starts_with(b"\"\"\"") {
                        return self.err("a key cannot be a multi-line string", start);
                    }
                    self.basic_string()?
                }
                Some(b'\'') => {
                    if self.b[self.i..].starts_with(b"'''") {
                        return self.err("a key cannot be a multi-line string", start);
                    }
                    self.literal_string()?
                }
                Some(c) if is_bare_key_byte(c) => {
                    let end = match self.b[start..].iter().position(|&c| !is_bare_key_byte(c)) {
                        Some(n) => start + n,
                        None => self.b.len(),
                    };
                    self.i = end;
                    Cow::Borrowed(&self.src[start..end])
                }
                Some(c) => {
                    let what = match c {
                        b'\n' | b'\r' => "a line break".to_owned(),
                        b'=' => "`=`".to_owned(),
                        _ => {
                            let ch = self.src[start..].chars().next().unwrap_or('?');
                            format!("`{}`", ch.escape_debug())
                        }
                    };
                    return self.err(format!("expected a key, found {}", what), start);
                }
                None => return self.err("expected a key, found the end of the text", start),
            };
            keys.push((key, start as u32));
            if self.depth + keys.len() > MAX_DEPTH {
                return self.err(TOO_DEEP, start);
            }
            self.skip_ws();
            if self.peek() != Some(b'.') {
                return Ok(());
            }
            self.i += 1;
            self.skip_ws();
        }
    }

    fn value(&mut self) -> Result<Item<'de>> {
        let start = self.i;
        match self.peek() {
            Some(b'"') => {
                if self.b[self.i..].starts_with(b"\"\"\"") {
                    self.multiline_basic_string().map(Item::String)
                } else {
                    self.basic_string().map(Item::String)
                }
            }
            Some(b'\'') => {
                if self.b[self.i..].starts_with(b"'''") {
                    self.multiline_literal_string().map(Item::String)
                } else {
                    self.literal_string().map(Item::String)
                }
            }
            Some(b't') if self.b[self.i..].starts_with(b"true") => {
                self.i += 4;
                Ok(Item::Boolean(true))
            }
            Some(b'f') if self.b[self.i..].starts_with(b"false") => {
                self.i += 5;
                Ok(Item::Boolean(false))
            }
            Some(b'[') => self.array(),
            Some(b'{') => self.inline_table(),
            Some(c) if c.is_ascii_digit() && datetime::looks_like_datetime(self.b, self.i) => {
                match datetime::parse(self.b, self.i) {
                    Ok((dt, end)) => {
                        self.i = end;
                        Ok(Item::Datetime(dt))
                    }
                    Err((message, at)) => self.err(message, at),
                }
            }
            Some(b'0'..=b'9' | b'+' | b'-' | b'i' | b'n') => self.number(),
            Some(b'\n' | b'\r') | None => self.err("expected a value", start),
            Some(_) => {
                let ch = self.src[start..].chars().next().unwrap_or('?');
                self.err(
                    format!("expected a value, found `{}`", ch.escape_debug()),
                    start,
                )
            }
        }
    }

    /// Digits of `radix` with single underscores between them; at least
    /// one digit. Returns nothing: the caller reads the digits back.
    fn digits(&mut self, radix: u32, what: &str) -> Result<()> {
        if !self.peek().is_some_and(|c| (c as char).is_digit(radix)) {
            return self.err(format!("expected a digit {}", what), self.i);
        }
        loop {
            self.i += 1;
            match self.peek() {
                Some(c) if (c as char).is_digit(radix) => {}
                Some(b'_') => {
                    if !self
                        .b
                        .get(self.i + 1)
                        .is_some_and(|&c| (c as char).is_digit(radix))
                    {
                        return self.err("an underscore must stand between two digits", self.i);
                    }
                    self.i += 1;
                }
                _ => return Ok(()),
            }
        }
    }

    fn number(&mut self) -> Result<Item<'de>> {
        let start = self.i;
        let b = self.b;
        let mut j = start;
        let signed = matches!(b[j], b'+' | b'-');
        let negative = b[j] == b'-';
        if signed {
            j += 1;
        }
        if b[j..].starts_with(b"inf") || b[j..].starts_with(b"nan") {
            self.i = j + 3;
            let v = if b[j] == b'i' {
                f64::INFINITY
            } else {
                f64::NAN
            };
            return Ok(Item::Float(if negative { -v } else { v }));
        }
        if !signed && b[j] == b'0' {
            let radix = match b.get(j + 1) {
                Some(b'x') => 16,
                Some(b'o') => 8,
                Some(b'b') => 2,
                _ => 0,
            };
            if radix != 0 {
                self.i = j + 2;
                let digits_start = self.i;
                self.digits(radix, "after the base prefix")?;
                let mut v: i64 = 0;
                for &c in &b[digits_start..self.i] {
                    if c == b'_' {
                        continue;
                    }
                    let d = (c as char).to_digit(radix).unwrap_or(0) as i64;
                    v = match v.checked_mul(radix as i64).and_then(|v| v.checked_add(d)) {
                        Some(v) => v,
                        None => {
                            return self
                                .err("integer out of range for a 64-bit signed integer", start)
                        }
                    };
                }
                return Ok(Item::Integer(v));
            }
        }
        self.i = j;
        if !self.peek().is_some_and(|c| c.is_ascii_digit()) {
            return self.err("invalid number", start);
        }
        if b[j] == b'0'
            && b.get(j + 1)
                .is_some_and(|&c| c.is_ascii_digit() || c == b'_')
        {
            return self.err("leading zeros are not allowed in a number", start);
        }
        self.digits(10, "")?;
        let mut float = false;
        if self.peek() == Some(b'.') {
            self.i += 1;
            self.digits(10, "after the decimal point")?;
            float = true;
        }
        if let Some(b'e' | b'E') = self.peek() {
            self.i += 1;
            if let Some(b'+' | b'-') = self.peek() {
                self.i += 1;
            }
            self.digits(10, "in the exponent")?;
            float = true;
        }
        let text = &self.src[start..self.i];
        if float {
            let parsed = if text.contains('_') {
                text.replace('_', "").parse::<f64>()
            } else {
                text.parse::<f64>()
            };
            return match parsed {
                Ok(v) if v.is_infinite() => {
                    self.err("float out of range (write `inf` for infinity)", start)
                }
                Ok(v) => Ok(Item::Float(v)),
                Err(_) => self.err("invalid float", start),
            };
        }
        // Accumulated negatively so that i64::MIN fits.
        let mut v: i64 = 0;
        for &c in &b[j..self.i] {
            if c == b'_' {
                continue;
            }
            v = match v
                .checked_mul(10)
                .and_then(|v| v.checked_sub((c - b'0') as i64))
            {
                Some(v) => v,
                None => return self.err("integer out of range for a 64-bit signed integer", start),
            };
        }
        if !negative {
            v = match v.checked_neg() {
                Some(v) => v,
                None => return self.err("integer out of range for a 64-bit signed integer", start),
            };
        }
        Ok(Item::Integer(v))
    }

    fn control_error<T>(&self, at: usize, what: &str) -> Result<T> {
        let c = self.b[at];
        match c {
            b'\n' => self.err(format!("line break in a single-line {}", what), at),
            b'\r' if self.b.get(at + 1) == Some(&b'\n') => {
                self.err(format!("line break in a single-line {}", what), at)
            }
            b'\r' => self.err(format!("carriage return in a {}", what), at),
            _ => self.err(format!("control character {:#04x} in a {}", c, what), at),
        }
    }

    fn basic_string(&mut self) -> Result<Cow<'de, str>> {
        let open = self.i;
        let start = self.i + 1;
        let mut j = start;
        loop {
            j = skip_plain(self.b, j);
            match self.b.get(j) {
                Some(b'"') => {
                    self.i = j + 1;
                    return Ok(Cow::Borrowed(&self.src[start..j]));
                }
                Some(b'\\') => break,
                Some(&c) if is_control(c) => return self.control_error(j, "string"),
                Some(_) => j += 1,
                None => return self.err("unterminated string", open),
            }
        }
        let mut s = String::with_capacity(j - start + 16);
        s.push_str(&self.src[start..j]);
        self.i = j;
        loop {
            let run = self.i;
            while let Some(&c) = self.b.get(self.i) {
                if c == b'"' || c == b'\\' || is_control(c) {
                    break;
                }
                self.i += 1;
            }
            s.push_str(&self.src[run..self.i]);
            match self.peek() {
                Some(b'"') => {
                    self.i += 1;
                    return Ok(Cow::Owned(s));
                }
                Some(b'\\') => self.escape(&mut s)?,
                Some(_) => return self.control_error(self.i, "string"),
                None => return self.err("unterminated string", open),
            }
        }
    }

    /// The escape at the backslash at the current position.
    fn escape(&mut self, s: &mut String) -> Result<()> {
        let at = self.i;
        self.i += 1;
        let c = match self.peek() {
            Some(b'b') => '\u{8}',
            Some(b't') => '\t',
            Some(b'n') => '\n',
            Some(b'f') => '\u{c}',
            Some(b'r') => '\r',
            Some(b'"') => '"',
            Some(b'\\') => '\\',
            Some(u @ (b'u' | b'U')) => {
                let n = if u == b'u' { 4 } else { 8 };
                let hex = self.b.get(self.i + 1..self.i + 1 + n);
                let code = hex
                    .filter(|h| h.iter().all(u8::is_ascii_hexdigit))
                    .and_then(|h| u32::from_str_radix(std::str::from_utf8(h).ok()?, 16).ok());
                let Some(code) = code else {
                    return self.err(
                        format!("invalid escape: `\\{}` needs {} hex digits", u as char, n),
                        at,
                    );
                };
                let Some(c) = char::from_u32(code) else {
                    return self.err(
                        format!(
                            "invalid escape `\\{}{}`: not a Unicode scalar value",
                            u as char,
                            std::str::from_utf8(hex.unwrap_or_default()).unwrap_or("")
                        ),
                        at,
                    );
                };
                self.i += n;
                c
            }
            Some(_) => {
                let ch = self.src[self.i..].chars().next().unwrap_or('?');
                return self.err(format!("invalid escape `\\{}`", ch.escape_debug()), at);
            }
            None => return self.err("unterminated string", at),
        };
        self.i += 1;
        s.push(c);
        Ok(())
    }

    /// The line break right after an opening `"""` or `'''` is not part of
    /// the string.
    fn skip_first_newline(&mut self) {
        if self.b[self.i..].starts_with(b"\n") {
            self.i += 1;
        } else if self.b[self.i..].starts_with(b"\r\n") {
            self.i += 2;
        }
    }

    /// At a quote that may close a multi-line string: the number of quotes
    /// that belong to the content (0 to 2) if 3 to 5 quotes close it here,
    /// or `None` when fewer than 3 stand here.
    fn closing_quotes(&self, quote: u8) -> Result<Option<usize>> {
        let mut n = 0;
        while self.b.get(self.i + n) == Some(&quote) {
            n += 1;
        }
        match n {
            0..=2 => Ok(None),
            3..=5 => Ok(Some(n - 3)),
            _ => self.err("too many quotes at the end of a multi-line string", self.i),
        }
    }

    fn multiline_basic_string(&mut self) -> Result<Cow<'de, str>> {
        let open = self.i;
        self.i += 3;
        self.skip_first_newline();
        let start = self.i;
        let mut owned: Option<String> = None;
        let mut run = start;
        loop {
            match self.peek() {
                Some(b'"') => {
                    if let Some(extra) = self.closing_quotes(b'"')? {
                        let end = self.i + extra;
                        self.i += extra + 3;
                        return Ok(match owned {
                            None => Cow::Borrowed(&self.src[start..end]),
                            Some(mut s) => {
                                s.push_str(&self.src[run..end]);
                                Cow::Owned(s)
                            }
                        });
                    }
                    self.i += 1;
                }
                Some(b'\\') => {
                    let s = owned.get_or_insert_with(String::new);
                    s.push_str(&self.src[run..self.i]);
                    // A backslash at the end of a line (blanks may follow
                    // it) removes the line break and the blanks and breaks
                    // after it.
                    let mut k = self.i + 1;
                    while let Some(b' ' | b'\t') = self.b.get(k) {
                        k += 1;
                    }
                    if matches!(self.b.get(k), Some(b'\n'))
                        || self.b[k.min(self.b.len())..].starts_with(b"\r\n")
                    {
                        self.i = k;
                        loop {
                            match self.peek() {
                                Some(b' ' | b'\t' | b'\n') => self.i += 1,
                                Some(b'\r') if self.b.get(self.i + 1) == Some(&b'\n') => {
                                    self.i += 2
                                }
                                _ => break,
                            }
                        }
                    } else {
                        self.escape(s)?;
                    }
                    run = self.i;
                }
                Some(b'\n') => self.i += 1,
                Some(b'\r') if self.b.get(self.i + 1) == Some(&b'\n') => self.i += 2,
                Some(c) if is_control(c) => return self.control_error(self.i, "string"),
                Some(_) => self.i += 1,
                None => return self.err("unterminated multi-line string", open),
            }
        }
    }

    fn literal_string(&mut self) -> Result<Cow<'de, str>> {
        let open = self.i;
        let start = self.i + 1;
        let mut j = start;
        loop {
            match self.b.get(j) {
                Some(b'\'') => {
                    self.i = j + 1;
                    return Ok(Cow::Borrowed(&self.src[start..j]));
                }
                Some(&c) if is_control(c) => return self.control_error(j, "literal string"),
                Some(_) => j += 1,
                None => return self.err("unterminated literal string", open),
            }
        }
    }

    fn multiline_literal_string(&mut self) -> Result<Cow<'de, str>> {
        let open = self.i;
        self.i += 3;
        self.skip_first_newline();
        let start = self.i;
        loop {
            match self.peek() {
                Some(b'\'') => {
                    if let Some(extra) = self.closing_quotes(b'\'')? {
                        let end = self.i + extra;
                        self.i += extra + 3;
                        return Ok(Cow::Borrowed(&self.src[start..end]));
                    }
                    self.i += 1;
                }
                Some(b'\n') => self.i += 1,
                Some(b'\r') if self.b.get(self.i + 1) == Some(&b'\n') => self.i += 2,
                Some(c) if is_control(c) => return self.control_error(self.i, "literal string"),
                Some(_) => self.i += 1,
                None => return self.err("unterminated multi-line literal string", open),
            }
        }
    }

    fn enter(&mut self) -> Result<()> {
        self.depth += 1;
        if self.depth > MAX_DEPTH {
            return self.err(TOO_DEEP, self.i);
        }
        Ok(())
    }

    fn array(&mut self) -> Result<Item<'de>> {
        let open = self.i;
        self.enter()?;
        self.i += 1;
        let mut items = Vec::new();
        loop {
            self.skip_ws_comments_newlines()?;
            if self.peek() == Some(b']') {
                self.i += 1;
                break;
            }
            let pos = self.i;
            let item = self.value()?;
            items.push(Node {
                item,
                pos: pos as u32,
                key_pos: pos as u32,
            });
            self.skip_ws_comments_newlines()?;
            match self.peek() {
                Some(b',') => self.i += 1,
                Some(b']') => {
                    self.i += 1;
                    break;
                }
                None => return self.err("unterminated array", open),
                Some(_) => return self.err("expected `,` or `]` after an array element", self.i),
            }
        }
        self.depth -= 1;
        Ok(Item::Array(items))
    }

    fn inline_table(&mut self) -> Result<Item<'de>> {
        let open = self.i;
        self.enter()?;
        self.i += 1;
        let mut table = Tree::default();
        let mut keys: Keys<'de> = Vec::new();
        self.skip_ws();
        if self.peek() == Some(b'}') {
            self.i += 1;
            self.depth -= 1;
            return Ok(Item::Table(table, Kind::Inline));
        }
        loop {
            self.skip_ws();
            if self.peek() == Some(b'}') {
                return self.err("trailing comma in an inline table", self.i);
            }
            self.key_path(&mut keys)?;
            self.skip_ws();
            if self.peek() != Some(b'=') {
                return self.err("expected `=` after the key", self.i);
            }
            self.i += 1;
            self.skip_ws();
            let pos = self.i;
            self.depth += keys.len();
            let item = self.value()?;
            self.depth -= keys.len();
            self.insert(&mut table, &mut keys, item, pos)?;
            self.skip_ws();
            match self.peek() {
                Some(b',') => self.i += 1,
                Some(b'}') => {
                    self.i += 1;
                    break;
                }
                Some(b'\n' | b'\r') => {
                    return self.err("line break in an inline table", self.i);
                }
                None => return self.err("unterminated inline table", open),
                Some(_) => {
                    return self.err("expected `,` or `}` after an inline table entry", self.i)
                }
            }
        }
        self.depth -= 1;
        Ok(Item::Table(table, Kind::Inline))
    }
}
