use brelk::{Deserialize, Serialize};
use std::borrow::Cow;
use std::marker::PhantomData;

#[derive(Serialize)]
#[brelk(field_identifier)]
enum FieldId {
    A,
    B,
}

#[derive(Serialize)]
#[brelk(variant_identifier)]
enum VariantId {
    A,
    B,
}

#[derive(Deserialize)]
struct Unsized {
    len: u8,
    data: [u8],
}

#[derive(Deserialize)]
struct DeParam<'a, 'de> {
    a: &'a str,
    b: PhantomData<&'de ()>,
}

#[derive(Deserialize)]
struct SkippedStatic<'de> {
    #[brelk(skip_deserializing)]
    a: &'static str,
    b: PhantomData<&'de ()>,
}

#[derive(Deserialize)]
struct StaticBorrow<'de> {
    #[brelk(borrow)]
    a: Cow<'static, str>,
    b: PhantomData<&'de ()>,
}

fn main() {}
