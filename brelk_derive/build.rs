//! Compiles the C++ core under `cpp/` into a static library and links it,
//! together with the C++ runtime, into the proc-macro crate.
//!
//! No build-dependency crate is used: the compiler is driven directly. The
//! sources are grouped into as many unity units (one generated `.cpp` that
//! includes several sources) as the machine has cores, each compiled by its
//! own process at the same time; a unit that fails as a whole is retried
//! file by file. Objects are reused across runs when neither the sources,
//! the headers they included nor the flags changed.
//!
//! Variables honoured: `CXX` (default `c++`, then `g++`, `clang++`; `cl.exe`
//! for MSVC targets), `CXXFLAGS` (extra flags, split on whitespace), `AR`
//! (default `ar`; `lib.exe` for MSVC targets), `BRELK_UNITY=0` (one process
//! per source file).

use std::collections::VecDeque;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};
use std::sync::Mutex;
use std::thread;
use std::time::SystemTime;

const LIB_NAME: &str = "brelk_core";

#[derive(Clone, Copy, PartialEq, Eq)]
enum Toolchain {
    /// gcc or clang (Linux, macOS, MinGW, BSDs).
    Gnu,
    /// cl.exe and lib.exe.
    Msvc,
}

struct Config {
    toolchain: Toolchain,
    cxx: OsString,
    ar: OsString,
    flags: Vec<OsString>,
    out_dir: PathBuf,
}

fn main() {
    if let Err(message) = run() {
        eprintln!("error: {message}");
        std::process::exit(1);
    }
}

