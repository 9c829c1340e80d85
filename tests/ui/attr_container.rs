use brelk::Serialize;

#[derive(Serialize)]
#[brelk(tag = "t")]
struct TupleTag(u8);

#[derive(Serialize)]
#[brelk(tag = "t")]
enum TupleVariants {
    A(u8),
    B(u8, u8),
    C(),
}

#[derive(Serialize)]
#[brelk(content = "c")]
enum ContentAlone {
    A,
}

#[derive(Serialize)]
#[brelk(untagged, tag = "t", content = "c")]
enum UntaggedAll {
    A,
}

#[derive(Serialize)]
#[brelk(untagged, tag = "t")]
enum UntaggedInternal {
    A,
}

#[derive(Serialize)]
#[brelk(untagged, content = "c")]
enum UntaggedContent {
    A,
}

#[derive(Serialize)]
#[brelk(default)]
struct UnitDefault;

#[derive(Serialize)]
#[brelk(default = "make")]
struct UnitDefaultPath;

#[derive(Serialize)]
#[brelk(default, untagged, rename_all_fields = "camelCase")]
struct StructOnlyEnumKeywords {
    a: u8,
}

#[derive(Serialize)]
#[brelk(default = "make", content = "c")]
enum EnumDefault {
    A,
}

#[derive(Serialize)]
#[brelk(field_identifier)]
struct FieldIdentifier {
    a: u8,
}

#[derive(Serialize)]
#[brelk(field_identifier, variant_identifier)]
enum BothIdentifiers {
    A,
}

#[derive(Serialize)]
#[brelk(transparent, bogus, rename = 5)]
#[brelk(a::b)]
struct Unknown {
    a: u8,
}

#[derive(Serialize)]
#[brelk(content = "c", variant_identifier)]
struct ContentOnStruct {
    a: u8,
}

#[derive(Serialize)]
#[brelk(default)]
enum EnumDefaultFlag {
    A,
}

fn main() {}
