//! Writing: any `Serialize` type, through a [`Value`], to TOML text.
//!
//! A value is first built as a [`Value`] tree, because TOML wants a
//! table's plain keys before its sub-tables whatever order the fields came
//! in, and a sequence is written as `[[x]]` headers only when every element
//! turned out to be a table.

use std::fmt::Write;

use brelk::ser::Serialize;

use crate::error::{Error, Result};
use crate::value::{to_value, Table, Value};

/// Writes a value whose top level is a table (a struct or a map) as a TOML
/// document: one key per line, sub-tables as `[a.b]` headers after the
/// plain keys, sequences of tables as `[[x]]`, arrays on one line.
///
/// ```
/// use brelk::Serialize;
///
/// #[derive(Serialize)]
/// struct Dep { name: &'static str, version: &'static str }
/// #[derive(Serialize)]
/// struct Manifest { name: &'static str, dependencies: Vec<Dep> }
///
/// let m = Manifest { name: "app", dependencies: vec![Dep { name: "brelk", version: "1" }] };
/// assert_eq!(
///     brelk_toml::to_string(&m).unwrap(),
///     "name = \"app\"\n[[dependencies]]\nname = \"brelk\"\nversion = \"1\"\n"
/// );
/// ```
pub fn to_string<T: ?Sized + Serialize>(value: &T) -> Result<String> {
    Ok(write_document(&top_table(value)?, false))
}

/// Like [`to_string`], for people to read: a blank line before each
/// header, long arrays one element per line, strings with line breaks as
/// multi-line strings.
pub fn to_string_pretty<T: ?Sized + Serialize>(value: &T) -> Result<String> {
    Ok(write_document(&top_table(value)?, true))
}

fn top_table<T: ?Sized + Serialize>(value: &T) -> Result<Table> {
    match to_value(value)? {
        Value::Table(t) if section_too_deep(&t, 0) => Err(Error::new(
            "the value nests too deep for TOML (more than 128 levels)",
        )),
        Value::Table(t) => Ok(t),
        other => Err(Error::new(format!(
            "the top level of a TOML document must be a table (a struct or a map), not {} {}",
            if other.is_array() || other.is_integer() {
                "an"
            } else {
                "a"
            },
            other.type_str()
        ))),
    }
}

/// The reader's limit on the depth of the tree, counted as it counts it:
/// a level per key part, per array and per inline table.
const MAX_DEPTH: usize = 128;

/// True when the text written for `table`, a section whose header is at
/// `depth`, would nest deeper than the reader accepts. The walk stops as
/// soon as the limit is passed, so it never recurses much deeper than it.
fn section_too_deep(table: &Table, depth: usize) -> bool {
    if depth > MAX_DEPTH {
        return true;
    }
    table.iter().any(|(_, v)| match v {
        Value::Table(sub) => section_too_deep(sub, depth + 1),
        Value::Array(a) if is_array_of_tables(v) => a.iter().any(|e| match e {
            Value::Table(t) => section_too_deep(t, depth + 2),
            _ => false,
        }),
        _ => keyed_too_deep(v, depth + 1),
    })
}

/// For a `key = value` whose key is at level `key`.
fn keyed_too_deep(v: &Value, key: usize) -> bool {
    if key > MAX_DEPTH {
        return true;
    }
    match v {
        Value::Array(a) => {
            key + 1 > MAX_DEPTH || a.iter().any(|e| keyed_too_deep_element(e, key + 1))
        }
        Value::Table(t) => key + 1 > MAX_DEPTH || t.values().any(|v| keyed_too_deep(v, key + 2)),
        _ => false,
    }
}

/// For an element of an array at level `array`.
fn keyed_too_deep_element(e: &Value, array: usize) -> bool {
    match e {
        Value::Array(a) => {
            array + 1 > MAX_DEPTH || a.iter().any(|x| keyed_too_deep_element(x, array + 1))
        }
        Value::Table(t) => {
            array + 1 > MAX_DEPTH || t.values().any(|v| keyed_too_deep(v, array + 2))
        }
        _ => false,
    }
}

pub(crate) fn write_document(table: &Table, pretty: bool) -> String {
    let mut w = Writer {
        out: String::new(),
        pretty,
    };
    w.body(table, &mut Vec::new());
    w.out
}

pub(crate) fn write_inline(value: &Value) -> String {
    let mut w = Writer {
        out: String::new(),
        pretty: false,
    };
    w.value(value, 0);
    w.out
}

fn is_array_of_tables(v: &Value) -> bool {
    matches!(v, Value::Array(a) if !a.is_empty() && a.iter().all(Value::is_table))
}

/// Written under a header of its own rather than as `key = value`.
fn is_section(v: &Value) -> bool {
    v.is_table() || is_array_of_tables(v)
}

/// A key as TOML writes it: bare when it can be, else quoted.
pub(crate) fn key_text(key: &str) -> String {
    let mut w = Writer {
        out: String::new(),
        pretty: false,
    };
    w.key(key);
    w.out
}

fn is_bare_key(key: &str) -> bool {
    !key.is_empty()
        && key
            .bytes()
            .all(|c| c.is_ascii_alphanumeric() || c == b'_' || c == b'-')
}

struct Writer {
    out: String,
    pretty: bool,
}

