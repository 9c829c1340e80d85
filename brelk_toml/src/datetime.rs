//! TOML's four date and time kinds, and their text form (RFC 3339).

use std::fmt::{self, Display};
use std::str::FromStr;

use brelk::de::{self, Deserialize, Deserializer, MapAccess, Visitor};
use brelk::ser::{Serialize, Serializer};

/// The newtype-struct name under which a [`Datetime`] passes through the
/// data model, carrying its text. The reader, the writer and [`Value`]
/// recognise it, so a datetime keeps its kind; other formats see a string.
///
/// [`Value`]: crate::Value
pub(crate) const NAME: &str = "$__brelk_toml_private_Datetime";
/// The one key of the map under which the reader hands a datetime to
/// `deserialize_any` visitors (`Value`, buffered content).
pub(crate) const FIELD: &str = "$__brelk_toml_private_datetime";

/// A TOML date-time, local date-time, local date or local time.
///
/// ```
/// use brelk_toml::{Datetime, DatetimeKind};
///
/// let dt: Datetime = "1979-05-27T00:32:00.999-07:00".parse().unwrap();
/// assert_eq!(dt.kind(), DatetimeKind::OffsetDateTime);
/// assert_eq!(dt.date().unwrap().year, 1979);
/// assert_eq!(dt.time().unwrap().nanosecond, 999_000_000);
/// assert_eq!(dt.offset().unwrap().minutes(), -7 * 60);
/// assert_eq!(dt.to_string(), "1979-05-27T00:32:00.999-07:00");
/// ```
///
/// Equality compares the fields as written: `07:32:00Z` and
/// `00:32:00-07:00` are the same instant but not equal values.
#[derive(Clone, Copy, PartialEq, Eq, Hash, Debug)]
pub struct Datetime {
    date: Option<Date>,
    time: Option<Time>,
    offset: Option<Offset>,
}

/// A calendar date: year 0–9999, month 1–12, day valid for the month.
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash, Debug)]
pub struct Date {
    /// 0 to 9999.
    pub year: u16,
    /// 1 to 12.
    pub month: u8,
    /// 1 to 31, depending on the month.
    pub day: u8,
}

/// A time of day with up to nanosecond precision (finer digits in the
/// text are cut off).
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash, Debug)]
pub struct Time {
    /// 0 to 23.
    pub hour: u8,
    /// 0 to 59.
    pub minute: u8,
    /// 0 to 60 (60 for a leap second).
    pub second: u8,
    /// 0 to 999 999 999.
    pub nanosecond: u32,
}

/// The offset of a date-time from UTC.
#[derive(Clone, Copy, PartialEq, Eq, Hash, Debug)]
pub enum Offset {
    /// `Z`: UTC.
    Z,
    /// `+HH:MM` or `-HH:MM`, in minutes east of UTC (`-00:00` reads as
    /// `Custom { minutes: 0 }` and is written `+00:00`).
    Custom {
        /// Minutes east of UTC, -1439 to 1439.
        minutes: i16,
    },
}

impl Offset {
    /// Minutes east of UTC (0 for `Z`).
    pub fn minutes(self) -> i16 {
        match self {
            Offset::Z => 0,
            Offset::Custom { minutes } => minutes,
        }
    }
}

/// Which of TOML's four kinds a [`Datetime`] is.
#[derive(Clone, Copy, PartialEq, Eq, Hash, Debug)]
pub enum DatetimeKind {
    /// `1979-05-27T07:32:00Z`: date, time and offset.
    OffsetDateTime,
    /// `1979-05-27T07:32:00`: date and time.
    LocalDateTime,
    /// `1979-05-27`.
    LocalDate,
    /// `07:32:00`.
    LocalTime,
}

impl Datetime {
    /// A date-time with an offset.
    pub fn offset_date_time(date: Date, time: Time, offset: Offset) -> Datetime {
        Datetime {
            date: Some(date),
            time: Some(time),
            offset: Some(offset),
        }
    }

