//! Throughput of brelk_json on the three classic benchmark documents:
//! reading into typed values (hand-written impls) and into `Value`, and
//! writing both back. Figures are MB/s of the document text, best of N
//! rounds.
//!
//! The same types with derived `Deserialize` impls are read too, and the
//! ratio derived / hand-written printed: the derive should cost nothing.
//!
//! usage: cargo run --release -p brelk_json --example throughput -- DATA_DIR [ROUNDS]

use std::collections::BTreeMap;
use std::fmt;
use std::hint::black_box;
use std::time::Instant;

use brelk::de::{self, Deserialize, Deserializer, IgnoredAny, MapAccess, Visitor};
use brelk::ser::{Serialize, SerializeStruct, Serializer};
use brelk_json::Value;

/// Declares a struct with hand-written `Serialize`/`Deserialize` impls of
/// the kind a derive would produce: fields by name, unknown fields skipped.
macro_rules! json_struct {
    ($name:ident { $($field:ident : $ty:ty = $key:literal,)* }) => {
        #[derive(Debug, Default)]
        struct $name {
            $($field: $ty,)*
        }

        impl Serialize for $name {
            fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
                let mut st = s.serialize_struct(stringify!($name), 0 $(+ { let _ = $key; 1 })*)?;
                $(st.serialize_field($key, &self.$field)?;)*
                st.end()
            }
        }

        impl<'de> Deserialize<'de> for $name {
            fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
                struct V;
                impl<'de> Visitor<'de> for V {
                    type Value = $name;
                    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                        f.write_str(concat!("struct ", stringify!($name)))
                    }
                    fn visit_map<A: MapAccess<'de>>(self, mut map: A) -> Result<$name, A::Error> {
                        $(let mut $field: Option<$ty> = None;)*
                        while let Some(key) = map.next_key::<Key>()? {
                            match key.0.as_ref() {
                                $($key => $field = Some(map.next_value()?),)*
                                _ => {
                                    map.next_value::<IgnoredAny>()?;
                                }
                            }
                        }
                        Ok($name {
                            $($field: $field.ok_or_else(|| de::Error::missing_field($key))?,)*
                        })
                    }
                }
                d.deserialize_struct(stringify!($name), &[$($key),*], V)
            }
        }
    };
}

/// An object key, borrowed from the input when it has no escapes.
struct Key<'de>(std::borrow::Cow<'de, str>);

impl<'de> Deserialize<'de> for Key<'de> {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Key<'de>;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("a field name")
            }
            fn visit_borrowed_str<E>(self, v: &'de str) -> Result<Key<'de>, E> {
                Ok(Key(v.into()))
            }
            fn visit_str<E>(self, v: &str) -> Result<Key<'de>, E> {
                Ok(Key(v.to_owned().into()))
            }
        }
        d.deserialize_identifier(V)
    }
}

// canada.json: one polygon feature collection, number-heavy.
json_struct!(Canada {
    kind: String = "type",
    features: Vec<Feature> = "features",
});
json_struct!(Feature {
    kind: String = "type",
    properties: BTreeMap<String, String> = "properties",
    geometry: Geometry = "geometry",
});
json_struct!(Geometry {
    kind: String = "type",
    coordinates: Vec<Vec<(f64, f64)>> = "coordinates",
});

// twitter.json: a subset of each status and its user, string-heavy.
json_struct!(Twitter {
    statuses: Vec<Status> = "statuses",
});
json_struct!(Status {
    id: u64 = "id",
    id_str: String = "id_str",
    created_at: String = "created_at",
    text: String = "text",
    source: String = "source",
    user: User = "user",
    retweet_count: u32 = "retweet_count",
    favorite_count: u32 = "favorite_count",
    favorited: bool = "favorited",
    lang: String = "lang",
    in_reply_to_status_id: Option<u64> = "in_reply_to_status_id",
});
json_struct!(User {
    id: u64 = "id",
    name: String = "name",
    screen_name: String = "screen_name",
    location: String = "location",
    description: String = "description",
    followers_count: u32 = "followers_count",
    friends_count: u32 = "friends_count",
    verified: bool = "verified",
});

// citm_catalog.json: objects keyed by integer ids.
json_struct!(Citm {
    area_names: BTreeMap<u64, String> = "areaNames",
    audience_sub_category_names: BTreeMap<u64, String> = "audienceSubCategoryNames",
    events: BTreeMap<u64, Event> = "events",
    performances: Vec<Performance> = "performances",
    seat_category_names: BTreeMap<u64, String> = "seatCategoryNames",
    topic_names: BTreeMap<u64, String> = "topicNames",
});
json_struct!(Event {
    id: u64 = "id",
    name: String = "name",
    sub_topic_ids: Vec<u64> = "subTopicIds",
    topic_ids: Vec<u64> = "topicIds",
});
json_struct!(Performance {
    id: u64 = "id",
    event_id: u64 = "eventId",
    prices: Vec<Price> = "prices",
    start: u64 = "start",
    venue_code: String = "venueCode",
});
json_struct!(Price {
    amount: u64 = "amount",
    audience_sub_category_id: u64 = "audienceSubCategoryId",
    seat_category_id: u64 = "seatCategoryId",
});

/// The types above with derived impls (same fields, same key names).
#[allow(dead_code)]
mod derived {
    use std::collections::BTreeMap;

