//! Items whose expansions exercise every way a token reaches the compiler:
//! spans from the input (field names, types, generics, attribute strings),
//! raw identifiers, lifetimes, doc comments, negative literals, and the
//! `Delimiter::None` groups that `macro_rules!` fragments arrive in.
#![allow(dead_code, non_camel_case_types)]

use brelk::{Deserialize, Serialize};

/// A documented struct.
#[derive(Serialize, Deserialize)]
#[brelk(rename_all = "camelCase", deny_unknown_fields)]
pub struct Config {
    /// The user.
    pub user_id: u64,
    #[brelk(default, skip_serializing_if = "Option::is_none")]
    pub display_name: Option<String>,
    #[brelk(rename = "v", alias = "version")]
    pub r#type: u32,
    #[brelk(skip)]
    pub cache: Vec<u8>,
}

#[derive(Serialize, Deserialize)]
pub struct Borrowed<'a, 'b: 'a, T: Clone + 'a>
where
    T: Default,
{
    #[brelk(borrow)]
    pub name: &'a str,
    pub other: std::borrow::Cow<'b, str>,
    pub items: Vec<T>,
    pub phantom: std::marker::PhantomData<&'b T>,
}

#[derive(Serialize, Deserialize)]
pub struct Tuple<T>(pub T, #[brelk(skip)] pub i8, pub Option<T>);

#[derive(Serialize, Deserialize)]
pub struct Newtype(pub i64);

#[derive(Serialize, Deserialize)]
pub struct Unit;

#[derive(Serialize, Deserialize)]
#[brelk(transparent)]
pub struct Transparent {
    pub inner: String,
}

fn minus_one() -> i32 {
    -1
}

#[derive(Serialize, Deserialize)]
pub struct Defaults {
    #[brelk(default = "minus_one")]
    pub a: i32,
    #[brelk(default)]
    pub b: f64,
}

#[derive(Serialize, Deserialize)]
pub enum External<T> {
    /// A unit variant.
    Unit,
    Newtype(T),
    Tuple(u8, i16),
    #[brelk(rename = "s")]
    Struct { r#match: bool, value: T },
    #[brelk(skip)]
    Skipped,
}

#[derive(Serialize, Deserialize)]
#[brelk(tag = "type", rename_all = "snake_case")]
pub enum Internal {
    Started { at: u64 },
    Wrapped(Newtype2),
    Stopped,
    #[brelk(other)]
    Unknown,
}

#[derive(Serialize, Deserialize)]
pub struct Newtype2 {
    pub x: u8,
}

#[derive(Serialize, Deserialize)]
#[brelk(tag = "t", content = "c")]
pub enum Adjacent<'a> {
    Circle(f64),
    Rect { w: f64, h: f64 },
    Name(#[brelk(borrow)] &'a str),
    Empty,
}

#[derive(Serialize, Deserialize)]
#[brelk(untagged)]
pub enum Untagged {
    Flag(bool),
    Number(i64),
    Pair { a: u32, b: u32 },
    Nothing,
}

#[derive(Serialize, Deserialize)]
pub struct Flattened {
    pub id: u32,
    #[brelk(flatten)]
    pub rest: std::collections::BTreeMap<String, u32>,
}

pub mod with {
    pub fn serialize<S: brelk::Serializer>(v: &u32, s: S) -> Result<S::Ok, S::Error> {
        s.serialize_u32(*v)
    }
    pub fn deserialize<'de, D: brelk::Deserializer<'de>>(d: D) -> Result<u32, D::Error> {
        <u32 as brelk::Deserialize>::deserialize(d)
    }
}

#[derive(Serialize, Deserialize)]
pub struct With {
    #[brelk(with = "with")]
    pub n: u32,
}

// Fragments of a macro_rules! invocation reach the derive inside
// `Delimiter::None` groups carrying the invocation's spans.
macro_rules! record {
    ($name:ident, $field:ident : $t:ty, $lit:literal) => {
        #[derive(Serialize, Deserialize)]
        pub struct $name {
            #[brelk(rename = $lit)]
            pub $field: $t,
            pub fixed: Vec<$t>,
        }
    };
}

record!(FromMacro, count: u64, "n");
record!(FromMacro2, r#loop: Option<String>, "l");
