//! The operations that visit a whole `Value` tree — copying, comparing,
//! hashing, `Debug` and `Display` — written as loops over a stack on the
//! heap, so that a value nested a million deep needs no more call stack than
//! a flat one.

use std::fmt;
use std::hash::{Hash, Hasher};

use crate::value::map::{Iter as MapIter, Map};
use crate::value::Value;

// ---------------------------------------------------------------------------
// Copying

enum CloneFrame<'a> {
    Array(std::slice::Iter<'a, Value>, Vec<Value>),
    Object(MapIter<'a>, Map, Option<String>),
}

// A copy of a scalar or an empty container, or the frame that copies a
// non-empty container.
fn clone_shallow(v: &Value) -> Result<Value, CloneFrame<'_>> {
    match v {
        Value::Null => Ok(Value::Null),
        Value::Bool(b) => Ok(Value::Bool(*b)),
        Value::Number(n) => Ok(Value::Number(*n)),
        Value::String(s) => Ok(Value::String(s.clone())),
        Value::Array(a) if a.is_empty() => Ok(Value::Array(Vec::new())),
        Value::Array(a) => Err(CloneFrame::Array(a.iter(), Vec::with_capacity(a.len()))),
        Value::Object(m) => Err(map_frame(m)),
    }
}

fn map_frame(m: &Map) -> CloneFrame<'_> {
    CloneFrame::Object(m.iter(), Map::with_capacity(m.len()), None)
}

fn clone_from_frame(first: CloneFrame<'_>) -> Value {
    let mut stack = vec![first];
    let mut done: Option<Value> = None;
    loop {
        let top = stack.last_mut().expect("a frame is open");
        let child = match top {
            CloneFrame::Array(src, out) => {
                if let Some(v) = done.take() {
                    out.push(v);
                }
                src.next()
            }
            CloneFrame::Object(src, out, key) => {
                if let Some(v) = done.take() {
                    out.push_unique(key.take().expect("a key is pending"), v);
                }
                src.next().map(|(k, v)| {
                    *key = Some(k.clone());
                    v
                })
            }
        };
        match child {
            Some(child) => match clone_shallow(child) {
                Ok(v) => done = Some(v),
                Err(frame) => stack.push(frame),
            },
            None => {
                let finished = match stack.pop().expect("a frame is open") {
                    CloneFrame::Array(_, out) => Value::Array(out),
                    CloneFrame::Object(_, mut out, _) => {
                        out.finish_unique();
                        Value::Object(out)
                    }
                };
                if stack.is_empty() {
                    return finished;
                }
                done = Some(finished);
            }
        }
    }
}

pub(crate) fn clone_value(v: &Value) -> Value {
    match clone_shallow(v) {
        Ok(v) => v,
        Err(frame) => clone_from_frame(frame),
    }
}

pub(crate) fn clone_map(m: &Map) -> Map {
    match clone_from_frame(map_frame(m)) {
        Value::Object(m) => m,
        _ => unreachable!("a map's frame gives an object"),
    }
}

// ---------------------------------------------------------------------------
// Comparing

fn equal_from<'a>(mut pending: Vec<(&'a Value, &'a Value)>) -> bool {
    while let Some(pair) = pending.pop() {
        match pair {
            (Value::Null, Value::Null) => {}
            (Value::Bool(a), Value::Bool(b)) if a == b => {}
            (Value::Number(a), Value::Number(b)) if a == b => {}
            (Value::String(a), Value::String(b)) if a == b => {}
            (Value::Array(a), Value::Array(b)) if a.len() == b.len() => {
                pending.extend(a.iter().zip(b));
            }
            (Value::Object(a), Value::Object(b)) => {
                if !push_map_pairs(a, b, &mut pending) {
                    return false;
                }
            }
            _ => return false,
        }
    }
    true
}

fn push_map_pairs<'a>(a: &'a Map, b: &'a Map, pending: &mut Vec<(&'a Value, &'a Value)>) -> bool {
    if a.len() != b.len() {
        return false;
    }
    for (k, v) in a {
        match b.get(k) {
            Some(w) => pending.push((v, w)),
            None => return false,
        }
    }
    true
}

pub(crate) fn values_equal(a: &Value, b: &Value) -> bool {
    equal_from(vec![(a, b)])
}

pub(crate) fn maps_equal(a: &Map, b: &Map) -> bool {
    let mut pending = Vec::new();
    push_map_pairs(a, b, &mut pending) && equal_from(pending)
}

// ---------------------------------------------------------------------------
// Hashing

