//! `brelk_derive`'s build script, run on a small C++ tree of its own with
//! stand-in compilers: which sources it compiles and how they are grouped,
//! the flags and variables it honours, the directives it prints, its error
//! messages, the retry of a failing unit file by file, and the reuse of
//! objects whose sources did not change. (Unix only: the stand-ins are
//! shell scripts.)
#![cfg(unix)]

use std::collections::BTreeSet;
use std::fs;
use std::os::unix::fs::PermissionsExt;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::OnceLock;

use brelk_tests::workspace_root;

/// The work folder and the compiled build script, built once per run.
fn script() -> &'static (PathBuf, PathBuf) {
    static SCRIPT: OnceLock<(PathBuf, PathBuf)> = OnceLock::new();
    SCRIPT.get_or_init(|| {
        let root = workspace_root();
        let work = root.join("target").join("build-script-test");
        let _ = fs::remove_dir_all(&work);
        fs::create_dir_all(&work).unwrap();
        let bin = work.join("build-script");
        let out = Command::new("rustc")
            .args(["--edition=2021", "--crate-name", "build_script", "-o"])
            .arg(&bin)
            .arg(root.join("brelk_derive").join("build.rs"))
            .output()
            .expect("cannot run rustc");
        assert!(
            out.status.success(),
            "{}",
            String::from_utf8_lossy(&out.stderr)
        );
        // A compiler that writes the object and a dependency file naming
        // the unit's members, and logs the source it was given.
        let fake = work.join("fake-cxx");
        fs::write(
            &fake,
            "#!/bin/sh\n\
             while [ $# -gt 0 ]; do\n\
               case \"$1\" in -o) out=$2; shift;; -MF) dep=$2; shift;; -c) src=$2; shift;; esac\n\
               shift\n\
             done\n\
             echo \"$src\" >> \"$FAKE_LOG\"\n\
             : > \"$out\"\n\
             members=$(sed -n 's/^#include \"\\(.*\\)\"$/\\1/p' \"$src\")\n\
             echo \"$out: $src\" $members > \"$dep\"\n",
        )
        .unwrap();
        fs::set_permissions(&fake, fs::Permissions::from_mode(0o755)).unwrap();
        (work, bin)
    })
}

/// A fresh crate folder `name` holding a small core: two header layers,
/// four sources, and files the script must leave out.
fn tree(name: &str) -> PathBuf {
    let dir = script().0.join(name);
    let _ = fs::remove_dir_all(&dir);
    let files: &[(&str, &str)] = &[
        ("cpp/base.h", "int base();\n"),
        ("cpp/syntax/token.h", "#include \"base.h\"\n"),
        ("cpp/syntax/token.cpp", "#include \"syntax/token.h\"\n"),
        ("cpp/syntax/lexer.cpp", "  #include \"token.h\"\n"),
        (
            "cpp/lib.cpp",
            "#include \"base.h\"\n#include \"syntax/token.h\"\n",
        ),
        (
            "cpp/de/de.cpp",
            "#include \"base.h\"\n// #include \"none.h\"\n",
        ),
        ("cpp/lib_test.cpp", ""),
        ("cpp/tools/pretty.cpp", ""),
        ("cpp/tools/brelk_expand.cpp", ""),
        ("cpp/fuzz/fuzz_lexer.cpp", ""),
    ];
    for (path, text) in files {
        let path = dir.join(path);
        fs::create_dir_all(path.parent().unwrap()).unwrap();
        fs::write(path, text).unwrap();
    }
    dir
}

/// Variables set for one run of the script.
type Vars<'a> = &'a [(&'a str, &'a str)];

const SOURCES: &[&str] = &[
    "syntax/token.cpp",
    "syntax/lexer.cpp",
    "lib.cpp",
    "de/de.cpp",
];

struct Run {
    ok: bool,
    stdout: String,
    stderr: String,
    out: PathBuf,
}

