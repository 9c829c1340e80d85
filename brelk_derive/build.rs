//! Compiles the C++ core under `cpp/` and links it, together with the C++
//! runtime, into the proc-macro crate (its objects as they are on Linux, a
//! static library elsewhere).
//!
//! No build-dependency crate is used: the compiler is driven directly. A cold
//! build of this crate is mostly this script's work, so it is tuned for that:
//!
//! - The sources are grouped into at most as many unity units (one generated
//!   `.cpp` that includes several sources) as cargo gives jobs (`NUM_JOBS`),
//!   all compiled at the same time; each unit parses its headers once.
//!   Sources that include the same layer of headers share a unit, and the
//!   cuts are placed by an estimate of each source's compile cost (its
//!   bytes, weighted by a measured table: see `unity_groups`, `WEIGHTS`) so
//!   that the costliest unit, which the build waits for, is as cheap as it
//!   can be. A unit that fails as a whole is retried file by file, so a real
//!   error is reported against its own file, and is remembered as split for
//!   the next runs.
//! - `clang++` is preferred when `CXX` is unset: it compiles this code about
//!   twice as fast as g++ at -O0. Then `c++`, then `g++`.
//! - The core is compiled at -O0 without debug info in every profile. A
//!   typical derive then spends about 0.2 ms in the core (some four times
//!   its -O1 or -O2 time, `bench/core_speed.sh`), while -O1 makes the C++
//!   compile about seven times longer and a cold build of this crate some
//!   three times a syn-based derive's instead of under one
//!   (`cold-build.sh`); even the three hottest sources alone at -O1 (a fifth
//!   less time per derive) cost more cold build than they save in a typical
//!   crate. Debug info adds a third. `BRELK_CXX_OPT` (`1`-`3`, `s`) picks
//!   another level for every unit, `BRELK_CXX_DEBUG=1` adds `-g`.
//! - This script itself is compiled on every cold build, before any C++ can
//!   start, so it stays cheap to compile: no threads (compilers run as child
//!   processes writing their diagnostics to files), and plain loops over
//!   bytes and strings instead of generic library code (`sort`, iterator
//!   chains, `str` patterns, `join`), each of which rustc would have to
//!   instantiate and optimise here. For the same reason there is no
//!   formatting machinery (`format!`, `println!`: texts are joined by `cat`
//!   and cargo's directives collected and written once), and each generic
//!   `std` function is called with one argument type (`&str`, `&Path`), so
//!   that it is instantiated once. Nothing is freed (see `keep`), so that no
//!   call needs an unwinding cleanup. It also runs unoptimised, before the
//!   first compiler starts: every source and header is read once and
//!   scanned with byte loops (the whole run takes ~11 ms besides the
//!   compilers).
//!
//! Objects are reused across runs when neither the sources, the headers they
//! included nor the flags changed.
//!
//! Variables honoured: `CXX` (overrides the search; `cl.exe`, then
//! `clang-cl.exe` for MSVC targets), `CXXFLAGS` (extra flags, split on
//! whitespace, after ours), `AR` (default `ar`; `lib.exe` for MSVC targets;
//! when it is unset, the proc-macro's objects are linked without an archive
//! on Linux),
//! `BRELK_CXX_OPT`, `BRELK_CXX_DEBUG`, `BRELK_UNITY=0` (one process per
//! source file).

use std::env;
use std::fs::{self, File};
use std::io::{Error, Write};
use std::mem::{forget, ManuallyDrop as Keep};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

const LIB: &str = "brelk_core";

/// Text that lives until the script exits (see `keep`).
type Text = &'static str;

struct Config {
    msvc: bool,
    cxx: Text,
    flags: &'static [Text],
    out: &'static Path,
    jobs: usize,
}

/// A compiler run: a unity unit (`members` are its sources) or one source
/// (no members).
struct Job {
    src: &'static Path,
    stem: Text,
    members: &'static [&'static Path],
}

/// A source of the core with what its cost is estimated from: the bytes of
/// the project headers it includes, its own bytes and its weighted cost (all
/// 0 until `unity_groups`).
struct Source {
    headers: u64,
    bytes: u64,
    cost: u64,
    path: &'static Path,
}