fn run() -> Result<(), String> {
    let manifest_dir = PathBuf::from(env_var("CARGO_MANIFEST_DIR")?);
    let out_dir = PathBuf::from(env_var("OUT_DIR")?);
    let target = env::var("TARGET").unwrap_or_default();
    let cpp_dir = manifest_dir.join("cpp");

    println!("cargo:rerun-if-changed=build.rs");
    for var in ["CXX", "CXXFLAGS", "AR", "OPT_LEVEL", "BRELK_UNITY"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let mut sources = Vec::new();
    collect_sources(&cpp_dir, &cpp_dir, &mut sources)?;
    sources.sort();

    let toolchain = if target.contains("msvc") {
        Toolchain::Msvc
    } else {
        Toolchain::Gnu
    };
    let cxx = find_compiler(toolchain)?;
    let ar = match env::var_os("AR") {
        Some(ar) if !ar.is_empty() => ar,
        _ if toolchain == Toolchain::Msvc => OsString::from("lib.exe"),
        _ => OsString::from("ar"),
    };
    let flags = compile_flags(toolchain, &cpp_dir);
    let config = Config {
        toolchain,
        cxx,
        ar,
        flags,
        out_dir: out_dir.join("cpp"),
    };
    fs::create_dir_all(&config.out_dir)
        .map_err(|e| format!("cannot create {}: {e}", config.out_dir.display()))?;

    let objects = compile_all(&config, &cpp_dir, &sources)?;
    let archive = archive(&config, &objects)?;

    println!(
        "cargo:rustc-link-search=native={}",
        archive.parent().unwrap_or(&out_dir).display()
    );
    println!("cargo:rustc-link-lib=static={LIB_NAME}");
    if let Some(runtime) = cxx_runtime(&target) {
        println!("cargo:rustc-link-lib=dylib={runtime}");
    }
    Ok(())
}

fn env_var(name: &str) -> Result<String, String> {
    env::var(name).map_err(|_| format!("cargo did not set {name}"))
}

/// Every `.cpp` of the core, skipping the CLI, fuzz targets and unit tests.
/// Headers are listed for `rerun-if-changed` only.
fn collect_sources(root: &Path, dir: &Path, out: &mut Vec<PathBuf>) -> Result<(), String> {
    println!("cargo:rerun-if-changed={}", dir.display());
    let entries = fs::read_dir(dir).map_err(|e| format!("cannot read {}: {e}", dir.display()))?;
    for entry in entries {
        let entry = entry.map_err(|e| format!("cannot read {}: {e}", dir.display()))?;
        let path = entry.path();
        let name = entry.file_name();
        let name = name.to_string_lossy();
        if path.is_dir() {
            if dir == root && (name == "tools" || name == "fuzz") {
                continue;
            }
            collect_sources(root, &path, out)?;
        } else if name.ends_with(".h") {
            println!("cargo:rerun-if-changed={}", path.display());
        } else if name.ends_with(".cpp") && !name.ends_with("_test.cpp") {
            println!("cargo:rerun-if-changed={}", path.display());
            out.push(path);
        }
    }
    Ok(())
}

/// The compiler from `CXX`, or the first of the usual names that runs.
fn find_compiler(toolchain: Toolchain) -> Result<OsString, String> {
    if let Some(cxx) = env::var_os("CXX").filter(|c| !c.is_empty()) {
        return match probe(&cxx, toolchain) {
            true => Ok(cxx),
            false => Err(format!(
                "the C++ compiler `{}` named by CXX could not be run; install it or point CXX at a C++17 compiler",
                cxx.to_string_lossy()
            )),
        };
    }
    let candidates: &[&str] = match toolchain {
        Toolchain::Msvc => &["cl.exe", "clang-cl.exe"],
        Toolchain::Gnu => &["c++", "g++", "clang++"],
    };
    for name in candidates {
        if probe(name.as_ref(), toolchain) {
            return Ok(OsString::from(name));
        }
    }
    Err(format!(
        "no C++ compiler found: tried {} (set CXX to a C++17 compiler)",
        candidates
            .iter()
            .map(|c| format!("`{c}`"))
            .collect::<Vec<_>>()
            .join(", ")
    ))
}

fn probe(cxx: &std::ffi::OsStr, toolchain: Toolchain) -> bool {
    let mut cmd = Command::new(cxx);
    // cl.exe prints its banner and exits non-zero without input files; being
    // able to start it is enough.
    if toolchain == Toolchain::Gnu {
        cmd.arg("--version");
    }
    match cmd.stdout(Stdio::null()).stderr(Stdio::null()).status() {
        Ok(status) => toolchain == Toolchain::Msvc || status.success(),
        Err(_) => false,
    }
}

fn compile_flags(toolchain: Toolchain, cpp_dir: &Path) -> Vec<OsString> {
    let opt = env::var("OPT_LEVEL").unwrap_or_else(|_| "0".into());
    let mut flags: Vec<OsString> = Vec::new();
    match toolchain {
        Toolchain::Gnu => {
            // Release builds stop at -O1: the core spends its time in
            // allocation and container code, where -O2 buys little at
            // nearly twice the compile time.
            let o = match opt.as_str() {
                "0" => "-O0",
                "s" | "z" => "-Os",
                _ => "-O1",
            };
            for f in ["-std=c++17", "-fPIC", o, "-fvisibility=hidden"] {
                flags.push(f.into());
            }
            let mut inc = OsString::from("-I");
            inc.push(cpp_dir);
            flags.push(inc);
        }
        Toolchain::Msvc => {
            let o = match opt.as_str() {
                "0" => "/Od",
                "s" | "z" => "/O1",
                _ => "/O2",
            };
            for f in ["/nologo", "/std:c++17", "/EHsc", "/MD", "/utf-8", o] {
                flags.push(f.into());
            }
            let mut inc = OsString::from("/I");
            inc.push(cpp_dir);
            flags.push(inc);
        }
    }
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(OsString::from));
    }
    flags
}

/// The C++ runtime library to link, by target.
fn cxx_runtime(target: &str) -> Option<&'static str> {
    if target.contains("msvc") {
        None // cl.exe's objects name their runtime themselves (/MD)
    } else if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
        Some("c++")
    } else {
        Some("stdc++")
    }
}

struct Job {
    source: PathBuf,
    object: PathBuf,
    depfile: PathBuf,
    stamp: PathBuf,
    stamp_text: String,
    /// For a unity job, the files it includes (compiled one by one should
    /// the combined unit fail, e.g. on clashing file-local names).
    members: Vec<PathBuf>,
}

