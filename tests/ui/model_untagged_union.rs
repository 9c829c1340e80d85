use brelk::{Deserialize, Serialize};

#[derive(Serialize)]
enum Misplaced {
    A,
    #[brelk(untagged)]
    B(u8),
    C,
    #[brelk(untagged)]
    D,
    E { x: u8 },
}

#[derive(Deserialize)]
enum TwoMisplaced {
    #[brelk(untagged)]
    A,
    #[brelk(untagged)]
    B(u8),
    C,
}

#[derive(Serialize, Deserialize)]
enum AllAtTheEnd {
    A,
    #[brelk(untagged)]
    B(u8),
    #[brelk(untagged)]
    C,
}

#[derive(Serialize)]
#[brelk(rename_al = "camelCase")]
union BadAttribute {
    a: u8,
    b: u16,
}

fn main() {}