/// Sources whose compile cost per byte is 15% or more off the average, with
/// their cost in percent of an average source of their size (see `cost`):
/// code with many small templates, lambdas and node types costs up to three
/// times the average per byte, tables, comments and long plain functions a
/// third. Measured with clang 14 at -O0, in instructions (`valgrind
/// --tool=cachegrind`): what a unity unit costs more with the source than
/// with only the source's includes, i.e. its own code and the header code
/// only it uses. Sources not listed count their bytes. The sources change
/// more often than this table: `bench/weights.sh` re-measures it (about 15
/// minutes) and prints the lines to paste here.
const WEIGHTS: &[(&str, u64)] = &[
    ("bound.cpp", 170),
    ("bridge/bridge.cpp", 45),
    ("de/de.cpp", 85),
    ("de/de_common.cpp", 70),
    ("de/enum_.cpp", 125),
    ("de/enum_adjacently.cpp", 45),
    ("de/enum_externally.cpp", 55),
    ("de/enum_internally.cpp", 60),
    ("de/enum_untagged.cpp", 45),
    ("de/identifier.cpp", 70),
    ("de/struct_.cpp", 60),
    ("de/tuple.cpp", 85),
    ("de/unit.cpp", 85),
    ("deprecated.cpp", 25),
    ("dummy.cpp", 0),
    ("fragment.cpp", 80),
    ("internals/ast.cpp", 185),
    ("internals/attr.cpp", 195),
    ("internals/attr_container.cpp", 230),
    ("internals/attr_field.cpp", 190),
    ("internals/attr_variant.cpp", 225),
    ("internals/case.cpp", 45),
    ("internals/check.cpp", 65),
    ("internals/name.cpp", 140),
    ("internals/receiver.cpp", 85),
    ("internals/respan.cpp", 60),
    ("internals/symbol.cpp", 10),
    ("lib.cpp", 0),
    ("ser/ser_enum.cpp", 70),
    ("ser/ser_struct.cpp", 75),
    ("syntax/lexer.cpp", 85),
    ("syntax/meta.cpp", 85),
    ("syntax/nodes.cpp", 455),
    ("syntax/parse.cpp", 115),
    ("syntax/print.cpp", 135),
    ("syntax/text.cpp", 25),
    ("syntax/token.cpp", 65),
    ("this.cpp", 160),
];

fn main() {
    let cpp = keep_path(Path::new(var("CARGO_MANIFEST_DIR")).join("cpp"));
    if let Err(message) = run_build(cpp, false) {
        print(true, cat(&["error: ", message, "\n"]).as_bytes());
        std::process::exit(1);
    }
}

// Nothing this script allocates is freed: it is a short process, and its
// locals are references, `Copy` values or `Keep` (`ManuallyDrop`) wrappers,
// none with drop glue. rustc then has no value to drop when a call unwinds,
// so it emits plain calls instead of an unwinding edge and a cleanup block
// per call, and no drop code for the std types used (`Command`'s drop alone
// is some 1,400 lines of IR); that is a quarter of what the script costs to
// compile. The few hundred small blocks it keeps are released at exit (and
// so are the two descriptors of each compiler's log that every `Command`
// keeps open).

/// `s`, kept until the script exits.
fn keep(s: String) -> Text {
    // Boxed as it is: `into_boxed_str` would shrink it first, a generic
    // reallocation path compiled here for nothing.
    let s: &'static String = Box::leak(Box::new(s));
    s
}

/// `p`, kept until the script exits.
fn keep_path(p: PathBuf) -> &'static Path {
    let p: &'static PathBuf = Box::leak(Box::new(p));
    p
}

/// A new empty list. It is a `Keep`: boxing it would make rustc compile
/// its drop for the case that the allocation unwinds.
fn list<T>() -> Keep<Vec<T>> {
    Keep::new(Vec::new())
}

/// The items of `v`, kept until the script exits.
fn leak<T>(v: Keep<Vec<T>>) -> &'static [T] {
    Vec::leak(Keep::into_inner(v))
}

fn var(name: &str) -> Text {
    match env::var(name) {
        Ok(value) => keep(value),
        Err(e) => {
            forget(e);
            ""
        }
    }
}

/// Writes `bytes` to stderr (`to_stderr`) or stdout, ignoring failures (the
/// script has no other channel to report them on).
fn print(to_stderr: bool, bytes: &[u8]) {
    let result = if to_stderr {
        std::io::stderr().write_all(bytes)
    } else {
        std::io::stdout().write_all(bytes)
    };
    if let Err(e) = result {
        forget(e);
    }
}

/// `text` read as a decimal count (digits after an optional `+`, as
/// `usize::from_str` takes them), or 0 when it is not one or overflows.
fn number(text: &str) -> usize {
    let digits = match text.as_bytes() {
        [b'+', rest @ ..] => rest,
        all => all,
    };
    if digits.is_empty() {
        return 0;
    }
    let mut n: usize = 0;
    let mut i = 0;
    while i < digits.len() {
        let d = digits[i];
        if !d.is_ascii_digit() {
            return 0;
        }
        n = match n.checked_mul(10) {
            Some(n) => match n.checked_add(usize::from(d - b'0')) {
                Some(n) => n,
                None => return 0,
            },
            None => return 0,
        };
        i += 1;
    }
    n
}

/// `parts` joined into one string.
fn cat(parts: &[&str]) -> Text {
    let mut s = Keep::new(String::new());
    let mut i = 0;
    while i < parts.len() {
        s.push_str(parts[i]);
        i += 1;
    }
    keep(Keep::into_inner(s))
}

/// `path` as text (paths here come from cargo's variables, which are text).
fn show(path: &Path) -> Text {
    keep(path.to_string_lossy().into_owned())
}