enum HashItem<'a> {
    Value(&'a Value),
    Key(&'a str),
}

// Feeds the value to `state` in a prefix-free form: a tag per value, the
// length of every container, and an object's entries in key order (equal
// objects may hold them in different orders).
fn hash_from<H: Hasher>(mut pending: Vec<HashItem<'_>>, state: &mut H) {
    while let Some(item) = pending.pop() {
        let v = match item {
            HashItem::Key(k) => {
                k.hash(state);
                continue;
            }
            HashItem::Value(v) => v,
        };
        match v {
            Value::Null => state.write_u8(0),
            Value::Bool(b) => state.write_u8(1 + *b as u8),
            Value::Number(n) => {
                state.write_u8(3);
                n.hash(state);
            }
            Value::String(s) => {
                state.write_u8(4);
                s.hash(state);
            }
            Value::Array(a) => {
                state.write_u8(5);
                state.write_usize(a.len());
                pending.extend(a.iter().rev().map(HashItem::Value));
            }
            Value::Object(m) => push_map_items(m, &mut pending, state),
        }
    }
}

fn push_map_items<'a, H: Hasher>(m: &'a Map, pending: &mut Vec<HashItem<'a>>, state: &mut H) {
    state.write_u8(6);
    state.write_usize(m.len());
    let mut entries: Vec<(&String, &Value)> = m.iter().collect();
    entries.sort_unstable_by(|a, b| b.0.cmp(a.0));
    for (k, v) in entries {
        pending.push(HashItem::Value(v));
        pending.push(HashItem::Key(k));
    }
}

pub(crate) fn hash_value<H: Hasher>(v: &Value, state: &mut H) {
    hash_from(vec![HashItem::Value(v)], state)
}

pub(crate) fn hash_map<H: Hasher>(m: &Map, state: &mut H) {
    let mut pending = Vec::new();
    push_map_items(m, &mut pending, state);
    hash_from(pending, state)
}

// ---------------------------------------------------------------------------
// Writing as text: `Debug`, and `Display` compact and indented

/// What a walk over a tree writes at each step.
pub(crate) trait Emit {
    fn scalar(&mut self, v: &Value) -> fmt::Result;
    fn open(&mut self, array: bool) -> fmt::Result;
    // Before each element or entry; `depth` counts the containers open.
    fn item(&mut self, first: bool, depth: usize) -> fmt::Result;
    fn key(&mut self, key: &str) -> fmt::Result;
    fn close(&mut self, array: bool, had_items: bool, depth: usize) -> fmt::Result;
}

enum WalkFrame<'a> {
    Array(std::slice::Iter<'a, Value>, bool),
    Object(MapIter<'a>, bool),
}

fn walk_from<'a, E: Emit>(
    mut next: Option<&'a Value>,
    mut stack: Vec<WalkFrame<'a>>,
    out: &mut E,
) -> fmt::Result {
    loop {
        if let Some(v) = next.take() {
            match v {
                Value::Array(a) => {
                    out.open(true)?;
                    stack.push(WalkFrame::Array(a.iter(), true));
                }
                Value::Object(m) => {
                    out.open(false)?;
                    stack.push(WalkFrame::Object(m.iter(), true));
                }
                scalar => out.scalar(scalar)?,
            }
        }
        let depth = stack.len();
        let (array, first) = match stack.last_mut() {
            None => return Ok(()),
            Some(WalkFrame::Array(iter, first)) => {
                if let Some(child) = iter.next() {
                    out.item(*first, depth)?;
                    *first = false;
                    next = Some(child);
                    continue;
                }
                (true, *first)
            }
            Some(WalkFrame::Object(iter, first)) => {
                if let Some((k, child)) = iter.next() {
                    out.item(*first, depth)?;
                    out.key(k)?;
                    *first = false;
                    next = Some(child);
                    continue;
                }
                (false, *first)
            }
        };
        stack.pop();
        out.close(array, !first, depth - 1)?;
    }
}

pub(crate) fn walk_value<E: Emit>(v: &Value, out: &mut E) -> fmt::Result {
    walk_from(Some(v), Vec::new(), out)
}

fn indent(f: &mut fmt::Formatter, n: usize) -> fmt::Result {
    const SPACES: &str = "                                                                ";
    let mut n = n;
    while n > 0 {
        let k = n.min(SPACES.len());
        f.write_str(&SPACES[..k])?;
        n -= k;
    }
    Ok(())
}

/// `Debug`: `Object {"a": Array [Number(1), Null]}`; with `{:#?}` one item
/// per line, indented by four spaces, each followed by a comma.
pub(crate) struct DebugEmit<'a, 'b> {
    pub f: &'a mut fmt::Formatter<'b>,
    pub pretty: bool,
    // Set for a `Map` printed on its own: no `Object ` in front.
    pub bare: bool,
}

