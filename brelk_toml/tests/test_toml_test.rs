//! The toml-test suite (TOML 1.0.0 selection) of `../shared/toml-test/`
//! relative to the workspace root, or of `$BRELK_TOML_TEST_DIR`: every
//! valid document decodes to its expected values, every invalid one is
//! rejected, and every expected value survives encode → decode. The cases
//! run in-process; one smoke test runs the two example binaries.

use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

use brelk_toml::{Table, Value};

#[path = "../examples/common/tagged.rs"]
mod tagged;

fn suite_dir() -> PathBuf {
    let dir = match std::env::var_os("BRELK_TOML_TEST_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => Path::new(env!("CARGO_MANIFEST_DIR")).join("../../shared/toml-test"),
    };
    assert!(
        dir.join("tests/files-toml-1.0.0").is_file(),
        "toml-test data not found at {} (set BRELK_TOML_TEST_DIR)",
        dir.display()
    );
    dir
}

/// The `.toml` files of the suite's TOML 1.0.0 list under `valid/` and
/// `invalid/`.
fn cases() -> (PathBuf, Vec<String>, Vec<String>) {
    let dir = suite_dir();
    let list = std::fs::read_to_string(dir.join("tests/files-toml-1.0.0")).unwrap();
    let tomls = list.lines().filter(|l| l.ends_with(".toml"));
    let (valid, invalid): (Vec<_>, Vec<_>) = tomls
        .map(str::to_owned)
        .partition(|l| l.starts_with("valid/"));
    assert!(invalid.iter().all(|l| l.starts_with("invalid/")));
    (dir.join("tests"), valid, invalid)
}

fn expected(dir: &Path, case: &str) -> Value {
    let json_path = dir.join(case.replace(".toml", ".json"));
    let json: brelk_json::Value =
        brelk_json::from_slice(&std::fs::read(&json_path).unwrap()).unwrap();
    tagged::from_tagged(&json).unwrap_or_else(|e| panic!("{}: {}", json_path.display(), e))
}

#[test]
fn valid_documents_decode_to_their_expected_values() {
    let (dir, valid, _) = cases();
    assert_eq!(valid.len(), 210);
    let mut failures = Vec::new();
    for case in &valid {
        let bytes = std::fs::read(dir.join(case)).unwrap();
        let want = expected(&dir, case);
        // Through the data model (and the tagged JSON the decoder prints),
        match brelk_toml::from_slice::<Value>(&bytes) {
            Ok(got) if tagged::equivalent(&got, &want) => {
                let printed = tagged::from_tagged(&tagged::to_tagged(&got)).unwrap();
                if !tagged::equivalent(&printed, &want) {
                    failures.push(format!("{}: tagged JSON {:?}", case, printed));
                }
            }
            Ok(got) => failures.push(format!("{}: got {:?}\nwant {:?}", case, got, want)),
            Err(e) => failures.push(format!("{}: rejected: {}", case, e)),
        }
        // and straight into a `Table`.
        let text = std::str::from_utf8(&bytes).unwrap();
        match text.parse::<Table>() {
            Ok(got) if tagged::equivalent(&Value::Table(got.clone()), &want) => {}
            Ok(got) => failures.push(format!("{} (Table): got {:?}", case, got)),
            Err(e) => failures.push(format!("{} (Table): rejected: {}", case, e)),
        }
    }
    assert!(
        failures.is_empty(),
        "{} of {} valid cases failed:\n{}",
        failures.len(),
        valid.len(),
        failures.join("\n")
    );
}