/// The text of the file at `path`, if it can be read. (The file helpers take
/// `&Path` only, so that each generic `std::fs` function is instantiated
/// once.)
fn read(path: &Path) -> Option<Text> {
    match fs::read_to_string(path) {
        Ok(text) => Some(keep(text)),
        Err(e) => {
            forget(e);
            None
        }
    }
}

/// Writes `text` to the file at `path`; the error is the message to report.
fn write(path: &Path, text: &str) -> Result<(), Text> {
    match fs::write(path, text.as_bytes()) {
        Ok(()) => Ok(()),
        Err(e) => Err(io_error("cannot write", path, e)),
    }
}

/// Removes the file at `path` if there is one.
fn remove(path: &Path) {
    if let Err(e) = fs::remove_file(path) {
        forget(e);
    }
}

/// The text of an I/O error.
fn describe(e: Error) -> Text {
    let e = Keep::new(e);
    keep(e.to_string())
}

/// "WHAT PATH: ERROR", the message of a failed file operation.
fn io_error(what: &str, path: &Path, e: Error) -> Text {
    // The error first: nothing is left to drop if `show` unwinds.
    let e = describe(e);
    cat(&[what, " ", show(path), ": ", e])
}

/// Appends a `cargo:` line to the directives `build` prints.
fn directive(out: &mut String, key: &str, value: &str) {
    out.push_str("cargo:");
    out.push_str(key);
    out.push_str(value);
    out.push('\n');
}

/// Compiles the core under `cpp` and links it into the crate being built;
/// with `tools`, the command line tool's code in `cpp/tools/` too (but not
/// its `main`), which is how the `brelk-expand` crate's build script reuses
/// this one. The directives for cargo are printed at the end, in one write,
/// whether the build succeeded or not.
pub fn build(cpp: &Path, tools: bool) -> Result<(), String> {
    match run_build(keep_path(cpp.to_path_buf()), tools) {
        Ok(()) => Ok(()),
        Err(message) => Err(String::from(message)),
    }
}

fn run_build(cpp: &'static Path, tools: bool) -> Result<(), Text> {
    let out: &mut String = Box::leak(Box::new(String::new()));
    let result = run(cpp, tools, out);
    print(false, out.as_bytes());
    result
}

fn run(cpp: &'static Path, tools: bool, cargo: &mut String) -> Result<(), Text> {
    let target = var("TARGET");
    let msvc = find(target, "msvc").is_some();
    cargo.push_str(concat!(
        "cargo:rerun-if-changed=build.rs\n",
        "cargo:rerun-if-env-changed=CXX\n",
        "cargo:rerun-if-env-changed=CXXFLAGS\n",
        "cargo:rerun-if-env-changed=AR\n",
        "cargo:rerun-if-env-changed=BRELK_CXX_OPT\n",
        "cargo:rerun-if-env-changed=BRELK_CXX_DEBUG\n",
        "cargo:rerun-if-env-changed=BRELK_UNITY\n",
    ));
    let mut sources = list();
    collect(cpp, true, tools, &mut sources, cargo)?;

    let out = keep_path(Path::new(var("OUT_DIR")).join("cpp"));
    if let Err(e) = fs::create_dir_all(out) {
        return Err(io_error("cannot create", out, e));
    }
    let mut jobs = number(var("NUM_JOBS"));
    if jobs == 0 {
        jobs = match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(e) => {
                forget(e);
                1
            }
        };
    }
    let cxx = find_compiler(msvc)?;
    let cfg = Config {
        msvc,
        cxx,
        flags: flags(msvc, cpp),
        out,
        jobs,
    };

    let mut todo: Keep<Vec<Job>> = list();
    if var("BRELK_UNITY") == "0" {
        // No sizes are measured here, so this orders by path.
        sort(&mut sources);
        let mut i = 0;
        while i < sources.len() {
            todo.push(single(cpp, sources[i].path));
            i += 1;
        }
    } else {
        let groups = unity_groups(cpp, &mut sources, jobs);
        let mut k = 0;
        while k < groups.len() {
            let group = groups[k];
            let stem = cat(&["unity-", keep(k.to_string())]);
            let mut text = Keep::new(String::from(
                "// Generated by build.rs: one compiler run for several sources.\n",
            ));
            let mut i = 0;
            while i < group.len() {
                text.push_str("#include \"");
                for c in show(group[i]).chars() {
                    text.push(if c == '\\' { '/' } else { c });
                }
                text.push_str("\"\n");
                i += 1;
            }
            let text = keep(Keep::into_inner(text));
            k += 1;
            // A unit that failed before with the same members goes straight
            // to its files (the marker holds the failed unit's text).
            if same_text(file(&cfg, stem, "split"), text) {
                let mut i = 0;
                while i < group.len() {
                    todo.push(single(cpp, group[i]));
                    i += 1;
                }
                continue;
            }
            // Rewritten only when the member list changes, so that its mtime
            // does not force a rebuild.
            let src = file(&cfg, stem, "cpp");
            if !same_text(src, text) {
                write(src, text)?;
            }
            todo.push(Job {
                src,
                stem,
                members: group,
            });
        }
    }

    let mut objects = list();
    while !todo.is_empty() {
        let failed = compile_all(&cfg, &todo, &mut objects)?;
        let mut retry = list();
        let mut i = 0;
        while i < failed.len() {
            let job = &todo[failed[i]];
            let src = show(job.src);
            directive(
                cargo,
                "warning=brelk_derive: ",
                cat(&[src, " does not compile as one unit (clashing file-local names?); compiling its files one by one"]),
            );
            if let Some(text) = read(job.src) {
                let _ = write(file(&cfg, job.stem, "split"), text);
            }
            let mut m = 0;
            while m < job.members.len() {
                retry.push(single(cpp, job.members[m]));
                m += 1;
            }
            i += 1;
        }
        todo = retry;
    }

    directive(cargo, "rustc-link-search=native=", show(cfg.out));
    // The proc-macro is linked right after this script, in one step, so on
    // Linux its objects go to the linker as they are (`-l:NAME.o`): `ar`
    // spends 40-55 ms indexing the two units' symbols, on the critical path
    // of a cold build. An rlib (`brelk-expand`'s library) bundles its native
    // libraries and needs the archive, as do the other platforms' linkers;
    // an `AR` that is set is used as asked.
    if !tools && !msvc && find(target, "linux").is_some() && var("AR").is_empty() {
        let mut i = 0;
        while i < objects.len() {
            if let Some(name) = objects[i].file_name() {
                directive(
                    cargo,
                    "rustc-link-lib=static:+verbatim=",
                    keep(name.to_string_lossy().into_owned()),
                );
            }
            i += 1;
        }
    } else {
        archive(&cfg, &objects)?;
        directive(cargo, "rustc-link-lib=static=", LIB);
    }
    // cl.exe's objects name their runtime themselves (/MD); Apple and the
    // BSDs ship libc++, the rest libstdc++ (clang on Linux included).
    if !msvc {
        let libcxx = find(target, "apple").is_some()
            || find(target, "freebsd").is_some()
            || find(target, "openbsd").is_some();
        directive(
            cargo,
            "rustc-link-lib=dylib=",
            if libcxx { "c++" } else { "stdc++" },
        );
    }
    Ok(())
}

