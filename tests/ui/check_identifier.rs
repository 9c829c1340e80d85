use brelk::Deserialize;

#[derive(Deserialize)]
#[brelk(field_identifier)]
enum CatchAllLast {
    A,
    B,
    Other(String),
}

#[derive(Deserialize)]
#[brelk(field_identifier)]
enum CatchAllEarly {
    A,
    Other(String),
    B,
}

#[derive(Deserialize)]
#[brelk(field_identifier)]
enum FieldNonUnit {
    A(u8, u8),
    B { x: u8 },
}

#[derive(Deserialize)]
#[brelk(variant_identifier)]
enum VariantNonUnit {
    A(u8),
    #[brelk(other)]
    B,
}

#[derive(Deserialize)]
#[brelk(untagged)]
enum UntaggedOther {
    A(u8),
    #[brelk(other)]
    B,
}

#[derive(Deserialize)]
enum OtherPlacement {
    #[brelk(other)]
    A,
    #[brelk(other)]
    B(u8),
}

fn main() {}
