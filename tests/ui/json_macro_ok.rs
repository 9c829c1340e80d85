// Well-formed `json!` input of every kind compiles.
use brelk_json::json;

fn main() {
    let id = 3;
    let key = "k";
    let _ = json!(null);
    let _ = json!([]);
    let _ = json!({});
    let _ = json!([1, "a", null, true, false, [], {}, id, id + 1,]);
    let _ = json!({"a": 1, [key]: [id], key: {"n": null}, "t": true,});
}
