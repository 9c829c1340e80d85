// `Self` in a field type names the item itself, also where generated code
// repeats the type inside a helper type of its own (the `serialize_with`
// wrapper), where a `Self` left as written would name the helper.
use brelk::Serialize;

#[derive(Serialize)]
struct Chain {
    #[brelk(serialize_with = "ser_next")]
    next: Option<Box<Self>>,
    len: u8,
}

fn ser_next<S: brelk::Serializer>(next: &Option<Box<Chain>>, s: S) -> Result<S::Ok, S::Error> {
    s.serialize_bool(next.is_some())
}

#[derive(Serialize)]
enum Tree<T> {
    Leaf(T),
    #[brelk(serialize_with = "ser_pair")]
    Pair(Box<Self>, Box<Self>),
}

fn ser_pair<T, S: brelk::Serializer>(_: &Box<Tree<T>>, _: &Box<Tree<T>>, s: S) -> Result<S::Ok, S::Error> {
    s.serialize_unit()
}

fn main() {}