/// Every `.cpp` of the core, skipping the CLI (unless `tools`; its `main`
/// always), fuzz targets and unit tests. Headers are listed for
/// `rerun-if-changed` only.
fn collect(
    dir: &'static Path,
    top: bool,
    tools: bool,
    out: &mut Vec<Source>,
    cargo: &mut String,
) -> Result<(), Text> {
    directive(cargo, "rerun-if-changed=", show(dir));
    let mut entries = match fs::read_dir(dir) {
        Ok(entries) => Keep::new(entries),
        Err(e) => return Err(io_error("cannot read", dir, e)),
    };
    loop {
        let entry = match entries.next() {
            Some(Ok(entry)) => Keep::new(entry),
            Some(Err(e)) => {
                forget(e);
                continue;
            }
            None => break,
        };
        let path = keep_path(entry.path());
        let name = match path.file_name() {
            Some(name) => keep(name.to_string_lossy().into_owned()),
            None => continue,
        };
        if path.is_dir() {
            if !(top && (name == "tools" && !tools || name == "fuzz")) {
                collect(path, false, tools, out, cargo)?
            }
        } else if name.ends_with(".h")
            || name.ends_with(".cpp") && !name.ends_with("_test.cpp") && name != "brelk_expand.cpp"
        {
            directive(cargo, "rerun-if-changed=", show(path));
            if name.ends_with(".cpp") {
                out.push(Source {
                    headers: 0,
                    bytes: 0,
                    cost: 0,
                    path,
                });
            }
        }
    }
    Ok(())
}

/// The compiler named by `CXX`, or the first of the usual names installed.
fn find_compiler(msvc: bool) -> Result<Text, Text> {
    let cxx = var("CXX");
    if !cxx.is_empty() {
        if probe(cxx) {
            return Ok(cxx);
        }
        return Err(cat(&[
            "the C++ compiler `",
            cxx,
            "` named by CXX could not be run; install it or point CXX at a C++17 compiler",
        ]));
    }
    let names: &[Text] = if msvc {
        &["cl.exe", "clang-cl.exe"]
    } else {
        &["clang++", "c++", "g++"]
    };
    let mut tried = Keep::new(String::new());
    let mut i = 0;
    while i < names.len() {
        if probe(names[i]) {
            return Ok(names[i]);
        }
        if !tried.is_empty() {
            tried.push_str("`, `");
        }
        tried.push_str(names[i]);
        i += 1;
    }
    Err(cat(&[
        "no C++ compiler found: tried `",
        keep(Keep::into_inner(tried)),
        "` (set CXX to a C++17 compiler)",
    ]))
}