/// Runs the build script for the crate at `dir` with `env` (and a PATH
/// holding the usual tools unless `env` sets one).
fn run(dir: &Path, env: &[(&str, &str)]) -> Run {
    let out = dir.join("out");
    let mut cmd = Command::new(&script().1);
    cmd.env_clear()
        .env("PATH", std::env::var_os("PATH").unwrap_or_default())
        .env("CARGO_MANIFEST_DIR", dir)
        .env("OUT_DIR", &out)
        .env("TARGET", "x86_64-unknown-linux-gnu")
        .env("NUM_JOBS", "2")
        .env("FAKE_LOG", dir.join("compiled.log"));
    for (k, v) in env {
        cmd.env(k, v);
    }
    let o = cmd.output().expect("cannot run the build script");
    Run {
        ok: o.status.success(),
        stdout: String::from_utf8_lossy(&o.stdout).into_owned(),
        stderr: String::from_utf8_lossy(&o.stderr).into_owned(),
        out: out.join("cpp"),
    }
}

/// The members of every unity unit written, by unit.
fn units(out: &Path) -> Vec<Vec<String>> {
    let mut units = Vec::new();
    for k in 0.. {
        let Ok(text) = fs::read_to_string(out.join(format!("unity-{k}.cpp"))) else {
            break;
        };
        units.push(
            text.lines()
                .filter_map(|l| l.strip_prefix("#include \"")?.strip_suffix('"'))
                .map(String::from)
                .collect(),
        );
    }
    units
}

fn relative(dir: &Path, members: &[String]) -> BTreeSet<String> {
    let cpp = format!("{}/", dir.join("cpp").display());
    members
        .iter()
        .map(|m| m.strip_prefix(&cpp).unwrap_or(m).to_string())
        .collect()
}

fn directives(run: &Run, key: &str) -> Vec<String> {
    run.stdout
        .lines()
        .filter_map(|l| l.strip_prefix(key))
        .map(String::from)
        .collect()
}

#[test]
fn units_hold_every_source_once_and_nothing_else() {
    for (jobs, max_units) in [("1", 1), ("2", 2), ("4", 4), ("+3", 3)] {
        let dir = tree(&format!("jobs-{jobs}"));
        let r = run(&dir, &[("CXX", "true"), ("NUM_JOBS", jobs)]);
        assert!(r.ok, "{}", r.stderr);
        let units = units(&r.out);
        assert!(
            !units.is_empty() && units.len() <= max_units,
            "{jobs}: {units:?}"
        );
        let all: Vec<String> = units.concat();
        let set = relative(&dir, &all);
        assert_eq!(all.len(), SOURCES.len(), "{jobs}: {all:?}");
        assert_eq!(set, SOURCES.iter().map(|s| s.to_string()).collect());
        // On Linux without AR the objects go to the linker as they are.
        let libs = directives(&r, "cargo:rustc-link-lib=");
        let mut want: Vec<String> = (0..units.len())
            .map(|k| format!("static:+verbatim=unity-{k}.o"))
            .collect();
        want.push("dylib=stdc++".into());
        assert_eq!(libs, want, "{jobs}");
    }
}

#[test]
fn directives_name_the_sources_headers_and_variables() {
    let dir = tree("directives");
    let r = run(&dir, &[("CXX", "true")]);
    assert!(r.ok, "{}", r.stderr);
    let watched: BTreeSet<String> = directives(&r, "cargo:rerun-if-changed=")
        .into_iter()
        .collect();
    let cpp = dir.join("cpp");
    for f in [
        "",
        "base.h",
        "syntax",
        "syntax/token.h",
        "lib.cpp",
        "de/de.cpp",
    ] {
        let p = if f.is_empty() {
            cpp.clone()
        } else {
            cpp.join(f)
        };
        assert!(
            watched.contains(&p.display().to_string()),
            "{f}: {watched:?}"
        );
    }
    assert!(watched.contains("build.rs"));
    for f in ["lib_test.cpp", "tools/pretty.cpp", "fuzz/fuzz_lexer.cpp"] {
        assert!(!watched.contains(&cpp.join(f).display().to_string()), "{f}");
    }
    let vars = directives(&r, "cargo:rerun-if-env-changed=");
    assert_eq!(
        vars,
        [
            "CXX",
            "CXXFLAGS",
            "AR",
            "BRELK_CXX_OPT",
            "BRELK_CXX_DEBUG",
            "BRELK_UNITY"
        ]
    );
    assert_eq!(
        directives(&r, "cargo:rustc-link-search=native="),
        [r.out.display().to_string()]
    );
}

