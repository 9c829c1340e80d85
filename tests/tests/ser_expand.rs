//! The whole output of `derive(Serialize)` for a plain struct, as the
//! `brelk-expand` CLI prints it, compared token for token.

use std::path::PathBuf;
use std::process::Command;

use brelk_tests::brelk_expand;

const SOURCE: &str = "#[derive(Serialize)]\nstruct Point { x: i32, y: i32 }\n";

const EXPECTED: &str = r#"
#[doc(hidden)]
#[allow(non_upper_case_globals, unused_attributes, unused_qualifications, clippy::absolute_paths,)]
const _: () = {
    #[allow(unused_extern_crates, clippy::useless_attribute)]
    extern crate brelk as _brelk;
    _brelk::__require_brelk_not_brelk_core!();
    #[automatically_derived]
    impl _brelk::Serialize for Point {
        fn serialize<__S>(&self, __serializer: __S) -> _brelk::__private229::Result<__S::Ok, __S::Error>
        where
            __S: _brelk::Serializer,
        {
            let mut __brelk_state = _brelk::Serializer::serialize_struct(__serializer, "Point", false as usize + 1 + 1)?;
            _brelk::ser::SerializeStruct::serialize_field(&mut __brelk_state, "x", &self.x)?;
            _brelk::ser::SerializeStruct::serialize_field(&mut __brelk_state, "y", &self.y)?;
            _brelk::ser::SerializeStruct::end(__brelk_state)
        }
    }
};
"#;

/// Splits Rust text into tokens, ignoring whitespace and `//` comments:
/// words and numbers, string literals, and single punctuation characters.
fn tokens(text: &str) -> Vec<String> {
    let mut out = Vec::new();
    let chars: Vec<char> = text.chars().collect();
    let mut i = 0;
    while i < chars.len() {
        let c = chars[i];
        if c.is_whitespace() {
            i += 1;
        } else if c == '/' && chars.get(i + 1) == Some(&'/') {
            while i < chars.len() && chars[i] != '\n' {
                i += 1;
            }
        } else if c == '"' {
            let start = i;
            i += 1;
            while i < chars.len() && chars[i] != '"' {
                if chars[i] == '\\' {
                    i += 1;
                }
                i += 1;
            }
            i += 1;
            out.push(chars[start..i.min(chars.len())].iter().collect());
        } else if c.is_alphanumeric() || c == '_' {
            let start = i;
            while i < chars.len() && (chars[i].is_alphanumeric() || chars[i] == '_') {
                i += 1;
            }
            out.push(chars[start..i].iter().collect());
        } else {
            out.push(c.to_string());
            i += 1;
        }
    }
    out
}

#[test]
fn point_expands_to_the_documented_output() {
    let Some(tool) = brelk_expand() else {
        assert!(
            std::env::var("BRELK_EXPAND_REQUIRED").as_deref() != Ok("1"),
            "brelk-expand is not built"
        );
        eprintln!("note: brelk-expand is not built; expansion golden test skipped");
        return;
    };
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR"));
    let file = dir.join("ser_expand_point.rs");
    std::fs::write(&file, SOURCE).unwrap();
    let output = Command::new(&tool)
        .arg("--derive")
        .arg("Serialize")
        .arg(&file)
        .output()
        .unwrap();
    assert!(
        output.status.success(),
        "brelk-expand failed: {}",
        String::from_utf8_lossy(&output.stderr)
    );
    let actual = String::from_utf8(output.stdout).unwrap();
    assert_eq!(tokens(&actual), tokens(EXPECTED), "\n{}", actual);
}

#[test]
fn tokenizer_splits_as_the_comparison_needs() {
    assert_eq!(
        tokens("// note\n&self.x \"a b\" 1u32::<T>"),
        ["&", "self", ".", "x", "\"a b\"", "1u32", ":", ":", "<", "T", ">"]
    );
}
