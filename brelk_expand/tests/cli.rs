//! The command line contract of `brelk-expand`: exit statuses, the error
//! line format and its positions, file errors with their reason, invalid
//! UTF-8 anywhere in a file, and one line per distinct message of an item.

use std::path::PathBuf;
use std::process::Command;

struct Run {
    code: Option<i32>,
    stdout: String,
    stderr: String,
}

fn run(args: &[&str]) -> Run {
    let out = Command::new(env!("CARGO_BIN_EXE_brelk-expand"))
        .args(args)
        .output()
        .expect("cannot run brelk-expand");
    Run {
        code: out.status.code(),
        stdout: String::from_utf8_lossy(&out.stdout).into_owned(),
        stderr: String::from_utf8_lossy(&out.stderr).into_owned(),
    }
}

/// Writes `bytes` to a file of this test's scratch folder.
fn file(name: &str, bytes: &[u8]) -> String {
    let path = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join(name);
    std::fs::write(&path, bytes).unwrap();
    path.to_string_lossy().into_owned()
}

#[test]
fn expands_the_derives_an_item_names() {
    let f = file(
        "ok.rs",
        b"#[derive(Serialize, Deserialize)]\nstruct Point { x: i32 }\n",
    );
    let r = run(&[&f]);
    assert_eq!(r.code, Some(0), "{}", r.stderr);
    assert_eq!(r.stderr, "");
    assert!(r.stdout.contains(&format!("// {f}:1: derive(Serialize)\n")));
    assert!(r
        .stdout
        .contains(&format!("// {f}:1: derive(Deserialize)\n")));
    assert!(
        r.stdout.contains("impl _brelk::Serialize for Point"),
        "{}",
        r.stdout
    );

    let only = run(&["--derive", "Deserialize", &f]);
    assert_eq!(only.code, Some(0));
    assert!(!only.stdout.contains("derive(Serialize)"));
    assert!(only.stdout.contains("derive(Deserialize)"));
}

#[test]
fn item_picks_the_items_to_expand() {
    let f = file(
        "items.rs",
        b"#[derive(Serialize)]\nstruct A;\n#[derive(Serialize)]\nstruct B;\n#[derive(Serialize)]\nstruct r#C;\n",
    );
    let r = run(&["--item", "B", "--item=C", &f]);
    assert_eq!(r.code, Some(0), "{}", r.stderr);
    assert!(!r.stdout.contains("for A"), "{}", r.stdout);
    assert!(r.stdout.contains(&format!("// {f}:3: derive(Serialize)\n")));
    assert!(r.stdout.contains(&format!("// {f}:5: derive(Serialize)\n")));
    // No such item: nothing to print, no error.
    let none = run(&["--item", "D", &f]);
    assert_eq!((none.code, none.stdout.as_str()), (Some(0), ""));
}

#[test]
fn a_message_both_derives_report_is_printed_once() {
    // Both derives read the container attributes and both reject the
    // unknown one; the compiler shows that error once.
    let f = file(
        "shared.rs",
        b"#[derive(Serialize, Deserialize)]\n#[brelk(bogus)]\nstruct S { a: u8 }\n",
    );
    let r = run(&[&f]);
    assert_eq!(r.code, Some(1));
    assert_eq!(
        r.stderr,
        format!("{f}:2:9-2:14: error: unknown brelk container attribute `bogus`\n")
    );
}

#[test]
fn file_errors_name_the_reason() {
    let dir = env!("CARGO_TARGET_TMPDIR");
    let missing = format!("{dir}/no-such-file.rs");
    for (path, reason) in [
        (missing.as_str(), "No such file or directory"),
        (dir, "Is a directory"),
    ] {
        let r = run(&[path]);
        assert_eq!(r.code, Some(2), "{path}");
        assert_eq!(
            r.stderr,
            format!("{path}: error: cannot read the file: {reason}\n")
        );
        assert_eq!(r.stdout, "");
    }
}

#[test]
fn invalid_utf8_is_rejected_wherever_it_is() {
    // (contents, line:column of the first bad byte); columns count
    // characters, so the `é` before a bad byte is one column.
    let cases: &[(&[u8], &str)] = &[
        (b"#[derive(Serialize)]\nstruct A\xff;\n", "2:9"),
        (
            b"#[derive(Serialize)]\nstruct A; // caf\xc3\xa9 \xe9\n",
            "2:19",
        ),
        (b"/* \xc0\x80 */ struct A;", "1:4"),
        (b"const S: &str = \"\xc3\xa9\xed\xa0\x80\";\n", "1:19"),
        (
            b"const S: &[u8] = b\"ok\";\nconst T: &str = r#\"\xf4\x90\x80\x80\"#;",
            "2:20",
        ),
        (b"struct A;\n// truncated \xe2\x82", "2:14"),
    ];
    for (k, (bytes, at)) in cases.iter().enumerate() {
        let f = file(&format!("utf8-{k}.rs"), bytes);
        let r = run(&[&f]);
        assert_eq!(r.code, Some(2), "case {k}");
        assert_eq!(
            r.stderr,
            format!("{f}:{at}: error: stream did not contain valid UTF-8\n"),
            "case {k}"
        );
        assert_eq!(r.stdout, "", "case {k}");
    }
    // Valid multi-byte text everywhere is fine.
    let f = file(
        "utf8-ok.rs",
        "// ünïcödé ✓ 𝄞\n#[derive(Serialize)]\nstruct Ä { s: &'static str }\nconst S: &str = \"𝄞\";\n"
            .as_bytes(),
    );
    let r = run(&[&f]);
    assert_eq!(r.code, Some(0), "{}", r.stderr);
}

#[test]
fn usage_errors_exit_with_two() {
    for args in [
        &[][..],
        &["--derive", "Debug", "x.rs"],
        &["--bogus", "x.rs"],
    ] {
        let r = run(args);
        assert_eq!(r.code, Some(2), "{args:?}");
        assert!(
            r.stderr.contains("usage: brelk-expand"),
            "{args:?}: {}",
            r.stderr
        );
    }
    let help = run(&["--help"]);
    assert_eq!(help.code, Some(0));
    assert!(help.stderr.contains("usage: brelk-expand"));
}