#[test]
fn invalid_documents_are_rejected_with_a_position() {
    let (dir, _, invalid) = cases();
    assert_eq!(invalid.len(), 499);
    let mut failures = Vec::new();
    for case in &invalid {
        let bytes = std::fs::read(dir.join(case)).unwrap();
        match brelk_toml::from_slice::<Value>(&bytes) {
            Ok(v) => failures.push(format!("{}: accepted as {:?}", case, v)),
            Err(e) if e.line() == 0 || !e.is_syntax() => {
                failures.push(format!("{}: error without a position: {}", case, e))
            }
            Err(_) => {}
        }
    }
    assert!(
        failures.is_empty(),
        "{} of {} invalid cases failed:\n{}",
        failures.len(),
        invalid.len(),
        failures.join("\n")
    );
}

#[test]
fn expected_values_survive_encode_then_decode() {
    let (dir, valid, _) = cases();
    let mut failures = Vec::new();
    for case in &valid {
        let want = expected(&dir, case);
        for pretty in [false, true] {
            let text = if pretty {
                brelk_toml::to_string_pretty(&want)
            } else {
                brelk_toml::to_string(&want)
            };
            let text = match text {
                Ok(text) => text,
                Err(e) => {
                    failures.push(format!("{}: not written: {}", case, e));
                    continue;
                }
            };
            match brelk_toml::from_str::<Value>(&text) {
                Ok(got) if tagged::equivalent(&got, &want) => {}
                Ok(got) => failures.push(format!("{}: wrote\n{}\nread {:?}", case, text, got)),
                Err(e) => failures.push(format!("{}: wrote\n{}\nrejected: {}", case, text, e)),
            }
        }
    }
    assert!(
        failures.is_empty(),
        "{} encoder round trips failed:\n{}",
        failures.len(),
        failures.join("\n")
    );
}

/// The example binaries, built next to this test by `cargo test`.
fn example(name: &str) -> PathBuf {
    let exe = std::env::current_exe().unwrap();
    let path = exe
        .parent()
        .and_then(Path::parent)
        .unwrap()
        .join("examples")
        .join(name);
    assert!(
        path.is_file(),
        "example {} not built at {} (`cargo test -p brelk_toml` builds it; with `--test` \
         alone, run `cargo build -p brelk_toml --examples` first)",
        name,
        path.display()
    );
    path
}

fn run(program: &Path, input: &[u8]) -> (bool, String, String) {
    use std::io::Write;
    let mut child = Command::new(program)
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .unwrap();
    child.stdin.take().unwrap().write_all(input).unwrap();
    let out = child.wait_with_output().unwrap();
    (
        out.status.success(),
        String::from_utf8(out.stdout).unwrap(),
        String::from_utf8(out.stderr).unwrap(),
    )
}

#[test]
fn example_decoder_and_encoder_speak_the_protocol() {
    let (dir, _, _) = cases();
    let decoder = example("toml_test_decoder");
    let encoder = example("toml_test_encoder");
    for case in ["valid/example.toml", "valid/datetime/datetime.toml"] {
        let want = expected(&dir, case);
        let (ok, json, err) = run(&decoder, &std::fs::read(dir.join(case)).unwrap());
        assert!(ok, "{}: decoder failed: {}", case, err);
        let got = tagged::from_tagged(&brelk_json::from_str(&json).unwrap()).unwrap();
        assert!(
            tagged::equivalent(&got, &want),
            "{}: decoded {}",
            case,
            json
        );

        let tagged_json = std::fs::read(dir.join(case.replace(".toml", ".json"))).unwrap();
        let (ok, toml, err) = run(&encoder, &tagged_json);
        assert!(ok, "{}: encoder failed: {}", case, err);
        let back: Value = brelk_toml::from_str(&toml).unwrap();
        assert!(
            tagged::equivalent(&back, &want),
            "{}: encoded\n{}",
            case,
            toml
        );
    }
    let (ok, out, err) = run(&decoder, b"a = 1\na = 2\n");
    assert!(!ok && out.is_empty());
    assert_eq!(err.trim(), "duplicate key `a` at line 2 column 1");
    let (ok, _, err) = run(&decoder, b"\xff = 1");
    assert!(!ok);
    assert_eq!(err.trim(), "invalid UTF-8 at line 1 column 1");
}
