//! Runs `brelk-expand --all` over a directory of real Rust sources: every
//! struct, enum and union in them is expanded with both derives, which must
//! neither crash nor reject valid Rust.
//!
//! The directory is `BRELK_CORPUS`, else the first of `../shared/corpus`
//! from the workspace root and `/work/shared/corpus` that exists (a clone
//! elsewhere on the machine still finds the shared corpus); when none does
//! and `BRELK_CORPUS` is unset, the run is skipped with a note. Without a
//! built `brelk-expand` the test is skipped, unless `BRELK_EXPAND_REQUIRED=1`
//! (as `scripts/test-all` sets).

use std::path::PathBuf;
use std::process::Command;

use brelk_tests::{brelk_expand, workspace_root, VALID_ITEM_MESSAGES};

#[test]
fn corpus_expands_without_rejecting_valid_items() {
    let Some(tool) = brelk_expand() else {
        assert!(
            std::env::var("BRELK_EXPAND_REQUIRED").as_deref() != Ok("1"),
            "brelk-expand is not built"
        );
        eprintln!("note: brelk-expand is not built; corpus run skipped");
        return;
    };
    let dir = match std::env::var_os("BRELK_CORPUS") {
        Some(dir) => PathBuf::from(dir),
        None => {
            let candidates = [
                workspace_root().join("..").join("shared").join("corpus"),
                PathBuf::from("/work/shared/corpus"),
            ];
            match candidates.into_iter().find(|d| d.is_dir()) {
                Some(dir) => dir,
                None => {
                    eprintln!(
                        "note: no corpus directory found (set BRELK_CORPUS); corpus run skipped"
                    );
                    return;
                }
            }
        }
    };
    let mut files: Vec<PathBuf> = std::fs::read_dir(&dir)
        .unwrap_or_else(|e| panic!("cannot read the corpus {}: {e}", dir.display()))
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| p.extension().is_some_and(|x| x == "rs"))
        .collect();
    files.sort();
    assert!(!files.is_empty(), "no .rs files in {}", dir.display());

    let mut failures = Vec::new();
    let mut expansions = 0usize;
    for file in &files {
        let output = Command::new(&tool)
            .arg("--all")
            .arg(file)
            .output()
            .expect("cannot run brelk-expand");
        let stdout = String::from_utf8_lossy(&output.stdout);
        expansions += stdout.matches("const _: () =").count();
        let code = output.status.code();
        if !matches!(code, Some(0) | Some(1)) {
            failures.push(format!("{}: exit status {code:?}", file.display()));
        }
        for line in String::from_utf8_lossy(&output.stderr).lines() {
            let message = line.split_once(": error: ").map(|(_, m)| m).unwrap_or(line);
            if !VALID_ITEM_MESSAGES.contains(&message) {
                failures.push(line.to_string());
            }
        }
    }
    eprintln!("corpus: {} files, {expansions} expansions", files.len());
    assert!(expansions > 0, "the corpus produced no expansions at all");
    assert!(
        failures.is_empty(),
        "{} corpus failure(s):\n{}",
        failures.len(),
        failures.join("\n")
    );
}
