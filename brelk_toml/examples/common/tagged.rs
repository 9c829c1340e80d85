//! The tagged JSON of the toml-test suite: every scalar is
//! `{"type": TYPE, "value": TEXT}`, tables are objects, arrays are arrays.
//! Shared by the decoder and encoder examples and the conformance test.

use brelk_json::{Map, Value as Json};
use brelk_toml::{Datetime, DatetimeKind, Table, Value};

fn scalar(kind: &str, text: String) -> Json {
    let mut m = Map::new();
    m.insert("type".to_owned(), Json::String(kind.to_owned()));
    m.insert("value".to_owned(), Json::String(text));
    Json::Object(m)
}

fn float_text(f: f64) -> String {
    if f.is_nan() {
        "nan".to_owned()
    } else if f.is_infinite() {
        if f > 0.0 { "inf" } else { "-inf" }.to_owned()
    } else {
        format!("{:?}", f)
    }
}

/// A TOML value as tagged JSON.
pub fn to_tagged(v: &Value) -> Json {
    match v {
        Value::String(s) => scalar("string", s.clone()),
        Value::Integer(i) => scalar("integer", i.to_string()),
        Value::Float(f) => scalar("float", float_text(*f)),
        Value::Boolean(b) => scalar("bool", b.to_string()),
        Value::Datetime(d) => {
            let kind = match d.kind() {
                DatetimeKind::OffsetDateTime => "datetime",
                DatetimeKind::LocalDateTime => "datetime-local",
                DatetimeKind::LocalDate => "date-local",
                DatetimeKind::LocalTime => "time-local",
            };
            scalar(kind, d.to_string())
        }
        Value::Array(a) => Json::Array(a.iter().map(to_tagged).collect()),
        Value::Table(t) => {
            let mut m = Map::new();
            for (k, v) in t {
                m.insert(k.clone(), to_tagged(v));
            }
            Json::Object(m)
        }
    }
}

/// Tagged JSON back to a TOML value; an error names what does not fit.
pub fn from_tagged(j: &Json) -> Result<Value, String> {
    match j {
        Json::Array(a) => a
            .iter()
            .map(from_tagged)
            .collect::<Result<_, _>>()
            .map(Value::Array),
        Json::Object(m) => {
            if let (2, Some(Json::String(kind)), Some(Json::String(text))) =
                (m.len(), m.get("type"), m.get("value"))
            {
                return tagged_scalar(kind, text);
            }
            let mut t = Table::new();
            for (k, v) in m {
                t.insert(k.clone(), from_tagged(v)?);
            }
            Ok(Value::Table(t))
        }
        other => Err(format!("unexpected JSON {:?} in tagged JSON", other)),
    }
}

fn tagged_scalar(kind: &str, text: &str) -> Result<Value, String> {
    let datetime = |want: DatetimeKind| -> Result<Value, String> {
        let d: Datetime = text.parse().map_err(|e| format!("{}: {:?}", e, text))?;
        if d.kind() != want {
            return Err(format!("{:?} is not a {}", text, kind));
        }
        Ok(Value::Datetime(d))
    };
    match kind {
        "string" => Ok(Value::String(text.to_owned())),
        "integer" => text
            .parse()
            .map(Value::Integer)
            .map_err(|e| format!("integer {:?}: {}", text, e)),
        "float" => {
            let f = match text.trim_start_matches('+') {
                "inf" => f64::INFINITY,
                "-inf" => f64::NEG_INFINITY,
                "nan" | "-nan" => f64::NAN,
                t => t.parse().map_err(|e| format!("float {:?}: {}", text, e))?,
            };
            Ok(Value::Float(f))
        }
        "bool" => match text.to_ascii_lowercase().as_str() {
            "true" => Ok(Value::Boolean(true)),
            "false" => Ok(Value::Boolean(false)),
            _ => Err(format!("bool {:?}", text)),
        },
        "datetime" => datetime(DatetimeKind::OffsetDateTime),
        "datetime-local" => datetime(DatetimeKind::LocalDateTime),
        "date-local" => datetime(DatetimeKind::LocalDate),
        "time-local" => datetime(DatetimeKind::LocalTime),
        other => Err(format!("unknown type {:?}", other)),
    }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
fn days_from_civil(y: i64, m: i64, d: i64) -> i64 {
    let y = if m <= 2 { y - 1 } else { y };
    let era = y.div_euclid(400);
    let yoe = y - era * 400;
    let mp = (m + 9) % 12;
    let doy = (153 * mp + 2) / 5 + d - 1;
    let doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    era * 146097 + doe - 719468
}

// Milliseconds of a datetime: since the epoch in UTC for an offset
// date-time, else of its fields taken as they are.
fn millis(d: &Datetime) -> i64 {
    let days = d.date().map_or(0, |x| {
        days_from_civil(x.year.into(), x.month.into(), x.day.into())
    });
    let (secs, ms) = d.time().map_or((0, 0), |t| {
        (
            i64::from(t.hour) * 3600 + i64::from(t.minute) * 60 + i64::from(t.second),
            i64::from(t.nanosecond / 1_000_000),
        )
    });
    let offset = d.offset().map_or(0, |o| i64::from(o.minutes()) * 60);
    (days * 86400 + secs - offset) * 1000 + ms
}

/// Equality under the suite's comparison rules: floats by value (any NaN
/// equals any NaN), datetimes of the same kind by instant (offset kinds)
/// or fields, to the millisecond; tables in any key order.
pub fn equivalent(a: &Value, b: &Value) -> bool {
    match (a, b) {
        (Value::Float(x), Value::Float(y)) => (x.is_nan() && y.is_nan()) || x == y,
        (Value::Datetime(x), Value::Datetime(y)) => x.kind() == y.kind() && millis(x) == millis(y),
        (Value::Array(x), Value::Array(y)) => {
            x.len() == y.len() && x.iter().zip(y).all(|(x, y)| equivalent(x, y))
        }
        (Value::Table(x), Value::Table(y)) => {
            x.len() == y.len()
                && x.iter()
                    .all(|(k, v)| y.get(k).is_some_and(|w| equivalent(v, w)))
        }
        _ => a == b,
    }
}
