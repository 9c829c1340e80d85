use brelk::{Deserialize, Serialize};

#[derive(Deserialize)]
struct LaterDefaults(#[brelk(default)] u8, String, #[brelk(skip_deserializing)] u16, Vec<u8>);

#[derive(Deserialize)]
#[brelk(default)]
struct ContainerDefault(#[brelk(default)] u8, String);

#[derive(Serialize)]
#[brelk(remote = "Other<T>")]
struct RemoteGeneric<T> {
    a: T,
}

#[derive(Serialize)]
enum GetterInEnum {
    A {
        #[brelk(getter = "get_a")]
        a: u8,
    },
}

#[derive(Serialize)]
struct GetterNoRemote {
    #[brelk(getter = "get_a")]
    a: u8,
}

#[derive(Serialize)]
struct FlattenTuple(#[brelk(flatten)] u8, u8);

#[derive(Deserialize)]
struct FlattenNewtype(#[brelk(flatten)] u8);

#[derive(Serialize)]
enum FlattenVariants {
    T(#[brelk(flatten)] u8, u8),
    N(#[brelk(flatten)] u8),
    S {
        #[brelk(flatten)]
        s: u8,
    },
}

fn main() {}

// The container default is the type's `Default` implementation.
impl Default for ContainerDefault {
    fn default() -> Self {
        ContainerDefault(0, String::new())
    }
}
