use brelk::{Deserialize, Serialize};

#[derive(Serialize)]
union Bits {
    int: u32,
    float: f32,
}

#[derive(Deserialize)]
union Other {
    a: u8,
}

fn main() {}
