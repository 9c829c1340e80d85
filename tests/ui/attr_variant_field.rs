use brelk::Serialize;
use std::borrow::Cow;

#[derive(Serialize)]
enum Variants {
    #[brelk(skip, skip_serializing)]
    Skipped,
    #[brelk(with = "m", serialize_with = "s")]
    With(u8),
    #[brelk(borrow)]
    TwoFields(u8, u8),
    #[brelk(borrow)]
    Named { a: u8 },
    #[brelk(flatten)]
    Unknown,
}

#[derive(Serialize)]
struct Fields<'a, 'b> {
    #[brelk(borrow)]
    n: u32,
    #[brelk(borrow = "'a + 'c")]
    x: Cow<'a, &'b str>,
    #[brelk(with = "m", serialize_with = "s")]
    w: u8,
    #[brelk(other)]
    o: u8,
}

#[derive(Serialize)]
struct Tuple(u8, #[brelk(borrow)] u32);

#[derive(Serialize)]
enum VariantBorrow<'a> {
    #[brelk(borrow)]
    Both(#[brelk(borrow)] &'a str),
    #[brelk(borrow = "'a + 'b")]
    Missing(&'a str),
    #[brelk(borrow)]
    Nothing(u8),
}

fn main() {}
