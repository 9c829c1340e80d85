use brelk::Serialize;

#[derive(Serialize)]
#[brelk]
struct Bare;

#[derive(Serialize)]
#[brelk = "x"]
struct NameValue;

#[derive(Serialize)]
#[brelk("lit")]
struct Literal;

#[derive(Serialize)]
#[brelk(deny_unknown_fields, #)]
struct Token;

#[derive(Serialize)]
#[brelk(deny_unknown_fields, ::)]
struct LoneColons;

#[derive(Serialize)]
#[brelk(deny_unknown_fields = true)]
struct FlagWithValue;

#[derive(Serialize)]
#[brelk(rename)]
struct MissingValue;

#[derive(Serialize)]
#[brelk(rename "x")]
struct MissingEquals;

#[derive(Serialize)]
struct Field {
    #[brelk(skip skip)]
    a: u8,
}

fn main() {}
