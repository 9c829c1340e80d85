//! The demo: a configuration with renamed and optional fields, an internally
//! tagged event enum and a record with a flattened part, serialized to JSON
//! and printed; then JSON read back into the configuration and the record,
//! and what a bad document reports.

use std::collections::BTreeMap;

use brelk::{Deserialize, Serialize};

#[path = "../toml_demo.rs"]
mod toml_demo;

/// Service configuration: keys in camelCase, empty optional parts left out
/// (and optional when read).
#[derive(Serialize, Deserialize, Debug, PartialEq)]
#[brelk(rename_all = "camelCase")]
pub struct Config {
    pub service_name: String,
    pub listen_port: u16,
    #[brelk(skip_serializing_if = "Option::is_none")]
    pub log_file: Option<String>,
    #[brelk(skip_serializing_if = "Vec::is_empty", default)]
    pub allowed_hosts: Vec<String>,
}

/// Something that happened; the variant is named by the `type` key.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
#[brelk(tag = "type", rename_all = "snake_case")]
pub enum Event {
    Started { at: u64 },
    UserLoggedIn { user: String, admin: bool },
    Stopped,
}

/// Fields every record shares, written inline into the record.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
pub struct Meta {
    pub id: u32,
    pub created_by: String,
}

/// A record whose `meta` and `labels` are flattened into its own object.
#[derive(Serialize, Deserialize, Debug, PartialEq)]
pub struct Record {
    pub title: String,
    #[brelk(flatten)]
    pub meta: Meta,
    #[brelk(flatten)]
    pub labels: BTreeMap<String, String>,
}

/// The values the demo prints.
fn samples() -> (Config, Vec<Event>, Record) {
    let config = Config {
        service_name: "inventory".to_owned(),
        listen_port: 8080,
        log_file: None,
        allowed_hosts: vec!["localhost".to_owned(), "10.0.0.2".to_owned()],
    };
    let events = vec![
        Event::Started { at: 1_700_000_000 },
        Event::UserLoggedIn {
            user: "ada".to_owned(),
            admin: true,
        },
        Event::Stopped,
    ];
    let mut labels = BTreeMap::new();
    labels.insert("team".to_owned(), "storage".to_owned());
    let record = Record {
        title: "Quarterly stock count".to_owned(),
        meta: Meta {
            id: 42,
            created_by: "grace".to_owned(),
        },
        labels,
    };
    (config, events, record)
}

/// The demo's output: every sample as pretty-printed JSON under a heading.
fn render() -> Result<String, brelk_json::Error> {
    let (config, events, record) = samples();
    let mut out = String::new();
    out.push_str("config:\n");
    out.push_str(&brelk_json::to_string_pretty(&config)?);
    out.push_str("\nevents:\n");
    out.push_str(&brelk_json::to_string_pretty(&events)?);
    out.push_str("\nrecord:\n");
    out.push_str(&brelk_json::to_string_pretty(&record)?);
    out.push('\n');

    // Reading back: what was written gives the same values again.
    let config_back: Config = brelk_json::from_str(&brelk_json::to_string(&config)?)?;
    let events_back: Vec<Event> = brelk_json::from_str(&brelk_json::to_string(&events)?)?;
    let record_back: Record = brelk_json::from_str(&brelk_json::to_string(&record)?)?;
    let same = |equal: bool| if equal { "equal" } else { "DIFFERENT" };
    out.push_str(&format!(
        "read back: config {}, events {}, record {}\n",
        same(config_back == config),
        same(events_back == events),
        same(record_back == record),
    ));
    // A document with a field missing and one of the wrong type.
    for text in [
        r#"{"serviceName": "inventory"}"#,
        r#"{"serviceName": "inventory", "listenPort": "80"}"#,
    ] {
        match brelk_json::from_str::<Config>(text) {
            Ok(config) => out.push_str(&format!("{text} -> {config:?}\n")),
            Err(err) => out.push_str(&format!("{text} -> error: {err}\n")),
        }
    }
    // An event whose tag names no variant.
    let text = r#"{"type": "paused", "at": 5}"#;
    match brelk_json::from_str::<Event>(text) {
        Ok(event) => out.push_str(&format!("{text} -> {event:?}\n")),
        Err(err) => out.push_str(&format!("{text} -> error: {err}\n")),
    }
    Ok(out)
}

fn main() {
    match render() {
        Ok(text) => print!("{}", text),
        Err(err) => {
            eprintln!("demo failed: {}", err);
            std::process::exit(1);
        }
    }
    toml_demo::run();
}

#[cfg(test)]
mod tests {
    use super::{render, samples};

    // The demo's JSON, exactly as it is printed.
    #[test]
    fn demo_output_is_the_expected_json() {
        let expected = r#"config:
{
  "serviceName": "inventory",
  "listenPort": 8080,
  "allowedHosts": [
    "localhost",
    "10.0.0.2"
  ]
}
events:
[
  {
    "type": "started",
    "at": 1700000000
  },
  {
    "type": "user_logged_in",
    "user": "ada",
    "admin": true
  },
  {
    "type": "stopped"
  }
]
record:
{
  "title": "Quarterly stock count",
  "id": 42,
  "created_by": "grace",
  "team": "storage"
}
read back: config equal, events equal, record equal
{"serviceName": "inventory"} -> error: missing field `listenPort` at line 1 column 28
{"serviceName": "inventory", "listenPort": "80"} -> error: invalid type: string "80", expected u16 at line 1 column 44
{"type": "paused", "at": 5} -> error: unknown variant `paused`, expected one of `started`, `user_logged_in`, `stopped` at line 1 column 10
"#;
        assert_eq!(render().unwrap(), expected);
    }

    #[test]
    fn optional_config_parts_appear_when_set() {
        let (mut config, _, _) = samples();
        config.log_file = Some("/var/log/inv.log".to_owned());
        config.allowed_hosts.clear();
        assert_eq!(
            brelk_json::to_string(&config).unwrap(),
            r#"{"serviceName":"inventory","listenPort":8080,"logFile":"/var/log/inv.log"}"#
        );
    }
}
