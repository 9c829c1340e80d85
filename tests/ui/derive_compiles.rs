// Items that must pass through the derives without any error: generics,
// lifetimes, where-clauses, raw identifiers, doc comments, other derives and
// attributes around ours, paths to the macros, `crate = "..."`.
#![deny(deprecated)]

use brelk::{Deserialize, Serialize};

mod rt {
    pub use ::brelk;
}

/// A point.
#[derive(Clone, Serialize, Deserialize, Debug)]
pub struct Point<'a, T: Clone + 'a, const N: usize = 3>
where
    T: Copy,
{
    x: [T; N], s: &'a str,
    r#type: u8,
}

#[derive(brelk::Serialize, brelk::Deserialize)]
#[brelk(crate = "rt::brelk")]
enum r#Enum {
    A,
    B(u8, #[allow(unused)] u16),
    C { r#loop: bool },
}

#[deprecated]
#[derive(Serialize)]
struct Old;

#[derive(Serialize)]
#[allow(clippy::all, deprecated)]
enum Variants {
    #[deprecated]
    Gone,
    Here,
}

fn main() {
    #[derive(Serialize)]
    struct Local(u8);
    let _ = Local(1);
    let _ = Point::<u8, 1> { x: [1], s: "s", r#type: 2 };
    let _ = (r#Enum::A, r#Enum::B(1, 2), r#Enum::C { r#loop: true });
    let _ = Variants::Here;
}