/// Whether `cxx` names a program that can be started: a path to an
/// executable file, or a name found in one of the `PATH` folders. Looking is
/// much cheaper than starting the compiler: `clang++ --version` alone takes
/// some 40 ms, on the critical path of every cold build.
fn probe(cxx: &str) -> bool {
    if find(cxx, "/").is_some() || find(cxx, "\\").is_some() {
        return runnable(Path::new(cxx));
    }
    let path = match env::var_os("PATH") {
        Some(path) => Keep::new(path),
        None => return false,
    };
    for dir in env::split_paths(&*path) {
        let candidate = keep_path(Keep::new(dir).join(cxx));
        if runnable(candidate)
            || cfg!(windows) && runnable(keep_path(candidate.with_extension("exe")))
        {
            return true;
        }
    }
    false
}

#[cfg(unix)]
fn runnable(path: &Path) -> bool {
    use std::os::unix::fs::PermissionsExt;
    match fs::metadata(path) {
        Ok(m) => m.is_file() && m.permissions().mode() & 0o111 != 0,
        Err(e) => {
            forget(e);
            false
        }
    }
}

#[cfg(not(unix))]
fn runnable(path: &Path) -> bool {
    path.is_file()
}

fn flags(msvc: bool, cpp: &Path) -> &'static [Text] {
    let opt = var("BRELK_CXX_OPT");
    let debug = var("BRELK_CXX_DEBUG") == "1";
    let common: &[Text] = if msvc {
        &["/nologo", "/std:c++17", "/EHsc", "/MD", "/utf-8"]
    } else {
        &["-std=c++17", "-fPIC", "-fvisibility=hidden", "-pipe"]
    };
    let mut f = list();
    let mut i = 0;
    while i < common.len() {
        f.push(common[i]);
        i += 1;
    }
    if msvc {
        f.push(match opt {
            "" | "0" => "/Od",
            "s" | "z" | "1" => "/O1",
            _ => "/O2",
        });
        if debug {
            f.push("/Z7");
        }
    } else {
        f.push(match opt {
            "" | "0" => "-O0",
            "z" => "-Os",
            o => cat(&["-O", o]),
        });
        f.push(if debug { "-g" } else { "-g0" });
    }
    f.push(cat(&[if msvc { "/I" } else { "-I" }, show(cpp)]));
    words(var("CXXFLAGS"), &mut f);
    leak(f)
}

/// Appends the words of `text` (split on any whitespace) to `out`. A NUL in
/// a word stands for a space inside it, which is how `up_to_date` protects
/// escaped spaces; environment values cannot hold one.
fn words(text: &str, out: &mut Vec<Text>) {
    let mut word = Keep::new(String::new());
    for c in text.chars() {
        if c.is_whitespace() {
            if !word.is_empty() {
                out.push(keep(std::mem::take(&mut *word)));
            }
        } else {
            word.push(if c == '\0' { ' ' } else { c });
        }
    }
    if !word.is_empty() {
        out.push(keep(Keep::into_inner(word)));
    }
}

/// Where `part` first occurs in `text`.
fn find(text: &str, part: &str) -> Option<usize> {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut i = 0;
    while i + part.len() <= text.len() {
        if &text[i..i + part.len()] == part {
            return Some(i);
        }
        i += 1;
    }
    None
}

/// `text` with every occurrence of the two ASCII bytes `a` `b` replaced by
/// `to`.
fn replace_pair(text: &str, a: u8, b: u8, to: char) -> Text {
    let bytes = text.as_bytes();
    let mut out = Keep::new(String::with_capacity(text.len()));
    let (mut start, mut i) = (0, 0);
    while i + 1 < bytes.len() {
        if bytes[i] == a && bytes[i + 1] == b {
            out.push_str(&text[start..i]);
            out.push(to);
            i += 2;
            start = i;
        } else {
            i += 1;
        }
    }
    out.push_str(&text[start..]);
    keep(Keep::into_inner(out))
}

fn single(cpp: &Path, src: &'static Path) -> Job {
    let rel = match src.strip_prefix(cpp) {
        Ok(rel) => rel,
        Err(_) => src,
    };
    let mut stem = Keep::new(String::new());
    for c in show(rel).chars() {
        stem.push(if c.is_ascii_alphanumeric() || c == '_' {
            c
        } else {
            '-'
        });
    }
    Job {
        src,
        stem: keep(Keep::into_inner(stem)),
        members: &[],
    }
}

/// Orders sources by estimated cost, then by path. An insertion sort: the
/// list is short, and one plain function is far cheaper to compile than the
/// standard sort's generic machinery.
fn sort(v: &mut [Source]) {
    let mut i = 1;
    while i < v.len() {
        let mut j = i;
        while j > 0 && before(&v[j], &v[j - 1]) {
            v.swap(j, j - 1);
            j -= 1;
        }
        i += 1;
    }
}

fn before(a: &Source, b: &Source) -> bool {
    if a.headers != b.headers {
        return a.headers < b.headers;
    }
    if a.bytes != b.bytes {
        return a.bytes < b.bytes;
    }
    a.path < b.path
}