    /// A date-time without an offset.
    pub fn local_date_time(date: Date, time: Time) -> Datetime {
        Datetime {
            date: Some(date),
            time: Some(time),
            offset: None,
        }
    }

    /// A date alone.
    pub fn local_date(date: Date) -> Datetime {
        Datetime {
            date: Some(date),
            time: None,
            offset: None,
        }
    }

    /// A time of day alone.
    pub fn local_time(time: Time) -> Datetime {
        Datetime {
            date: None,
            time: Some(time),
            offset: None,
        }
    }

    /// The date, unless this is a local time.
    pub fn date(&self) -> Option<Date> {
        self.date
    }

    /// The time, unless this is a local date.
    pub fn time(&self) -> Option<Time> {
        self.time
    }

    /// The offset, for an offset date-time.
    pub fn offset(&self) -> Option<Offset> {
        self.offset
    }

    /// Which kind this is.
    pub fn kind(&self) -> DatetimeKind {
        match (
            self.date.is_some(),
            self.time.is_some(),
            self.offset.is_some(),
        ) {
            (true, true, true) => DatetimeKind::OffsetDateTime,
            (true, true, false) => DatetimeKind::LocalDateTime,
            (true, false, _) => DatetimeKind::LocalDate,
            _ => DatetimeKind::LocalTime,
        }
    }
}

impl Display for Date {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

impl Display for Time {
    /// `HH:MM:SS`, with the fraction of a second when it is not zero, in as
    /// few digits as give its value.
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{:02}:{:02}:{:02}", self.hour, self.minute, self.second)?;
        if self.nanosecond != 0 {
            let mut digits = 9;
            let mut n = self.nanosecond;
            while n % 10 == 0 {
                n /= 10;
                digits -= 1;
            }
            write!(f, ".{:0width$}", n, width = digits)?;
        }
        Ok(())
    }
}

impl Display for Offset {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        match *self {
            Offset::Z => f.write_str("Z"),
            Offset::Custom { minutes } => {
                let sign = if minutes < 0 { '-' } else { '+' };
                let m = minutes.unsigned_abs();
                write!(f, "{}{:02}:{:02}", sign, m / 60, m % 60)
            }
        }
    }
}

impl Display for Datetime {
    /// RFC 3339 text, as TOML writes it (`T` between date and time).
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        if let Some(date) = &self.date {
            Display::fmt(date, f)?;
            if self.time.is_some() {
                f.write_str("T")?;
            }
        }
        if let Some(time) = &self.time {
            Display::fmt(time, f)?;
        }
        if let Some(offset) = &self.offset {
            Display::fmt(offset, f)?;
        }
        Ok(())
    }
}

/// The error of parsing a [`Datetime`] from text.
#[derive(Clone, PartialEq, Eq, Debug)]
pub struct DatetimeParseError {
    message: &'static str,
}

impl Display for DatetimeParseError {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(self.message)
    }
}

impl std::error::Error for DatetimeParseError {}

impl FromStr for Datetime {
    type Err = DatetimeParseError;

    /// Reads any of the four kinds, as TOML writes them: `T`, `t` or a
    /// space between date and time, `Z` or `z` for UTC.
    fn from_str(s: &str) -> Result<Datetime, DatetimeParseError> {
        match parse(s.as_bytes(), 0) {
            Ok((dt, end)) if end == s.len() => Ok(dt),
            Ok(_) => Err(DatetimeParseError {
                message: "invalid datetime: unexpected characters after it",
            }),
            Err((message, _)) => Err(DatetimeParseError { message }),
        }
    }
}

fn digits(b: &[u8], at: usize, n: usize) -> Option<u32> {
    let s = b.get(at..at + n)?;
    let mut v = 0;
    for &c in s {
        if !c.is_ascii_digit() {
            return None;
        }
        v = v * 10 + (c - b'0') as u32;
    }
    Some(v)
}

