// Malformed `json!` input: each error points at the offending token.
use brelk_json::json;

fn main() {
    let x = 1;
    let _ = json!([1 2]);
    let _ = json!([1,, 2]);
    let _ = json!({"a" 1});
    let _ = json!({"a": 1,, "b": 2});
    let _ = json!({"a": 1 2});
    let _ = json!({"a": {} x});
    let _ = json!([{} x]);
    let _ = json!({: 1});
    let _ = json!([null x]);
    let _ = json!({"a": });
    let _ = json!(x y);
    let _ = json!({"a": [1, 2 3]});
}