/// Splits the sources into at most `n` units of similar estimated cost
/// (see `cost`). Sources are ordered by the bytes of the project headers
/// they include (directly or not) and cut into runs, so that sources built
/// on the same layer of headers share a unit: the syntax files, which see
/// only the syntax headers, do not pay for the front end's heavier ones. The
/// cuts are the ones that make the costliest unit as cheap as possible.
fn unity_groups(
    cpp: &'static Path,
    sources: &mut [Source],
    n: usize,
) -> &'static [&'static [&'static Path]] {
    let mut files = list();
    let mut k = 0;
    while k < sources.len() {
        let s = &mut sources[k];
        let at = scan(cpp, s.path, &mut files);
        s.headers = headers(&mut files, at, k + 1);
        s.bytes = files[at].size;
        s.cost = cost(cpp, s.path, s.bytes);
        k += 1;
    }
    sort(sources);
    // The smallest bound on a unit's cost that `n` units can keep: every
    // unit fits below the total, none below the costliest single source.
    let mut groups = list();
    if sources.is_empty() {
        return leak(groups);
    }
    let (mut low, mut all) = (0, 0);
    let mut i = 0;
    while i < sources.len() {
        let s = &sources[i];
        let alone = unit_cost(s.cost, s.headers);
        if alone > low {
            low = alone;
        }
        all += s.cost;
        i += 1;
    }
    let mut high = unit_cost(all, sources[sources.len() - 1].headers);
    while low < high {
        let mid = low + (high - low) / 2;
        if pack(sources, mid).len() <= n {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    let cuts = pack(sources, low);
    let mut start = 0;
    let mut c = 0;
    while c < cuts.len() {
        let mut group = list();
        while start < cuts[c] {
            group.push(sources[start].path);
            start += 1;
        }
        groups.push(leak(group));
        c += 1;
    }
    leak(groups)
}

/// Where the runs of `sources` (in order) end when each run is closed
/// before a source that would take it past `bound`.
fn pack(sources: &[Source], bound: u64) -> &'static [usize] {
    let mut cuts = list();
    let mut sum = 0;
    let mut i = 0;
    while i < sources.len() {
        let s = &sources[i];
        // Sorted by headers: the source being added has the largest set.
        if sum > 0 && unit_cost(sum + s.cost, s.headers) > bound {
            cuts.push(i);
            sum = 0;
        }
        sum += s.cost;
        i += 1;
    }
    cuts.push(sources.len());
    leak(cuts)
}
/// A unit's estimated cost: its sources' costs plus the project headers of
/// its largest header set (the others are mostly inside it), a header byte
/// at a tenth of an average source byte, which is what parsing it costs
/// (the header code a single source uses is in that source's weight). What
/// else a unit compiles, the standard headers and the header code several
/// of its sources share, came out about the same in every unit measured
/// (1.2-1.4 G instructions, `bench/weights.sh`), so it does not move the
/// cut. On the two units of a two-job build (clang -O0) this model picks
/// the best of the three neighbouring cuts measured: 4.75 G + 4.62 G
/// instructions, against 4.56 G + 4.80 G one source earlier and
/// 5.03 G + 4.26 G one later. Its costliest unit for four jobs measured
/// 2.95 G (3.00 G with the previous table and term), for three jobs the
/// same 3.76 G.
fn unit_cost(sources: u64, headers: u64) -> u64 {
    sources + headers / 10
}

/// A source's estimated cost in bytes of an average source: its size,
/// scaled for the sources whose cost per byte is far from the average
/// (the percentages in `WEIGHTS`); a source not listed counts its bytes.
fn cost(cpp: &Path, path: &Path, bytes: u64) -> u64 {
    let rel = match path.strip_prefix(cpp) {
        Ok(rel) => rel,
        Err(_) => path,
    };
    let rel = show(rel);
    let rel = rel.as_bytes();
    let mut i = 0;
    while i < WEIGHTS.len() {
        let (name, percent) = WEIGHTS[i];
        let name = name.as_bytes();
        if rel.len() == name.len() && same_path(rel, name) {
            return bytes * percent / 100;
        }
        i += 1;
    }
    bytes
}

/// Whether two relative paths are equal, taking `\` for `/`.
fn same_path(a: &[u8], b: &[u8]) -> bool {
    let mut i = 0;
    while i < a.len() {
        let (x, y) = (a[i], b[i]);
        if x != y && !(x == b'\\' && y == b'/' || x == b'/' && y == b'\\') {
            return false;
        }
        i += 1;
    }
    true
}

/// A project file met while following includes: its path, size, the
/// project headers it includes directly (indices into the same list), and
/// the last source whose headers counted it (see `headers`).
struct Scanned {
    path: &'static Path,
    size: u64,
    direct: Keep<Vec<usize>>,
    counted: usize,
}

/// The index of `file` in `files`, reading it (and, recursively, the
/// project headers it includes) the first time it is met. An include is
/// `#include "..."` resolved against `cpp/`, then against the file's own
/// folder; every file is read once.
fn scan(cpp: &'static Path, file: &'static Path, files: &mut Vec<Scanned>) -> usize {
    let mut i = 0;
    while i < files.len() {
        // As bytes: `Path`'s own comparison walks components, slow in an
        // unoptimised build script.
        if files[i].path.as_os_str() == file.as_os_str() {
            return i;
        }
        i += 1;
    }
    let at = files.len();
    let all = read(file).unwrap_or_default();
    files.push(Scanned {
        path: file,
        size: all.len() as u64,
        direct: list(),
        counted: 0,
    });
    let dir = match file.parent() {
        Some(dir) => dir,
        None => cpp,
    };
    let directive = b"#include \"";
    let text = all.as_bytes();
    let mut i = 0;
    while i < text.len() {
        while i < text.len() && (text[i] == b' ' || text[i] == b'\t') {
            i += 1;
        }
        if text[i..].starts_with(directive) {
            let start = i + directive.len();
            let mut end = start;
            while end < text.len() && text[end] != b'"' && text[end] != b'\n' {
                end += 1;
            }
            if end < text.len() && text[end] == b'"' {
                // Both ends are ASCII, so these are char boundaries.
                let name = &all[start..end];
                let mut path = keep_path(cpp.join(name));
                if !path.is_file() {
                    path = keep_path(dir.join(name));
                }
                if path.is_file() {
                    let header = scan(cpp, path, files);
                    files[at].direct.push(header);
                }
            }
        }
        while i < text.len() && text[i] != b'\n' {
            i += 1;
        }
        i += 1;
    }
    at
}

/// The bytes of the project headers `files[at]` includes, directly or not,
/// each counted once for the source numbered `source` (from 1).
fn headers(files: &mut [Scanned], at: usize, source: usize) -> u64 {
    let mut sum = 0;
    let mut i = 0;
    while i < files[at].direct.len() {
        let h = files[at].direct[i];
        if files[h].counted != source {
            files[h].counted = source;
            sum += files[h].size + headers(files, h, source);
        }
        i += 1;
    }
    sum
}

/// Compiles the jobs with up to `cfg.jobs` compilers at once, adds the
/// objects of those that compiled to `objects` (in the jobs' order) and
/// gives back the indices of the units that failed as a whole. A failed
/// single file is an error carrying the compiler's diagnostics.
fn compile_all(
    cfg: &Config,
    jobs: &[Job],
    objects: &mut Vec<&'static Path>,
) -> Result<&'static [usize], Text> {
    // Started in order and waited for in order: `head` is the oldest
    // compiler still running.
    let mut running: Keep<Vec<(usize, Child)>> = list();
    let mut head = 0;
    let mut ok = list();
    let mut failed = list();
    let mut errors = Keep::new(String::new());
    let mut next = 0;
    loop {
        if running.len() - head < cfg.jobs && next < jobs.len() {
            let job = &jobs[next];
            let obj = object(cfg, job);
            if up_to_date(cfg, job, obj) {
                ok.push(true);
            } else {
                let child = spawn(cfg, job, obj)?;
                running.push((next, child));
                ok.push(false);
            }
            next += 1;
            continue;
        }
        if head == running.len() {
            break;
        }
        let index = running[head].0;
        let done = match running[head].1.wait() {
            Ok(status) => status.success(),
            Err(e) => {
                forget(e);
                false
            }
        };
        head += 1;
        let job = &jobs[index];
        let log = read(file(cfg, job.stem, "log")).unwrap_or_default();
        if done {
            // Warnings go to cargo's output (shown with -vv or on failure).
            print(true, log.as_bytes());
            let _ = write(file(cfg, job.stem, "flags"), stamp(cfg, job));
            ok[index] = true;
            continue;
        }
        remove(object(cfg, job));
        if job.members.is_empty() {
            errors.push_str(cat(&[
                "`",
                cfg.cxx,
                "` failed to compile ",
                show(job.src),
                "\n",
                log,
            ]));
        } else {
            failed.push(index);
        }
    }
    if !errors.is_empty() {
        return Err(keep(Keep::into_inner(errors)));
    }
    let mut i = 0;
    while i < jobs.len() {
        if ok[i] {
            objects.push(object(cfg, &jobs[i]));
        }
        i += 1;
    }
    Ok(leak(failed))
}