/// True when `b[at..]` starts like a date (`DDDD-`) or a time (`DD:`), so
/// that the reader takes it for a datetime instead of a number.
pub(crate) fn looks_like_datetime(b: &[u8], at: usize) -> bool {
    (digits(b, at, 4).is_some() && b.get(at + 4) == Some(&b'-'))
        || (digits(b, at, 2).is_some() && b.get(at + 2) == Some(&b':'))
}

fn days_in_month(year: u16, month: u8) -> u8 {
    match month {
        2 if year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) => 29,
        2 => 28,
        4 | 6 | 9 | 11 => 30,
        _ => 31,
    }
}

type ParseError = (&'static str, usize);

/// Parses a datetime of any kind at `b[at..]`; returns it and the offset
/// just past it, or a message and the offset of the fault. What follows
/// the datetime is the caller's business.
pub(crate) fn parse(b: &[u8], at: usize) -> Result<(Datetime, usize), ParseError> {
    if digits(b, at, 2).is_some() && b.get(at + 2) == Some(&b':') {
        let (time, end) = parse_time(b, at)?;
        return Ok((Datetime::local_time(time), end));
    }
    let year = digits(b, at, 4).ok_or(("invalid date: expected a 4-digit year", at))?;
    if b.get(at + 4) != Some(&b'-') {
        return Err(("invalid date: expected `-` after the year", at + 4));
    }
    let month =
        digits(b, at + 5, 2).ok_or(("invalid date: expected a 2-digit month", at + 5))? as u8;
    if b.get(at + 7) != Some(&b'-') {
        return Err(("invalid date: expected `-` after the month", at + 7));
    }
    let day = digits(b, at + 8, 2).ok_or(("invalid date: expected a 2-digit day", at + 8))? as u8;
    if !(1..=12).contains(&month) {
        return Err(("invalid date: month out of range", at + 5));
    }
    let year = year as u16;
    if day == 0 || day > days_in_month(year, month) {
        return Err(("invalid date: day out of range", at + 8));
    }
    let date = Date { year, month, day };
    let mut end = at + 10;
    let time_follows = match b.get(end) {
        Some(b'T' | b't') => true,
        // A space separates date and time only when a time follows; else
        // the date ends there (a comment may follow).
        Some(b' ') => digits(b, end + 1, 2).is_some() && b.get(end + 3) == Some(&b':'),
        _ => false,
    };
    if !time_follows {
        if b.get(end).is_some_and(|c| c.is_ascii_digit()) {
            return Err(("invalid datetime: expected `T` between date and time", end));
        }
        return Ok((Datetime::local_date(date), end));
    }
    let (time, time_end) = parse_time(b, end + 1)?;
    end = time_end;
    let offset = match b.get(end) {
        Some(b'Z' | b'z') => {
            end += 1;
            Some(Offset::Z)
        }
        Some(&sign @ (b'+' | b'-')) => {
            let hours =
                digits(b, end + 1, 2).ok_or(("invalid offset: expected `HH:MM`", end + 1))?;
            if b.get(end + 3) != Some(&b':') {
                return Err(("invalid offset: expected `:` after the hours", end + 3));
            }
            let minutes = digits(b, end + 4, 2)
                .ok_or(("invalid offset: expected 2-digit minutes", end + 4))?;
            if hours > 23 || minutes > 59 {
                return Err(("invalid offset: out of range", end + 1));
            }
            let total = (hours * 60 + minutes) as i16;
            end += 6;
            Some(Offset::Custom {
                minutes: if sign == b'-' { -total } else { total },
            })
        }
        _ => None,
    };
    Ok((
        Datetime {
            date: Some(date),
            time: Some(time),
            offset,
        },
        end,
    ))
}

fn parse_time(b: &[u8], at: usize) -> Result<(Time, usize), ParseError> {
    let hour = digits(b, at, 2).ok_or(("invalid time: expected a 2-digit hour", at))? as u8;
    if b.get(at + 2) != Some(&b':') {
        return Err(("invalid time: expected `:` after the hour", at + 2));
    }
    let minute =
        digits(b, at + 3, 2).ok_or(("invalid time: expected 2-digit minutes", at + 3))? as u8;
    if b.get(at + 5) != Some(&b':') {
        return Err((
            "invalid time: expected `:` and seconds after the minutes",
            at + 5,
        ));
    }
    let second =
        digits(b, at + 6, 2).ok_or(("invalid time: expected 2-digit seconds", at + 6))? as u8;
    if hour > 23 {
        return Err(("invalid time: hour out of range", at));
    }
    if minute > 59 {
        return Err(("invalid time: minute out of range", at + 3));
    }
    if second > 60 {
        return Err(("invalid time: second out of range", at + 6));
    }
    let mut end = at + 8;
    let mut nanosecond = 0u32;
    if b.get(end) == Some(&b'.') {
        end += 1;
        let start = end;
        let mut scale = 100_000_000;
        while let Some(&c) = b.get(end) {
            if !c.is_ascii_digit() {
                break;
            }
            nanosecond += (c - b'0') as u32 * scale;
            scale /= 10;
            end += 1;
        }
        if end == start {
            return Err(("invalid time: expected digits after `.`", end));
        }
    }
    Ok((
        Time {
            hour,
            minute,
            second,
            nanosecond,
        },
        end,
    ))
}

impl Serialize for Datetime {
    /// A newtype struct of a private name around the text: the TOML writer
    /// and [`Value`](crate::Value) keep it a datetime, other formats write
    /// the string.
    fn serialize<S: Serializer>(&self, serializer: S) -> Result<S::Ok, S::Error> {
        serializer.serialize_newtype_struct(NAME, &self.to_string())
    }
}

impl<'de> Deserialize<'de> for Datetime {
    /// From a TOML datetime, or from a string in any format.
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<Datetime, D::Error> {
        deserializer.deserialize_newtype_struct(NAME, DatetimeVisitor)
    }
}

pub(crate) struct DatetimeVisitor;

impl<'de> Visitor<'de> for DatetimeVisitor {
    type Value = Datetime;

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("a TOML datetime")
    }

    fn visit_str<E: de::Error>(self, v: &str) -> Result<Datetime, E> {
        v.parse().map_err(E::custom)
    }

    fn visit_newtype_struct<D: Deserializer<'de>>(self, d: D) -> Result<Datetime, D::Error> {
        d.deserialize_str(self)
    }

    fn visit_map<A: MapAccess<'de>>(self, mut map: A) -> Result<Datetime, A::Error> {
        match map.next_key::<DatetimeKey>()? {
            Some(DatetimeKey) => map.next_value_seed(DatetimeVisitor),
            None => Err(de::Error::custom("expected a TOML datetime")),
        }
    }
}

/// Reads the text of a datetime (borrowed when the format can) and parses
/// it, without an allocation.
impl<'de> de::DeserializeSeed<'de> for DatetimeVisitor {
    type Value = Datetime;

    fn deserialize<D: Deserializer<'de>>(self, d: D) -> Result<Datetime, D::Error> {
        d.deserialize_str(self)
    }
}

/// The key [`FIELD`]; any other key is an error.
struct DatetimeKey;

impl<'de> Deserialize<'de> for DatetimeKey {
    fn deserialize<D: Deserializer<'de>>(deserializer: D) -> Result<DatetimeKey, D::Error> {
        struct KeyVisitor;
        impl<'de> Visitor<'de> for KeyVisitor {
            type Value = DatetimeKey;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("a TOML datetime")
            }
            fn visit_str<E: de::Error>(self, v: &str) -> Result<DatetimeKey, E> {
                if v == FIELD {
                    Ok(DatetimeKey)
                } else {
                    Err(E::custom("expected a TOML datetime"))
                }
            }
        }
        deserializer.deserialize_identifier(KeyVisitor)
    }
}
