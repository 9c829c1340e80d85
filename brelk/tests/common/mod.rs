// Test fixtures shared by the runtime's integration tests.
#![allow(dead_code)]

use brelk::de::value::Error;
use brelk::ser::{self, Serialize};

/// A serializer that writes each data-model call as one short token, so a
/// test can compare the exact calls a value makes.
pub struct Recorder {
    pub tokens: Vec<String>,
    pub human_readable: bool,
}

impl Recorder {
    pub fn new(human_readable: bool) -> Self {
        Recorder {
            tokens: Vec::new(),
            human_readable,
        }
    }

    fn push(&mut self, token: impl Into<String>) -> Result<(), Error> {
        self.tokens.push(token.into());
        Ok(())
    }
}

/// The tokens `value` serializes to, or the error it fails with.
pub fn record<T: ?Sized + Serialize>(
    value: &T,
    human_readable: bool,
) -> Result<Vec<String>, String> {
    let mut recorder = Recorder::new(human_readable);
    match value.serialize(&mut recorder) {
        Ok(()) => Ok(recorder.tokens),
        Err(e) => Err(e.to_string()),
    }
}

pub fn tokens(list: &[&str]) -> Vec<String> {
    list.iter().map(|s| s.to_string()).collect()
}

impl ser::Serializer for &mut Recorder {
    type Ok = ();
    type Error = Error;
    type SerializeSeq = Self;
    type SerializeTuple = Self;
    type SerializeTupleStruct = Self;
    type SerializeTupleVariant = Self;
    type SerializeMap = Self;
    type SerializeStruct = Self;
    type SerializeStructVariant = Self;

    fn serialize_bool(self, v: bool) -> Result<(), Error> {
        self.push(format!("bool {}", v))
    }
    fn serialize_i8(self, v: i8) -> Result<(), Error> {
        self.push(format!("i8 {}", v))
    }
    fn serialize_i16(self, v: i16) -> Result<(), Error> {
        self.push(format!("i16 {}", v))
    }
    fn serialize_i32(self, v: i32) -> Result<(), Error> {
        self.push(format!("i32 {}", v))
    }
    fn serialize_i64(self, v: i64) -> Result<(), Error> {
        self.push(format!("i64 {}", v))
    }
    fn serialize_u8(self, v: u8) -> Result<(), Error> {
        self.push(format!("u8 {}", v))
    }
    fn serialize_u16(self, v: u16) -> Result<(), Error> {
        self.push(format!("u16 {}", v))
    }
    fn serialize_u32(self, v: u32) -> Result<(), Error> {
        self.push(format!("u32 {}", v))
    }
    fn serialize_u64(self, v: u64) -> Result<(), Error> {
        self.push(format!("u64 {}", v))
    }
    fn serialize_f32(self, v: f32) -> Result<(), Error> {
        self.push(format!("f32 {}", v))
    }
    fn serialize_f64(self, v: f64) -> Result<(), Error> {
        self.push(format!("f64 {}", v))
    }
    fn serialize_char(self, v: char) -> Result<(), Error> {
        self.push(format!("char {}", v))
    }
    fn serialize_str(self, v: &str) -> Result<(), Error> {
        self.push(format!("str {}", v))
    }
    fn serialize_bytes(self, v: &[u8]) -> Result<(), Error> {
        self.push(format!("bytes {:?}", v))
    }
    fn serialize_none(self) -> Result<(), Error> {
        self.push("none")
    }
    fn serialize_some<T: ?Sized + Serialize>(self, value: &T) -> Result<(), Error> {
        self.push("some")?;
        value.serialize(self)
    }
    fn serialize_unit(self) -> Result<(), Error> {
        self.push("unit")
    }
    fn serialize_unit_struct(self, name: &'static str) -> Result<(), Error> {
        self.push(format!("unit_struct {}", name))
    }
    fn serialize_unit_variant(
        self,
        name: &'static str,
        index: u32,
        variant: &'static str,
    ) -> Result<(), Error> {
        self.push(format!("unit_variant {}::{} #{}", name, variant, index))
    }
    fn serialize_newtype_struct<T: ?Sized + Serialize>(
        self,
        name: &'static str,
        value: &T,
    ) -> Result<(), Error> {
        self.push(format!("newtype_struct {}", name))?;
        value.serialize(self)
    }
    fn serialize_newtype_variant<T: ?Sized + Serialize>(
        self,
        name: &'static str,
        index: u32,
        variant: &'static str,
        value: &T,
    ) -> Result<(), Error> {
        self.push(format!("newtype_variant {}::{} #{}", name, variant, index))?;
        value.serialize(self)
    }
    fn serialize_seq(self, len: Option<usize>) -> Result<Self, Error> {
        self.push(format!("seq {:?}", len))?;
        Ok(self)
    }
    fn serialize_tuple(self, len: usize) -> Result<Self, Error> {
        self.push(format!("tuple {}", len))?;
        Ok(self)
    }
    fn serialize_tuple_struct(self, name: &'static str, len: usize) -> Result<Self, Error> {
        self.push(format!("tuple_struct {} {}", name, len))?;
        Ok(self)
    }
    fn serialize_tuple_variant(
        self,
        name: &'static str,
        index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<Self, Error> {
        self.push(format!(
            "tuple_variant {}::{} #{} {}",
            name, variant, index, len
        ))?;
        Ok(self)
    }
    fn serialize_map(self, len: Option<usize>) -> Result<Self, Error> {
        self.push(format!("map {:?}", len))?;
        Ok(self)
    }
    fn serialize_struct(self, name: &'static str, len: usize) -> Result<Self, Error> {
        self.push(format!("struct {} {}", name, len))?;
        Ok(self)
    }
    fn serialize_struct_variant(
        self,
        name: &'static str,
        index: u32,
        variant: &'static str,
        len: usize,
    ) -> Result<Self, Error> {
        self.push(format!(
            "struct_variant {}::{} #{} {}",
            name, variant, index, len
        ))?;
        Ok(self)
    }
    fn is_human_readable(&self) -> bool {
        self.human_readable
    }
}

macro_rules! compound {
    ($trait:ident, $method:ident) => {
        impl ser::$trait for &mut Recorder {
            type Ok = ();
            type Error = Error;
            fn $method<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<(), Error> {
                value.serialize(&mut **self)
            }
            fn end(self) -> Result<(), Error> {
                self.push("end")
            }
        }
    };
}

compound!(SerializeSeq, serialize_element);
compound!(SerializeTuple, serialize_element);
compound!(SerializeTupleStruct, serialize_field);
compound!(SerializeTupleVariant, serialize_field);

impl ser::SerializeMap for &mut Recorder {
    type Ok = ();
    type Error = Error;
    fn serialize_key<T: ?Sized + Serialize>(&mut self, key: &T) -> Result<(), Error> {
        key.serialize(&mut **self)
    }
    fn serialize_value<T: ?Sized + Serialize>(&mut self, value: &T) -> Result<(), Error> {
        value.serialize(&mut **self)
    }
    fn end(self) -> Result<(), Error> {
        self.push("end")
    }
}

macro_rules! named_compound {
    ($trait:ident) => {
        impl ser::$trait for &mut Recorder {
            type Ok = ();
            type Error = Error;
            fn serialize_field<T: ?Sized + Serialize>(
                &mut self,
                key: &'static str,
                value: &T,
            ) -> Result<(), Error> {
                self.push(format!("field {}", key))?;
                value.serialize(&mut **self)
            }
            fn end(self) -> Result<(), Error> {
                self.push("end")
            }
        }
    };
}

named_compound!(SerializeStruct);
named_compound!(SerializeStructVariant);