/// Groups the sources into at most `parallel` units of similar size. One
/// compiler process per unit parses the standard headers and instantiates
/// the shared templates once instead of once per file, which is most of the
/// cost of a cold build. Files of one folder are spread over different
/// units where possible: they are the likeliest to repeat a file-local
/// helper's name, which a unit cannot hold twice.
fn unity_groups(sources: &[PathBuf], parallel: usize) -> Vec<Vec<PathBuf>> {
    let mut sized: Vec<(u64, &PathBuf)> = sources
        .iter()
        .map(|p| (fs::metadata(p).map(|m| m.len()).unwrap_or(0), p))
        .collect();
    sized.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let n = parallel.clamp(1, sources.len().max(1));
    let mut groups: Vec<(u64, Vec<PathBuf>)> = vec![(0, Vec::new()); n];
    for (size, path) in sized {
        let dir = path.parent();
        let has_dir = |g: &(u64, Vec<PathBuf>)| g.1.iter().any(|p| p.parent() == dir);
        let index = (0..n)
            .filter(|&i| !has_dir(&groups[i]))
            .min_by_key(|&i| groups[i].0)
            .or_else(|| (0..n).min_by_key(|&i| groups[i].0))
            .unwrap_or(0);
        groups[index].0 += size.max(1);
        groups[index].1.push(path.clone());
    }
    groups
        .into_iter()
        .filter(|g| !g.1.is_empty())
        .map(|mut g| {
            g.1.sort();
            g.1
        })
        .collect()
}

/// A unity job over `members`: writes the unit's source (only when its
/// member list changes, so its mtime does not force a rebuild).
fn unity_job(config: &Config, stem: &str, members: Vec<PathBuf>) -> Result<Job, String> {
    let source = config.out_dir.join(format!("{stem}.cpp"));
    let mut text =
        String::from("// Generated by build.rs: one compiler run for several sources.\n");
    for m in &members {
        text.push_str(&format!("#include {:?}\n", m.to_string_lossy()));
    }
    if fs::read_to_string(&source).ok().as_deref() != Some(text.as_str()) {
        fs::write(&source, text).map_err(|e| format!("cannot write {}: {e}", source.display()))?;
    }
    Ok(make_job(config, stem, source, members))
}

fn make_job(config: &Config, stem: &str, source: PathBuf, members: Vec<PathBuf>) -> Job {
    let obj_ext = if config.toolchain == Toolchain::Msvc {
        "obj"
    } else {
        "o"
    };
    let mut stamp_text = stamp_text(config, &source);
    for m in &members {
        stamp_text.push_str(&format!("{}\n", m.display()));
    }
    Job {
        object: config.out_dir.join(format!("{stem}.{obj_ext}")),
        depfile: config.out_dir.join(format!("{stem}.d")),
        stamp: config.out_dir.join(format!("{stem}.flags")),
        stamp_text,
        source,
        members,
    }
}

fn file_stem_of(cpp_dir: &Path, source: &Path) -> String {
    let rel = source.strip_prefix(cpp_dir).unwrap_or(source);
    rel.to_string_lossy()
        .chars()
        .map(|c| {
            if c.is_ascii_alphanumeric() || c == '_' {
                c
            } else {
                '-'
            }
        })
        .collect()
}

