use brelk::{Deserialize, Serialize};
use std::marker::PhantomData;

#[derive(Serialize)]
#[brelk(transparent, from = "u8", try_from = "u16", into = "u32")]
struct WithConversions {
    a: u8,
}

#[derive(Serialize)]
#[brelk(transparent)]
enum OnEnum {
    A(u8),
}

#[derive(Deserialize)]
#[brelk(transparent)]
struct OnUnit;

#[derive(Serialize)]
#[brelk(transparent)]
struct TwoFields {
    a: u8,
    b: u8,
}

#[derive(Serialize)]
#[brelk(transparent)]
struct AllSkipped(#[brelk(skip_serializing)] u8, PhantomData<u8>);

#[derive(Deserialize)]
#[brelk(transparent)]
struct OnlyDefault {
    #[brelk(default)]
    a: u8,
}

#[derive(Serialize, Deserialize)]
#[brelk(transparent)]
struct WithMarker<T> {
    a: u8,
    b: PhantomData<T>,
}

#[derive(Deserialize)]
#[brelk(from = "u8", try_from = "u16")]
struct FromAndTryFrom;

fn main() {}
