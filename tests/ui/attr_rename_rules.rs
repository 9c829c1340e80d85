use brelk::Serialize;

#[derive(Serialize)]
#[brelk(rename_all = "Snake_Case")]
struct Unknown {
    a: u8,
}

#[derive(Serialize)]
#[brelk(rename_all(serialize = "bogus", deserialize = "UPPER"))]
struct BothSides {
    a: u8,
}

#[derive(Serialize)]
#[brelk(rename_all_fields = "camel")]
enum Fields {
    A { a: u8 },
}

#[derive(Serialize)]
enum Variant {
    #[brelk(rename_all = "kebab_case")]
    A { a: u8 },
}

fn main() {}