fn compile_all(
    config: &Config,
    cpp_dir: &Path,
    sources: &[PathBuf],
) -> Result<Vec<PathBuf>, String> {
    let parallel = thread::available_parallelism()
        .map(|n| n.get())
        .unwrap_or(1);
    let unity = env::var("BRELK_UNITY").map(|v| v != "0").unwrap_or(true);
    let mut all = Vec::new();
    if unity {
        for (k, group) in unity_groups(sources, parallel).into_iter().enumerate() {
            all.push(unity_job(config, &format!("unity-{k}"), group)?);
        }
    } else {
        for source in sources {
            all.push(make_job(
                config,
                &file_stem_of(cpp_dir, source),
                source.clone(),
                Vec::new(),
            ));
        }
    }

    let mut objects = Vec::new();
    let mut jobs = VecDeque::new();
    for job in all {
        objects.push(job.object.clone());
        if !up_to_date(&job) {
            jobs.push_back(job);
        }
    }
    // A unit that fails as a whole (two of its files define the same
    // file-local name, say) is retried without the files the compiler
    // complained about, which are compiled on their own; when no member is
    // named, the unit is split in halves. A single file that fails is a
    // real error and reports its diagnostics.
    while !jobs.is_empty() {
        let failed = run_jobs(config, jobs, parallel)?;
        jobs = VecDeque::new();
        for (unit, diagnostics) in failed {
            println!(
                "cargo:warning=brelk_derive: {} does not compile as one unit (clashing file-local names?); splitting it",
                unit.source.display()
            );
            objects.retain(|o| o != &unit.object);
            let _ = fs::remove_file(&unit.object);
            let stem = unit
                .object
                .file_stem()
                .map(|s| s.to_string_lossy().into_owned())
                .unwrap_or_default();
            let (blamed, rest): (Vec<PathBuf>, Vec<PathBuf>) = unit
                .members
                .into_iter()
                .partition(|m| blames(&diagnostics, m));
            let parts = if blamed.is_empty() {
                let mut first = rest;
                let second = first.split_off(first.len() / 2);
                vec![first, second]
            } else {
                let mut parts: Vec<Vec<PathBuf>> = blamed.into_iter().map(|m| vec![m]).collect();
                parts.push(rest);
                parts
            };
            for (i, part) in parts.into_iter().enumerate() {
                let job = match part.len() {
                    0 => continue,
                    1 => make_job(
                        config,
                        &file_stem_of(cpp_dir, &part[0]),
                        part[0].clone(),
                        Vec::new(),
                    ),
                    _ => unity_job(config, &format!("{stem}-{i}"), part)?,
                };
                objects.push(job.object.clone());
                jobs.push_back(job);
            }
        }
    }
    Ok(objects)
}

/// Whether the compiler's diagnostics report an error in `member`
/// (`path:line:col: error:` for gcc and clang, `path(line): error` for cl).
fn blames(diagnostics: &str, member: &Path) -> bool {
    let path = member.to_string_lossy();
    diagnostics.lines().any(|l| {
        l.strip_prefix(path.as_ref()).is_some_and(|rest| {
            (rest.starts_with(':') || rest.starts_with('(')) && rest.contains(" error")
        })
    })
}

/// Compiles `jobs` with up to `parallel` compiler processes and returns
/// the unity jobs that failed; a failed single-file job is an error.
fn run_jobs(
    config: &Config,
    jobs: VecDeque<Job>,
    parallel: usize,
) -> Result<Vec<(Job, String)>, String> {
    let parallel = parallel.clamp(1, jobs.len().max(1));
    let queue = Mutex::new(jobs);
    let failed_units = Mutex::new(Vec::<(Job, String)>::new());
    let failures = Mutex::new(Vec::<String>::new());
    thread::scope(|scope| {
        for _ in 0..parallel {
            scope.spawn(|| loop {
                let job = match queue.lock() {
                    Ok(mut q) => q.pop_front(),
                    Err(_) => None,
                };
                let Some(job) = job else { break };
                let unit = !job.members.is_empty();
                if let Err(e) = compile_one(config, &job, unit) {
                    if unit {
                        if let Ok(mut f) = failed_units.lock() {
                            f.push((job, e));
                        }
                    } else if let Ok(mut f) = failures.lock() {
                        f.push(e);
                    }
                }
            });
        }
    });
    let failures = failures.into_inner().unwrap_or_default();
    if failures.is_empty() {
        Ok(failed_units.into_inner().unwrap_or_default())
    } else {
        Err(failures.join("\n"))
    }
}

/// What an object depends on besides its headers: compiler and flags.
fn stamp_text(config: &Config, source: &Path) -> String {
    let mut s = format!("{}\n{}\n", config.cxx.to_string_lossy(), source.display());
    for f in &config.flags {
        s.push_str(&f.to_string_lossy());
        s.push('\n');
    }
    s
}

fn mtime(path: &Path) -> Option<SystemTime> {
    fs::metadata(path).and_then(|m| m.modified()).ok()
}

