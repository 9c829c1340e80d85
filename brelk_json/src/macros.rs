//! `json!`: a [`Value`](crate::Value) written as JSON inside Rust code.

/// Builds a [`Value`](crate::Value) from JSON written in Rust source, with
/// Rust expressions wherever a value or a key goes.
///
/// ```
/// use brelk_json::json;
///
/// let id = 7;
/// let tags = ["a", "b"];
/// let field = String::from("dynamic");
/// let v = json!({
///     "id": id,
///     "name": "brelk",
///     "tags": [tags[0], tags[1], null, true, 1.5],
///     "nested": {"empty": {}, "list": [], "sum": id + 1},
///     [field]: "key from an expression",
///     "trailing": "commas are fine",
/// });
/// assert_eq!(v["id"], 7);
/// assert_eq!(v["tags"][2], brelk_json::Value::Null);
/// assert_eq!(v["nested"]["sum"], 8);
/// assert_eq!(v["dynamic"], "key from an expression");
/// assert_eq!(json!([1, "two", [3]]).to_string(), r#"[1,"two",[3]]"#);
/// ```
///
/// - `null`, `true`, `false`, `[...]` and `{...}` are JSON; anything else
///   in a value's place is a Rust expression of a `Serialize` type,
///   converted with [`to_value`](crate::to_value). Conversion errors
///   panic: a type whose `Serialize` fails (a map with non-string keys, a
///   value nested deeper than the recursion limit) cannot be put in `json!`.
/// - A key is a string literal, an expression in brackets (`[name]`), or
///   any other expression (an identifier names a variable); it must
///   convert `Into<String>`.
/// - Commas separate elements and entries; one trailing comma is allowed.
/// - A malformed macro input is a compile error at the offending token.
///
/// Each element costs a step of the compiler's macro recursion limit, so a
/// literal array or object of more than about a hundred entries needs
/// `#![recursion_limit = "256"]` (or more) in the crate using it.
#[macro_export]
macro_rules! json {
    // ----- values
    (null) => {
        $crate::Value::Null
    };
    (true) => {
        $crate::Value::Bool(true)
    };
    (false) => {
        $crate::Value::Bool(false)
    };
    ([]) => {
        $crate::Value::Array(::std::vec::Vec::new())
    };
    ([ $($tt:tt)+ ]) => {
        $crate::Value::Array($crate::json!(@array [] $($tt)+))
    };
    ({}) => {
        $crate::Value::Object($crate::Map::new())
    };
    ({ $($tt:tt)+ }) => {
        $crate::Value::Object({
            let mut map = $crate::Map::new();
            $crate::json!(@object map () ($($tt)+));
            map
        })
    };

    // ----- array elements: `[done,] rest`
    (@array [$($done:expr,)*]) => {
        ::std::vec![$($done,)*]
    };
    (@array [$($done:expr,)*] null $(, $($rest:tt)*)?) => {
        $crate::json!(@array [$($done,)* $crate::Value::Null,] $($($rest)*)?)
    };
    (@array [$($done:expr,)*] true $(, $($rest:tt)*)?) => {
        $crate::json!(@array [$($done,)* $crate::Value::Bool(true),] $($($rest)*)?)
    };
    (@array [$($done:expr,)*] false $(, $($rest:tt)*)?) => {
        $crate::json!(@array [$($done,)* $crate::Value::Bool(false),] $($($rest)*)?)
    };
    (@array [$($done:expr,)*] [$($inner:tt)*] $(, $($rest:tt)*)?) => {
        $crate::json!(@array [$($done,)* $crate::json!([$($inner)*]),] $($($rest)*)?)
    };
    (@array [$($done:expr,)*] {$($inner:tt)*} $(, $($rest:tt)*)?) => {
        $crate::json!(@array [$($done,)* $crate::json!({$($inner)*}),] $($($rest)*)?)
    };
    // An object followed by anything but a comma (as a Rust expression it
    // would be a block).
    (@array [$($done:expr,)*] {$($inner:tt)*} $unexpected:tt $($rest:tt)*) => {
        $crate::__json_unexpected!($unexpected)
    };
    (@array [$($done:expr,)*] $next:expr , $($rest:tt)*) => {
        $crate::json!(@array [$($done,)* $crate::json!($next),] $($rest)*)
    };
    (@array [$($done:expr,)*] $last:expr) => {
        $crate::json!(@array [$($done,)* $crate::json!($last),])
    };
    // Not an expression followed by a comma: take the tokens up to the next
    // comma one at a time and read them as a value, so that the error
    // points into them (a stray comma becomes the first of them).
    (@array [$($done:expr,)*] $($rest:tt)+) => {
        $crate::json!(@array_tokens [$($done,)*] () ($($rest)+))
    };
    (@array_tokens [$($done:expr,)*] ($($cur:tt)+) (, $($rest:tt)*)) => {
        $crate::json!(@array [$($done,)* $crate::json!($($cur)*),] $($rest)*)
    };
    (@array_tokens [$($done:expr,)*] ($($cur:tt)*) ($next:tt $($rest:tt)*)) => {
        $crate::json!(@array_tokens [$($done,)*] ($($cur)* $next) ($($rest)*))
    };
    (@array_tokens [$($done:expr,)*] ($($cur:tt)*) ()) => {
        $crate::json!(@array [$($done,)* $crate::json!($($cur)*),])
    };

    // ----- object entries: `@object map (key tokens so far) (rest)`
    (@object $map:ident () ()) => {};
    (@object $map:ident ($($key:tt)+) (: $($rest:tt)*)) => {
        $crate::json!(@value $map ($($key)+) ($($rest)*))
    };
    (@object $map:ident ($($key:tt)*) ($next:tt $($rest:tt)*)) => {
        $crate::json!(@object $map ($($key)* $next) ($($rest)*))
    };
    // Key tokens with no `:` after them.
    (@object $map:ident ($($key:tt)+) ()) => {
        $crate::__json_unexpected!($($key)+)
    };

    // ----- an entry's value: `@value map (key) (rest)`
    (@value $map:ident $key:tt (null $(, $($rest:tt)*)?)) => {
        $crate::json!(@insert $map $key ($crate::Value::Null) ($($($rest)*)?))
    };
    (@value $map:ident $key:tt (true $(, $($rest:tt)*)?)) => {
        $crate::json!(@insert $map $key ($crate::Value::Bool(true)) ($($($rest)*)?))
    };
    (@value $map:ident $key:tt (false $(, $($rest:tt)*)?)) => {
        $crate::json!(@insert $map $key ($crate::Value::Bool(false)) ($($($rest)*)?))
    };
    (@value $map:ident $key:tt ([$($inner:tt)*] $(, $($rest:tt)*)?)) => {
        $crate::json!(@insert $map $key ($crate::json!([$($inner)*])) ($($($rest)*)?))
    };
    (@value $map:ident $key:tt ({$($inner:tt)*} $(, $($rest:tt)*)?)) => {
        $crate::json!(@insert $map $key ($crate::json!({$($inner)*})) ($($($rest)*)?))
    };
    (@value $map:ident $key:tt ({$($inner:tt)*} $unexpected:tt $($rest:tt)*)) => {
        $crate::__json_unexpected!($unexpected)
    };
    // A key and `:` with nothing after them.
    (@value $map:ident ($($key:tt)+) ()) => {
        $crate::__json_unexpected!($($key)+)
    };
    (@value $map:ident $key:tt ($value:expr , $($rest:tt)*)) => {
        $crate::json!(@insert $map $key ($crate::json!($value)) ($($rest)*))
    };
    (@value $map:ident $key:tt ($value:expr)) => {
        $crate::json!(@insert $map $key ($crate::json!($value)) ())
    };
    (@value $map:ident $key:tt ($($rest:tt)+)) => {
        $crate::json!(@value_tokens $map $key () ($($rest)+))
    };
    (@value_tokens $map:ident $key:tt ($($cur:tt)+) (, $($rest:tt)*)) => {
        $crate::json!(@insert $map $key ($crate::json!($($cur)*)) ($($rest)*))
    };
    (@value_tokens $map:ident $key:tt ($($cur:tt)*) ($next:tt $($rest:tt)*)) => {
        $crate::json!(@value_tokens $map $key ($($cur)* $next) ($($rest)*))
    };
    (@value_tokens $map:ident $key:tt ($($cur:tt)*) ()) => {
        $crate::json!(@insert $map $key ($crate::json!($($cur)*)) ())
    };

    (@insert $map:ident ([$($key:tt)+]) ($value:expr) ($($rest:tt)*)) => {
        let _ = $map.insert(::std::convert::Into::<::std::string::String>::into($($key)+), $value);
        $crate::json!(@object $map () ($($rest)*));
    };
    (@insert $map:ident ($($key:tt)+) ($value:expr) ($($rest:tt)*)) => {
        let _ = $map.insert(::std::convert::Into::<::std::string::String>::into($($key)+), $value);
        $crate::json!(@object $map () ($($rest)*));
    };

    // ----- any other value: a Rust expression
    ($other:expr) => {
        $crate::to_value(&$other).expect("json!: the value could not be converted to JSON")
    };
}

/// Used by `json!` to report a token it cannot take: the compiler's
/// "no rules expected" error points at the token.
#[doc(hidden)]
#[macro_export]
macro_rules! __json_unexpected {
    () => {};
}
