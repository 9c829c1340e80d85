use brelk::{Deserialize, Serialize};

#[derive(Serialize)]
enum SerializeWith {
    #[brelk(serialize_with = "f", skip_serializing)]
    A,
    #[brelk(serialize_with = "f")]
    B(#[brelk(skip_serializing)] u8, #[brelk(skip_serializing_if = "p")] u8),
    #[brelk(serialize_with = "f")]
    C {
        #[brelk(skip_serializing)]
        x: u8,
    },
}

#[derive(Deserialize)]
enum DeserializeWith {
    #[brelk(deserialize_with = "g", skip_deserializing)]
    A,
    #[brelk(deserialize_with = "g")]
    D {
        #[brelk(skip_deserializing)]
        x: u8,
        #[brelk(skip_serializing)]
        y: u8,
    },
}

#[derive(Serialize)]
#[brelk(tag = "type")]
enum InternalConflict {
    V {
        #[brelk(rename = "type")]
        t: u8,
    },
    W {
        r#type: u8,
    },
}

#[derive(Deserialize)]
#[brelk(tag = "type")]
enum InternalAliasConflict {
    V {
        #[brelk(skip_serializing, alias = "type")]
        a: u8,
    },
}

#[derive(Serialize, Deserialize)]
#[brelk(tag = "type")]
enum InternalSkipped {
    V {
        #[brelk(rename = "type", skip)]
        t: u8,
    },
    #[brelk(untagged)]
    W {
        r#type: u8,
    },
}

#[derive(Serialize)]
#[brelk(tag = "t", content = "t")]
enum AdjacentConflict {
    A(u8),
}

fn main() {}