/// `OUT_DIR/cpp/STEM.EXT`, the name of every file kept for a job.
fn file(cfg: &Config, stem: &str, ext: &str) -> &'static Path {
    keep_path(cfg.out.join(cat(&[stem, ".", ext])))
}

fn object(cfg: &Config, job: &Job) -> &'static Path {
    file(cfg, job.stem, if cfg.msvc { "obj" } else { "o" })
}

fn spawn(cfg: &Config, job: &Job, obj: &Path) -> Result<Child, Text> {
    let log_path = file(cfg, job.stem, "log");
    let log = match File::create(log_path) {
        Ok(log) => Keep::new(log),
        Err(e) => return Err(io_error("cannot write", log_path, e)),
    };
    let log2 = match log.try_clone() {
        Ok(log2) => Keep::new(log2),
        Err(e) => return Err(io_error("cannot write", log_path, e)),
    };
    // Every argument as `&str`: one instance of the generic `arg`.
    let mut cmd = Keep::new(Command::new(cfg.cxx));
    let mut i = 0;
    while i < cfg.flags.len() {
        cmd.arg(cfg.flags[i]);
        i += 1;
    }
    let src = show(job.src);
    if cfg.msvc {
        cmd.arg("/c");
        cmd.arg(src);
        cmd.arg(cat(&["/Fo", show(obj)]));
    } else {
        cmd.arg("-MMD");
        cmd.arg("-MF");
        cmd.arg(show(file(cfg, job.stem, "d")));
        cmd.arg("-c");
        cmd.arg(src);
        cmd.arg("-o");
        cmd.arg(show(obj));
    }
    cmd.stdin(Stdio::null());
    cmd.stdout(Keep::into_inner(log));
    cmd.stderr(Keep::into_inner(log2));
    match cmd.spawn() {
        Ok(child) => Ok(child),
        Err(e) => Err(cat(&[
            "cannot run the C++ compiler `",
            cfg.cxx,
            "`: ",
            describe(e),
        ])),
    }
}

