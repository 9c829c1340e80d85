//! The TOML part of the demo: a service configuration read from TOML into
//! derived types, written back, and what bad documents report.

use std::collections::BTreeMap;

use brelk::{Deserialize, Serialize};
use brelk_toml::Datetime;

/// A service's configuration file: keys in kebab-case, an optional start
/// time, an enum level, a nested table and an array of tables.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
#[brelk(rename_all = "kebab-case")]
pub struct ServiceConfig {
    pub name: String,
    pub listen_port: u16,
    pub started: Option<Datetime>,
    pub log_level: LogLevel,
    pub database: Database,
    #[brelk(default)]
    pub features: BTreeMap<String, bool>,
    #[brelk(default)]
    pub replicas: Vec<Replica>,
}

/// How much the service logs.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
#[brelk(rename_all = "lowercase")]
pub enum LogLevel {
    Debug,
    Info,
    Warn,
}

/// The `[database]` table.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
#[brelk(rename_all = "kebab-case")]
pub struct Database {
    pub url: String,
    pub pool_size: u32,
    pub timeout_secs: f64,
}

/// One `[[replicas]]` table.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
pub struct Replica {
    pub host: String,
    pub weight: f64,
}

const CONFIG: &str = r#"# inventory service
name = "inventory"
listen-port = 8080
started = 2024-03-01T09:30:00Z
log-level = "info"
features.audit = true
features."bulk import" = false

[database]
url = 'postgres://db.internal/inventory'
pool-size = 16
timeout-secs = 2.5

[[replicas]]
host = "10.0.0.2"
weight = 0.75

[[replicas]]
host = "10.0.0.3"
weight = 0.25
"#;

/// The TOML part of the demo's output.
pub fn render() -> Result<String, brelk_toml::Error> {
    let mut out = String::new();
    let config: ServiceConfig = brelk_toml::from_str(CONFIG)?;
    out.push_str(&format!(
        "toml: read {} (port {}, {} replicas, started {})\n",
        config.name,
        config.listen_port,
        config.replicas.len(),
        config.started.map_or("never".to_owned(), |d| d.to_string()),
    ));
    let written = brelk_toml::to_string_pretty(&config)?;
    out.push_str("toml: written back:\n");
    out.push_str(&written);
    let back: ServiceConfig = brelk_toml::from_str(&written)?;
    out.push_str(&format!(
        "toml: read back: {}\n",
        if back == config { "equal" } else { "DIFFERENT" }
    ));
    // A key given twice, a value of the wrong type, an unknown level.
    for text in [
        "name = 'a'\nname = 'b'\n",
        "name = 'a'\nlisten-port = 70000\n",
        "name = 'a'\nlisten-port = 1\nlog-level = 'loud'\n",
    ] {
        match brelk_toml::from_str::<ServiceConfig>(text) {
            Ok(config) => out.push_str(&format!("{:?} -> {:?}\n", text, config)),
            Err(err) => out.push_str(&format!("{:?} -> error: {}\n", text, err)),
        }
    }
    Ok(out)
}

/// Prints the TOML part of the demo.
pub fn run() {
    match render() {
        Ok(text) => print!("{}", text),
        Err(err) => {
            eprintln!("toml demo failed: {}", err);
            std::process::exit(1);
        }
    }
}

#[cfg(test)]
mod tests {
    #[test]
    fn toml_demo_output() {
        let expected = r#"toml: read inventory (port 8080, 2 replicas, started 2024-03-01T09:30:00Z)
toml: written back:
name = "inventory"
listen-port = 8080
started = 2024-03-01T09:30:00Z
log-level = "info"

[database]
url = "postgres://db.internal/inventory"
pool-size = 16
timeout-secs = 2.5

[features]
audit = true
"bulk import" = false

[[replicas]]
host = "10.0.0.2"
weight = 0.75

[[replicas]]
host = "10.0.0.3"
weight = 0.25
toml: read back: equal
"name = 'a'\nname = 'b'\n" -> error: duplicate key `name` at line 2 column 1
"name = 'a'\nlisten-port = 70000\n" -> error: invalid value: integer `70000`, expected u16 at line 2 column 15
"name = 'a'\nlisten-port = 1\nlog-level = 'loud'\n" -> error: unknown variant `loud`, expected one of `debug`, `info`, `warn` at line 3 column 13
"#;
        assert_eq!(super::render().unwrap(), expected);
    }
}
