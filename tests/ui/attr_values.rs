use brelk::Serialize;

// A container's `rename = ...` fills both sides, so repeating it would give
// two identical messages, which the compiler shows once; repeat one side only.
#[derive(Serialize)]
#[brelk(rename = "a", rename(deserialize = "b"))]
struct DuplicateRename;

#[derive(Serialize)]
#[brelk(rename = 5)]
struct NotAString;

#[derive(Serialize)]
#[brelk(rename(serialize = 5))]
struct NotAStringSide;

#[derive(Serialize)]
#[brelk(rename = "x"abc)]
struct Suffix;

#[derive(Serialize)]
#[brelk(remote = "a b", crate = "1")]
struct BadPath;

#[derive(Serialize)]
#[brelk(from = "1", into = "T<")]
struct BadType;

#[derive(Serialize)]
#[brelk(bound = "T A")]
struct BadBound;

#[derive(Serialize)]
#[brelk(bound(serialize = "T: A", serialize = "T: B"))]
struct DuplicateBoundSide;

#[derive(Serialize)]
#[brelk(rename(serialize = "a", other = "b"))]
struct Malformed;

#[derive(Serialize)]
enum Borrowing<'a, 'b> {
    #[brelk(borrow = "'a + 'b + 'a")]
    Twice(&'a &'b str),
    #[brelk(borrow = "")]
    Empty(&'a str),
    #[brelk(borrow = "a")]
    NotLifetimes(&'a str),
}

fn main() {}