/// What an object depends on besides its headers: compiler, flags, members,
/// one per line.
fn stamp(cfg: &Config, job: &Job) -> Text {
    let mut s = Keep::new(String::new());
    s.push_str(cfg.cxx);
    s.push('\n');
    let mut i = 0;
    while i < cfg.flags.len() {
        s.push_str(cfg.flags[i]);
        s.push('\n');
        i += 1;
    }
    let mut i = 0;
    while i < job.members.len() {
        s.push_str(show(job.members[i]));
        s.push('\n');
        i += 1;
    }
    keep(Keep::into_inner(s))
}

/// Whether the file at `path` holds exactly `text`.
fn same_text(path: &Path, text: &str) -> bool {
    match read(path) {
        Some(old) => old == text,
        None => false,
    }
}

/// When `path` was last modified, if it exists.
fn modified(path: &Path) -> Option<std::time::SystemTime> {
    match fs::metadata(path) {
        Ok(m) => match m.modified() {
            Ok(t) => Some(t),
            Err(e) => {
                forget(e);
                None
            }
        },
        Err(e) => {
            forget(e);
            None
        }
    }
}

/// Whether `path` exists and was not modified after `built`.
fn not_after(path: &Path, built: std::time::SystemTime) -> bool {
    match modified(path) {
        Some(t) => t <= built,
        None => false,
    }
}

/// An object is reused when its flags are unchanged and it is newer than its
/// source and every header listed in the compiler's dependency file (only
/// gcc and clang write one; without it the object is always rebuilt).
fn up_to_date(cfg: &Config, job: &Job, obj: &Path) -> bool {
    let Some(built) = modified(obj) else {
        return false;
    };
    if !same_text(file(cfg, job.stem, "flags"), stamp(cfg, job)) {
        return false;
    }
    let Some(deps) = read(file(cfg, job.stem, "d")) else {
        return false;
    };
    // "obj.o: src.cpp a.h b.h" with `\` line continuations and `\ ` for a
    // space inside a path.
    let Some(colon) = find(deps, ": ") else {
        return false;
    };
    if !not_after(job.src, built) {
        return false;
    }
    let list = replace_pair(&deps[colon + 2..], b'\\', b'\n', ' ');
    let list = replace_pair(list, b'\\', b' ', '\0');
    let mut paths = self::list();
    words(list, &mut paths);
    let mut i = 0;
    while i < paths.len() {
        if !not_after(Path::new(paths[i]), built) {
            return false;
        }
        i += 1;
    }
    true
}

fn archive(cfg: &Config, objects: &[&'static Path]) -> Result<(), Text> {
    let mut ar = var("AR");
    if ar.is_empty() {
        ar = if cfg.msvc { "lib.exe" } else { "ar" };
    }
    let mut cmd = Keep::new(Command::new(ar));
    let lib;
    if cfg.msvc {
        lib = file(cfg, LIB, "lib");
        cmd.arg("/NOLOGO");
        cmd.arg(cat(&["/OUT:", show(lib)]));
    } else {
        lib = keep_path(cfg.out.join(cat(&["lib", LIB, ".a"])));
        // `ar` appends to an existing archive: start from scratch so that
        // removed sources leave no stale members.
        remove(lib);
        cmd.arg("crs");
        cmd.arg(show(lib));
    }
    let mut i = 0;
    while i < objects.len() {
        cmd.arg(show(objects[i]));
        i += 1;
    }
    let out = match cmd.output() {
        Ok(out) => Keep::new(out),
        Err(e) => {
            return Err(cat(&[
                "cannot run the archiver `",
                ar,
                "`: ",
                describe(e),
                " (set AR to override)",
            ]))
        }
    };
    print(true, &out.stderr);
    if !out.status.success() {
        return Err(cat(&["`", ar, "` failed to create ", show(lib)]));
    }
    Ok(())
}