    #[derive(Debug, brelk::Deserialize)]
    pub struct Canada {
        #[brelk(rename = "type")]
        pub kind: String,
        pub features: Vec<Feature>,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Feature {
        #[brelk(rename = "type")]
        pub kind: String,
        pub properties: BTreeMap<String, String>,
        pub geometry: Geometry,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Geometry {
        #[brelk(rename = "type")]
        pub kind: String,
        pub coordinates: Vec<Vec<(f64, f64)>>,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Twitter {
        pub statuses: Vec<Status>,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Status {
        pub id: u64,
        pub id_str: String,
        pub created_at: String,
        pub text: String,
        pub source: String,
        pub user: User,
        pub retweet_count: u32,
        pub favorite_count: u32,
        pub favorited: bool,
        pub lang: String,
        pub in_reply_to_status_id: Option<u64>,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct User {
        pub id: u64,
        pub name: String,
        pub screen_name: String,
        pub location: String,
        pub description: String,
        pub followers_count: u32,
        pub friends_count: u32,
        pub verified: bool,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Citm {
        #[brelk(rename = "areaNames")]
        pub area_names: BTreeMap<u64, String>,
        #[brelk(rename = "audienceSubCategoryNames")]
        pub audience_sub_category_names: BTreeMap<u64, String>,
        pub events: BTreeMap<u64, Event>,
        pub performances: Vec<Performance>,
        #[brelk(rename = "seatCategoryNames")]
        pub seat_category_names: BTreeMap<u64, String>,
        #[brelk(rename = "topicNames")]
        pub topic_names: BTreeMap<u64, String>,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Event {
        pub id: u64,
        pub name: String,
        #[brelk(rename = "subTopicIds")]
        pub sub_topic_ids: Vec<u64>,
        #[brelk(rename = "topicIds")]
        pub topic_ids: Vec<u64>,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Performance {
        pub id: u64,
        #[brelk(rename = "eventId")]
        pub event_id: u64,
        pub prices: Vec<Price>,
        pub start: u64,
        #[brelk(rename = "venueCode")]
        pub venue_code: String,
    }
    #[derive(Debug, brelk::Deserialize)]
    pub struct Price {
        pub amount: u64,
        #[brelk(rename = "audienceSubCategoryId")]
        pub audience_sub_category_id: u64,
        #[brelk(rename = "seatCategoryId")]
        pub seat_category_id: u64,
    }
}

fn best<F: FnMut()>(rounds: u32, mut f: F) -> f64 {
    let mut best = f64::MAX;
    for _ in 0..rounds {
        let t = Instant::now();
        f();
        best = best.min(t.elapsed().as_secs_f64());
    }
    best
}

fn measure<T, D>(name: &str, text: &str, rounds: u32)
where
    T: for<'de> Deserialize<'de> + Serialize,
    D: for<'de> Deserialize<'de>,
{
    let mb = text.len() as f64 / 1e6;
    // Derived and hand-written impls alternately, best of each.
    let (mut hand, mut derive) = (f64::MAX, f64::MAX);
    for _ in 0..rounds {
        hand = hand.min(best(1, || {
            black_box(brelk_json::from_str::<T>(black_box(text)).unwrap());
        }));
        derive = derive.min(best(1, || {
            black_box(brelk_json::from_str::<D>(black_box(text)).unwrap());
        }));
    }
    // The same typed parse from an I/O stream (read through IoRead's
    // buffer in 64 KiB chunks) beside the in-memory parse.
    let (mut memory, mut stream) = (f64::MAX, f64::MAX);
    for _ in 0..rounds {
        memory = memory.min(best(1, || {
            black_box(brelk_json::from_slice::<D>(black_box(text.as_bytes())).unwrap());
        }));
        stream = stream.min(best(1, || {
            black_box(brelk_json::from_reader::<_, D>(black_box(text.as_bytes())).unwrap());
        }));
    }
    println!(
        "{:13} typed parse: hand-written {:7.1} MB/s, derived {:7.1} MB/s, derived/hand-written {:.3}; from_slice {:7.1} MB/s, from_reader {:7.1} MB/s",
        name,
        mb / hand,
        mb / derive,
        hand / derive,
        mb / memory,
        mb / stream,
    );
    let typed_parse = best(rounds, || {
        black_box(brelk_json::from_str::<T>(text).unwrap());
    });
    let typed: T = brelk_json::from_str(text).unwrap();
    let typed_out = brelk_json::to_string(&typed).unwrap();
    let typed_ser = best(rounds, || {
        black_box(brelk_json::to_string(&typed).unwrap());
    });
    let value_parse = best(rounds, || {
        black_box(brelk_json::from_str::<Value>(text).unwrap());
    });
    let value: Value = brelk_json::from_str(text).unwrap();
    let value_ser = best(rounds, || {
        black_box(brelk_json::to_string(&value).unwrap());
    });
    let out_mb = typed_out.len() as f64 / 1e6;
    println!(
        "{:13} typed: parse {:7.1} MB/s, serialize {:7.1} MB/s ({:.2} MB out) | Value: parse {:7.1} MB/s, serialize {:7.1} MB/s",
        name,
        mb / typed_parse,
        out_mb / typed_ser,
        out_mb,
        mb / value_parse,
        mb / value_ser,
    );
}

fn main() {
    let dir = std::env::args()
        .nth(1)
        .unwrap_or_else(|| "../shared/bench/data".to_string());
    let rounds: u32 = std::env::args()
        .nth(2)
        .map(|s| s.parse().unwrap())
        .unwrap_or(20);
    println!("size of Value: {} bytes", std::mem::size_of::<Value>());
    let read = |name: &str| {
        std::fs::read_to_string(format!("{}/{}.json", dir, name))
            .unwrap_or_else(|e| panic!("{}/{}.json: {}", dir, name, e))
    };
    measure::<Canada, derived::Canada>("canada", &read("canada"), rounds);
    measure::<Citm, derived::Citm>("citm_catalog", &read("citm_catalog"), rounds);
    measure::<Twitter, derived::Twitter>("twitter", &read("twitter"), rounds);
}