#[test]
fn flags_follow_the_variables() {
    let cpp = |dir: &Path| format!("-I{}", dir.join("cpp").display());
    let cases: &[(Vars, &[&str])] = &[
        (
            &[],
            &[
                "-std=c++17",
                "-fPIC",
                "-fvisibility=hidden",
                "-pipe",
                "-O0",
                "-g0",
            ],
        ),
        (
            &[("BRELK_CXX_OPT", "2"), ("BRELK_CXX_DEBUG", "1")],
            &[
                "-std=c++17",
                "-fPIC",
                "-fvisibility=hidden",
                "-pipe",
                "-O2",
                "-g",
            ],
        ),
        (
            &[("BRELK_CXX_OPT", "z"), ("CXXFLAGS", "  -Wall\t-DX=1 \n")],
            &[
                "-std=c++17",
                "-fPIC",
                "-fvisibility=hidden",
                "-pipe",
                "-Os",
                "-g0",
                "",
                "-Wall",
                "-DX=1",
            ],
        ),
    ];
    for (i, (env, want)) in cases.iter().enumerate() {
        let dir = tree(&format!("flags-{i}"));
        let mut env = env.to_vec();
        env.push(("CXX", "true"));
        let r = run(&dir, &env);
        assert!(r.ok, "{}", r.stderr);
        // The stamp: compiler, flags, then the unit's members.
        let stamp = fs::read_to_string(r.out.join("unity-0.flags")).unwrap();
        let lines: Vec<&str> = stamp.lines().collect();
        let mut want: Vec<String> = want.iter().map(|s| s.to_string()).collect();
        match want.iter().position(|s| s.is_empty()) {
            Some(at) => want[at] = cpp(&dir),
            None => want.push(cpp(&dir)),
        }
        assert_eq!(lines[0], "true");
        assert_eq!(&lines[1..=want.len()], &want[..], "case {i}");
    }
}

#[test]
fn one_job_per_source_without_unity() {
    let dir = tree("no-unity");
    let r = run(&dir, &[("CXX", "true"), ("BRELK_UNITY", "0")]);
    assert!(r.ok, "{}", r.stderr);
    assert!(units(&r.out).is_empty());
    let libs = directives(&r, "cargo:rustc-link-lib=static:+verbatim=");
    let mut want: Vec<String> = SOURCES
        .iter()
        .map(|s| format!("{}.o", s.replace(['/', '.'], "-")))
        .collect();
    want.sort();
    assert_eq!(libs, want);
}

#[test]
fn archives_and_runtimes_by_target() {
    // (variables, static library directive, C++ runtime directive)
    let cases: &[(Vars, &str, Option<&str>)] = &[
        (&[("AR", "true")], "static=brelk_core", Some("dylib=stdc++")),
        (
            &[("AR", "true"), ("TARGET", "aarch64-apple-darwin")],
            "static=brelk_core",
            Some("dylib=c++"),
        ),
        (
            &[("AR", "true"), ("TARGET", "x86_64-unknown-freebsd")],
            "static=brelk_core",
            Some("dylib=c++"),
        ),
        (
            &[("AR", "true"), ("TARGET", "x86_64-pc-windows-msvc")],
            "static=brelk_core",
            None,
        ),
    ];
    for (i, (env, lib, runtime)) in cases.iter().enumerate() {
        let dir = tree(&format!("target-{i}"));
        let mut env = env.to_vec();
        env.push(("CXX", "true"));
        let r = run(&dir, &env);
        assert!(r.ok, "{}", r.stderr);
        let mut want = vec![lib.to_string()];
        want.extend(runtime.map(String::from));
        assert_eq!(directives(&r, "cargo:rustc-link-lib="), want, "case {i}");
    }
    let dir = tree("msvc-flags");
    let r = run(
        &dir,
        &[
            ("CXX", "true"),
            ("AR", "true"),
            ("TARGET", "x86_64-pc-windows-msvc"),
        ],
    );
    let stamp = fs::read_to_string(r.out.join("unity-0.flags")).unwrap();
    assert!(
        stamp.starts_with("true\n/nologo\n/std:c++17\n/EHsc\n/MD\n/utf-8\n/Od\n/I"),
        "{stamp}"
    );
}