/// An object is reused when its flags are unchanged and it is newer than its
/// source and every header listed in the compiler's dependency file.
fn up_to_date(job: &Job) -> bool {
    let Some(obj_time) = mtime(&job.object) else {
        return false;
    };
    if fs::read_to_string(&job.stamp).ok().as_deref() != Some(job.stamp_text.as_str()) {
        return false;
    }
    let Ok(deps) = fs::read_to_string(&job.depfile) else {
        return false;
    };
    let deps = deps.replace("\\\n", " ");
    // "obj.o: src.cpp a.h b.h": everything after the first ": " is a path.
    let Some((_, list)) = deps.split_once(": ") else {
        return false;
    };
    let mut paths = vec![job.source.clone()];
    let mut current = String::new();
    let mut chars = list.chars().peekable();
    while let Some(c) = chars.next() {
        match c {
            '\\' if chars.peek() == Some(&' ') => {
                current.push(' ');
                chars.next();
            }
            c if c.is_whitespace() => {
                if !current.is_empty() {
                    paths.push(PathBuf::from(std::mem::take(&mut current)));
                }
            }
            c => current.push(c),
        }
    }
    if !current.is_empty() {
        paths.push(PathBuf::from(current));
    }
    paths
        .iter()
        .all(|p| matches!(mtime(p), Some(t) if t <= obj_time))
}

fn compile_one(config: &Config, job: &Job, quiet: bool) -> Result<(), String> {
    let mut cmd = Command::new(&config.cxx);
    cmd.args(&config.flags);
    match config.toolchain {
        Toolchain::Gnu => {
            cmd.arg("-MMD").arg("-MF").arg(&job.depfile);
            cmd.arg("-c").arg(&job.source).arg("-o").arg(&job.object);
        }
        Toolchain::Msvc => {
            let mut fo = OsString::from("/Fo");
            fo.push(&job.object);
            cmd.arg("/c").arg(&job.source).arg(fo);
        }
    }
    let output = spawn(cmd).and_then(Child::wait_with_output).map_err(|e| {
        format!(
            "cannot run the C++ compiler `{}`: {e}",
            config.cxx.to_string_lossy()
        )
    })?;
    // A unity unit's diagnostics are repeated by the retry of its parts.
    if !quiet || output.status.success() {
        report(&output);
    }
    if !output.status.success() {
        let mut message = format!(
            "`{}` failed to compile {} ({})",
            config.cxx.to_string_lossy(),
            job.source.display(),
            output.status
        );
        if quiet {
            // The caller reads the diagnostics to see which members failed.
            message.push('\n');
            message.push_str(&String::from_utf8_lossy(&output.stderr));
            message.push_str(&String::from_utf8_lossy(&output.stdout));
        }
        return Err(message);
    }
    // Only gcc and clang write dependency files; without one the object is
    // rebuilt next time, which is always correct.
    let _ = fs::write(&job.stamp, &job.stamp_text);
    Ok(())
}

fn spawn(mut cmd: Command) -> io::Result<Child> {
    cmd.stdout(Stdio::piped()).stderr(Stdio::piped()).spawn()
}

/// Forwards the compiler's diagnostics to cargo's output (shown on failure).
fn report(output: &Output) {
    let mut err = io::stderr().lock();
    let _ = err.write_all(&output.stdout);
    let _ = err.write_all(&output.stderr);
}

fn archive(config: &Config, objects: &[PathBuf]) -> Result<PathBuf, String> {
    let (name, mut cmd) = match config.toolchain {
        Toolchain::Gnu => {
            let lib = config.out_dir.join(format!("lib{LIB_NAME}.a"));
            // `ar` appends to an existing archive: start from scratch so that
            // removed sources leave no stale members.
            let _ = fs::remove_file(&lib);
            let mut cmd = Command::new(&config.ar);
            cmd.arg("crs").arg(&lib);
            (lib, cmd)
        }
        Toolchain::Msvc => {
            let lib = config.out_dir.join(format!("{LIB_NAME}.lib"));
            let mut cmd = Command::new(&config.ar);
            let mut out = OsString::from("/OUT:");
            out.push(&lib);
            cmd.arg("/NOLOGO").arg(out);
            (lib, cmd)
        }
    };
    cmd.args(objects);
    let output = spawn(cmd).and_then(Child::wait_with_output).map_err(|e| {
        format!(
            "cannot run the archiver `{}`: {e} (set AR to override)",
            config.ar.to_string_lossy()
        )
    })?;
    report(&output);
    if !output.status.success() {
        return Err(format!(
            "`{}` failed to create {}",
            config.ar.to_string_lossy(),
            name.display()
        ));
    }
    Ok(name)
}