impl Writer {
    fn body<'t>(&mut self, table: &'t Table, path: &mut Vec<&'t str>) {
        for (k, v) in table {
            if !is_section(v) {
                self.key(k);
                self.out.push_str(" = ");
                self.value(v, 0);
                self.out.push('\n');
            }
        }
        for (k, v) in table {
            match v {
                Value::Table(sub) => {
                    path.push(k);
                    // A table holding only sub-tables needs no header of
                    // its own: theirs create it.
                    if sub.is_empty() || sub.values().any(|v| !is_section(v)) {
                        self.header(path, false);
                    }
                    self.body(sub, path);
                    path.pop();
                }
                Value::Array(elements) if is_array_of_tables(v) => {
                    path.push(k);
                    for element in elements {
                        self.header(path, true);
                        if let Value::Table(t) = element {
                            self.body(t, path);
                        }
                    }
                    path.pop();
                }
                _ => {}
            }
        }
    }

    fn header(&mut self, path: &[&str], array: bool) {
        if self.pretty && !self.out.is_empty() {
            self.out.push('\n');
        }
        self.out.push_str(if array { "[[" } else { "[" });
        for (i, k) in path.iter().enumerate() {
            if i > 0 {
                self.out.push('.');
            }
            self.key(k);
        }
        self.out.push_str(if array { "]]\n" } else { "]\n" });
    }

    fn key(&mut self, key: &str) {
        if is_bare_key(key) {
            self.out.push_str(key);
        } else {
            self.basic_string(key);
        }
    }

    fn value(&mut self, v: &Value, indent: usize) {
        match v {
            Value::String(s) => self.string(s),
            Value::Integer(i) => {
                let _ = write!(self.out, "{}", i);
            }
            Value::Float(f) => self.float(*f),
            Value::Boolean(b) => self.out.push_str(if *b { "true" } else { "false" }),
            Value::Datetime(d) => {
                let _ = write!(self.out, "{}", d);
            }
            Value::Array(a) => self.array(a, indent),
            Value::Table(t) => {
                if t.is_empty() {
                    self.out.push_str("{}");
                    return;
                }
                self.out.push_str("{ ");
                for (i, (k, v)) in t.iter().enumerate() {
                    if i > 0 {
                        self.out.push_str(", ");
                    }
                    self.key(k);
                    self.out.push_str(" = ");
                    self.value(v, indent);
                }
                self.out.push_str(" }");
            }
        }
    }

    fn array(&mut self, a: &[Value], indent: usize) {
        let start = self.out.len();
        self.out.push('[');
        for (i, v) in a.iter().enumerate() {
            if i > 0 {
                self.out.push_str(", ");
            }
            self.value(v, indent + 1);
        }
        self.out.push(']');
        // Pretty output breaks an array that does not fit a line into one
        // element per line.
        let line = &self.out[start..];
        if !self.pretty || a.is_empty() || (line.len() <= 80 && !line.contains('\n')) {
            return;
        }
        self.out.truncate(start);
        self.out.push_str("[\n");
        for v in a {
            for _ in 0..indent + 1 {
                self.out.push_str("    ");
            }
            self.value(v, indent + 1);
            self.out.push_str(",\n");
        }
        for _ in 0..indent {
            self.out.push_str("    ");
        }
        self.out.push(']');
    }

    fn float(&mut self, f: f64) {
        if f.is_nan() {
            self.out
                .push_str(if f.is_sign_negative() { "-nan" } else { "nan" });
        } else if f.is_infinite() {
            self.out.push_str(if f < 0.0 { "-inf" } else { "inf" });
        } else {
            // The shortest text that reads back as the same f64; TOML needs
            // a fraction or an exponent to see a float.
            let start = self.out.len();
            let _ = write!(self.out, "{:?}", f);
            if !self.out[start..].contains(['.', 'e', 'E']) {
                self.out.push_str(".0");
            }
        }
    }

    fn string(&mut self, s: &str) {
        let needs_escape = |c: char| (c < ' ' && c != '\t') || c == '\u{7f}';
        if self.pretty && s.contains('\n') && !s.contains('\r') {
            self.multiline_string(s);
        } else if s.contains(['"', '\\']) && !s.contains('\'') && !s.contains(needs_escape) {
            // A literal string needs no escapes at all.
            self.out.push('\'');
            self.out.push_str(s);
            self.out.push('\'');
        } else {
            self.basic_string(s);
        }
    }

    /// `"..."` with only what must be escaped escaped.
    fn basic_string(&mut self, s: &str) {
        self.out.push('"');
        let mut run = 0;
        for (i, c) in s.char_indices() {
            let escape = match c {
                '"' => "\\\"",
                '\\' => "\\\\",
                '\n' => "\\n",
                '\r' => "\\r",
                '\u{8}' => "\\b",
                '\u{c}' => "\\f",
                '\t' => continue,
                c if c < ' ' || c == '\u{7f}' => "",
                _ => continue,
            };
            self.out.push_str(&s[run..i]);
            if escape.is_empty() {
                let _ = write!(self.out, "\\u{:04X}", c as u32);
            } else {
                self.out.push_str(escape);
            }
            run = i + c.len_utf8();
        }
        self.out.push_str(&s[run..]);
        self.out.push('"');
    }

    /// `"""` and a line break, then the text with its line breaks as they
    /// are. A quote is escaped when another follows it or it ends the
    /// text, so no run of quotes can close the string early.
    fn multiline_string(&mut self, s: &str) {
        self.out.push_str("\"\"\"\n");
        let mut chars = s.chars().peekable();
        while let Some(c) = chars.next() {
            match c {
                '"' if matches!(chars.peek(), Some('"') | None) => self.out.push_str("\\\""),
                '\\' => self.out.push_str("\\\\"),
                '\n' | '\t' => self.out.push(c),
                '\u{8}' => self.out.push_str("\\b"),
                '\u{c}' => self.out.push_str("\\f"),
                c if c < ' ' || c == '\u{7f}' => {
                    let _ = write!(self.out, "\\u{:04X}", c as u32);
                }
                c => self.out.push(c),
            }
        }
        self.out.push_str("\"\"\"");
    }
}