impl Emit for DebugEmit<'_, '_> {
    fn scalar(&mut self, v: &Value) -> fmt::Result {
        match v {
            Value::Null => self.f.write_str("Null"),
            Value::Bool(b) => write!(self.f, "Bool({})", b),
            Value::Number(n) => write!(self.f, "Number({})", n),
            Value::String(s) => write!(self.f, "String({:?})", s),
            Value::Array(_) | Value::Object(_) => unreachable!("containers are opened"),
        }
    }

    fn open(&mut self, array: bool) -> fmt::Result {
        let bare = std::mem::take(&mut self.bare);
        self.f.write_str(match (array, bare) {
            (true, _) => "Array [",
            (false, false) => "Object {",
            (false, true) => "{",
        })
    }

    fn item(&mut self, first: bool, depth: usize) -> fmt::Result {
        if self.pretty {
            self.f.write_str(if first { "\n" } else { ",\n" })?;
            indent(self.f, depth * 4)
        } else if first {
            Ok(())
        } else {
            self.f.write_str(", ")
        }
    }

    fn key(&mut self, key: &str) -> fmt::Result {
        write!(self.f, "{:?}: ", key)
    }

    fn close(&mut self, array: bool, had_items: bool, depth: usize) -> fmt::Result {
        if self.pretty && had_items {
            self.f.write_str(",\n")?;
            indent(self.f, depth * 4)?;
        }
        self.f.write_str(if array { "]" } else { "}" })
    }
}

pub(crate) fn debug_map(m: &Map, f: &mut fmt::Formatter) -> fmt::Result {
    let pretty = f.alternate();
    let mut out = DebugEmit {
        f,
        pretty,
        bare: true,
    };
    out.open(false)?;
    walk_from(None, vec![WalkFrame::Object(m.iter(), true)], &mut out)
}

/// `Display`: JSON text, compact or (with `{:#}`) indented by two spaces as
/// `to_string_pretty` writes it. It has no depth limit: `Display` prints any
/// value it is given.
pub(crate) struct JsonEmit<'a, 'b> {
    pub f: &'a mut fmt::Formatter<'b>,
    pub pretty: bool,
}

// `io::Write` over a `fmt::Formatter`, for the shared string escaper.
struct FmtWriter<'a, 'b>(&'a mut fmt::Formatter<'b>);

impl std::io::Write for FmtWriter<'_, '_> {
    fn write(&mut self, buf: &[u8]) -> std::io::Result<usize> {
        self.write_all(buf)?;
        Ok(buf.len())
    }

    fn write_all(&mut self, buf: &[u8]) -> std::io::Result<()> {
        // The escaper hands over whole UTF-8 runs and ASCII escapes.
        let s = std::str::from_utf8(buf).map_err(|_| std::io::ErrorKind::InvalidData)?;
        self.0
            .write_str(s)
            .map_err(|_| std::io::ErrorKind::Other.into())
    }

    fn flush(&mut self) -> std::io::Result<()> {
        Ok(())
    }
}

fn write_json_str(f: &mut fmt::Formatter, s: &str) -> fmt::Result {
    crate::ser::write_escaped_str(&mut FmtWriter(f), s).map_err(|_| fmt::Error)
}

impl Emit for JsonEmit<'_, '_> {
    fn scalar(&mut self, v: &Value) -> fmt::Result {
        match v {
            Value::Null => self.f.write_str("null"),
            Value::Bool(b) => self.f.write_str(if *b { "true" } else { "false" }),
            Value::Number(n) => fmt::Display::fmt(n, self.f),
            Value::String(s) => write_json_str(self.f, s),
            Value::Array(_) | Value::Object(_) => unreachable!("containers are opened"),
        }
    }

    fn open(&mut self, array: bool) -> fmt::Result {
        self.f.write_str(if array { "[" } else { "{" })
    }

    fn item(&mut self, first: bool, depth: usize) -> fmt::Result {
        if self.pretty {
            self.f.write_str(if first { "\n" } else { ",\n" })?;
            indent(self.f, depth * 2)
        } else if first {
            Ok(())
        } else {
            self.f.write_str(",")
        }
    }

    fn key(&mut self, key: &str) -> fmt::Result {
        write_json_str(self.f, key)?;
        self.f.write_str(if self.pretty { ": " } else { ":" })
    }

    fn close(&mut self, array: bool, had_items: bool, depth: usize) -> fmt::Result {
        if self.pretty && had_items {
            self.f.write_str("\n")?;
            indent(self.f, depth * 2)?;
        }
        self.f.write_str(if array { "]" } else { "}" })
    }
}
