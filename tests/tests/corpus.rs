//! Runs `brelk-expand` over real Rust sources, which it must neither crash
//! on nor reject:
//!
//! - the workspace's own sources (every `.rs` file of its crates except the
//!   compile-fail fixtures, which are wrong on purpose): the derives they
//!   name must expand without a single error, as they compile;
//! - the shared corpus, with `--all`: every struct, enum and union in it is
//!   expanded with both derives, and only the messages a valid item without
//!   attributes can get are accepted. It is `BRELK_CORPUS` if set (it must
//!   then exist), else `../shared/corpus` beside the workspace; a clone
//!   without that folder runs on its own sources only and says so.
//!
//! `BRELK_CORPUS_SAMPLE=N` runs N of the shared corpus files, spread evenly
//! over the sorted list (`scripts/test-all` runs a sample under the
//! sanitizers this way); `BRELK_EXPAND` picks another build of the tool.

use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

use brelk_tests::{expand_tool, workspace_root, VALID_ITEM_MESSAGES};

fn rust_files(dir: &Path, skip: &[PathBuf], out: &mut Vec<PathBuf>) {
    let entries =
        std::fs::read_dir(dir).unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()));
    for entry in entries.filter_map(Result::ok) {
        let path = entry.path();
        if skip.contains(&path) {
            continue;
        }
        if path.is_dir() {
            rust_files(&path, skip, out);
        } else if path.extension().is_some_and(|x| x == "rs") {
            out.push(path);
        }
    }
}

/// The workspace's own sources: the folders of its crates.
fn own_sources(root: &Path) -> Vec<PathBuf> {
    let skip = [
        root.join("target"),
        root.join("tests").join("ui"),
        root.join("brelk_derive").join("cpp"),
    ];
    let mut files = Vec::new();
    for entry in std::fs::read_dir(root).unwrap().filter_map(Result::ok) {
        let path = entry.path();
        if path.is_dir() && path.join("Cargo.toml").is_file() && !skip.contains(&path) {
            rust_files(&path, &skip, &mut files);
        }
    }
    files.sort();
    files
}

/// The shared corpus files, or `None` when the default folder is absent.
fn shared_corpus(root: &Path) -> Option<Vec<PathBuf>> {
    let dir = match std::env::var_os("BRELK_CORPUS") {
        Some(dir) => PathBuf::from(dir),
        None => {
            let dir = root.join("..").join("shared").join("corpus");
            if !dir.is_dir() {
                return None;
            }
            dir
        }
    };
    let mut files = Vec::new();
    rust_files(&dir, &[], &mut files);
    files.sort();
    assert!(!files.is_empty(), "no .rs files in {}", dir.display());
    if let Some(n) = std::env::var("BRELK_CORPUS_SAMPLE")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
    {
        let n = n.clamp(1, files.len());
        let step = files.len() as f64 / n as f64;
        files = (0..n)
            .map(|k| files[(k as f64 * step) as usize].clone())
            .collect();
    }
    Some(files)
}

/// Expands one file (every item with `all`, else the derives it names);
/// returns the number of expansions and the failures.
fn expand(tool: &Path, file: &Path, all: bool) -> (usize, Vec<String>) {
    let output = Command::new(tool)
        .args(all.then_some("--all"))
        .arg(file)
        .output()
        .expect("cannot run brelk-expand");
    let stdout = String::from_utf8_lossy(&output.stdout);
    let expansions = stdout.matches("const _: () =").count();
    let mut failures = Vec::new();
    let code = output.status.code();
    if !matches!(code, Some(0) | Some(1)) {
        failures.push(format!("{}: exit status {code:?}", file.display()));
    }
    for line in String::from_utf8_lossy(&output.stderr).lines() {
        let message = line.split_once(": error: ").map(|(_, m)| m).unwrap_or(line);
        if !all || !VALID_ITEM_MESSAGES.contains(&message) {
            failures.push(line.to_string());
        }
    }
    (expansions, failures)
}

#[test]
fn corpus_expands_without_rejecting_valid_items() {
    let root = workspace_root();
    let tool = expand_tool(env!("CARGO_BIN_EXE_brelk-expand-tests"));
    let own = own_sources(&root);
    assert!(!own.is_empty(), "no Rust sources found in the workspace");
    let shared = shared_corpus(&root);
    let shared_count = shared.as_ref().map_or(0, Vec::len);
    let mut files: Vec<(PathBuf, bool)> = own.iter().map(|f| (f.clone(), false)).collect();
    files.extend(shared.unwrap_or_default().into_iter().map(|f| (f, true)));

    // The files are independent: expand them on a few threads, largest
    // first, so that one big file does not end the run alone.
    files.sort_by_key(|(f, _)| std::cmp::Reverse(f.metadata().map(|m| m.len()).unwrap_or(0)));
    let next = AtomicUsize::new(0);
    let results = Mutex::new((0usize, Vec::new()));
    let threads = std::thread::available_parallelism().map_or(2, |n| n.get().min(4));
    std::thread::scope(|s| {
        for _ in 0..threads {
            s.spawn(|| {
                while let Some((file, all)) = files.get(next.fetch_add(1, Ordering::Relaxed)) {
                    let (n, failures) = expand(&tool, file, *all);
                    let mut r = results.lock().unwrap();
                    r.0 += n;
                    r.1.extend(failures);
                }
            });
        }
    });
    let (expansions, mut failures) = results.into_inner().unwrap();
    failures.sort();

    eprintln!(
        "corpus: {} workspace files and {shared_count} shared corpus files, {expansions} expansions",
        own.len()
    );
    if shared_count == 0 {
        eprintln!(
            "note: no shared corpus at ../shared/corpus (set BRELK_CORPUS); only the workspace's own sources ran"
        );
    }
    assert!(expansions > 0, "the corpus produced no expansions at all");
    assert!(
        failures.is_empty(),
        "{} corpus failure(s):\n{}",
        failures.len(),
        failures.join("\n")
    );
}