#[test]
fn errors_name_the_compiler_and_still_print_the_directives() {
    let dir = tree("errors");
    let empty = dir.join("empty-path");
    fs::create_dir_all(&empty).unwrap();
    let empty = empty.display().to_string();
    let cases: &[(Vars, &str)] = &[
        (
            &[("CXX", "/nonexistent/c++")],
            "error: the C++ compiler `/nonexistent/c++` named by CXX could not be run; install it or point CXX at a C++17 compiler\n",
        ),
        (
            &[("PATH", &empty)],
            "error: no C++ compiler found: tried `clang++`, `c++`, `g++` (set CXX to a C++17 compiler)\n",
        ),
    ];
    for (env, message) in cases {
        let r = run(&dir, env);
        assert!(!r.ok);
        assert_eq!(r.stderr, *message);
        assert!(
            r.stdout.starts_with("cargo:rerun-if-changed=build.rs\n"),
            "{}",
            r.stdout
        );
    }
}

#[test]
fn a_failing_unit_is_retried_file_by_file_and_remembered() {
    let dir = tree("split");
    let first = run(&dir, &[("CXX", "false")]);
    assert!(!first.ok);
    let warnings = directives(&first, "cargo:warning=brelk_derive: ");
    assert_eq!(warnings.len(), 2, "{}", first.stdout);
    assert!(warnings[0].ends_with(
        "unity-0.cpp does not compile as one unit (clashing file-local names?); compiling its files one by one"
    ));
    // Every source fails alone, each reported against its own file.
    let failed: BTreeSet<String> = first
        .stderr
        .lines()
        .filter_map(|l| l.split("` failed to compile ").nth(1))
        .map(|p| {
            p.trim_start_matches(&format!("{}/", dir.join("cpp").display()))
                .to_string()
        })
        .collect();
    assert_eq!(failed, SOURCES.iter().map(|s| s.to_string()).collect());
    assert!(first
        .stderr
        .starts_with("error: `false` failed to compile "));
    // The next run goes straight to the files.
    let second = run(&dir, &[("CXX", "false")]);
    assert!(
        directives(&second, "cargo:warning=").is_empty(),
        "{}",
        second.stdout
    );
    assert_eq!(second.stderr, first.stderr);
}

#[test]
fn unchanged_objects_are_reused() {
    let dir = tree("reuse");
    let fake = script().0.join("fake-cxx").display().to_string();
    let log = dir.join("compiled.log");
    // The units compiled since the last call (the two compilers of a run
    // log in either order).
    let compiled = || -> Vec<String> {
        let text = fs::read_to_string(&log).unwrap_or_default();
        let _ = fs::remove_file(&log);
        let mut units: Vec<String> = text
            .lines()
            .map(|l| l.rsplit('/').next().unwrap().to_string())
            .collect();
        units.sort();
        units
    };
    let env = [("CXX", fake.as_str())];
    assert!(run(&dir, &env).ok);
    assert_eq!(compiled(), ["unity-0.cpp", "unity-1.cpp"]);
    assert!(run(&dir, &env).ok);
    assert!(compiled().is_empty());
    // A changed member rebuilds its unit only.
    let r = run(&dir, &env);
    let unit1 = relative(&dir, &units(&r.out)[1]);
    let member = dir.join("cpp").join(unit1.iter().next().unwrap());
    let text = fs::read(&member).unwrap();
    fs::write(&member, text).unwrap();
    assert!(run(&dir, &env).ok);
    assert_eq!(compiled(), ["unity-1.cpp"]);
    // Other flags rebuild everything.
    assert!(run(&dir, &[("CXX", fake.as_str()), ("BRELK_CXX_DEBUG", "1")]).ok);
    assert_eq!(compiled(), ["unity-0.cpp", "unity-1.cpp"]);
}
