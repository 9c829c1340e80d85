// A compound state that can never exist, for serializers that reject a shape.

use crate::lib::*;

use crate::ser::{
    self, Serialize, SerializeMap, SerializeSeq, SerializeStruct, SerializeStructVariant,
    SerializeTuple, SerializeTupleStruct, SerializeTupleVariant,
};

/// A compound state with no values, for serializers that never produce it.
///
/// A format that cannot write, say, maps names `Impossible<Ok, Error>` as
/// its `SerializeMap` and returns an error from `serialize_map`; the state
/// type then needs no working methods, because no value of it can be made.
///
/// ```
/// use brelk::ser::Impossible;
/// # #[derive(Debug)] struct E;
/// # impl std::fmt::Display for E { fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { f.write_str("e") } }
/// # impl std::error::Error for E {}
/// # impl brelk::ser::Error for E { fn custom<T: std::fmt::Display>(_: T) -> Self { E } }
/// type NoMaps = Impossible<(), E>;
/// ```
pub struct Impossible<Ok, Error> {
    void: Void,
    ok: PhantomData<Ok>,
    error: PhantomData<Error>,
}

enum Void {}

impl<Ok, Error> Impossible<Ok, Error> {
    fn unreachable(&self) -> ! {
        match self.void {}
    }
}

// The four sequence-like states differ only in the trait and the name of
// their element method.
macro_rules! impossible_elements {
    ($($trait:ident :: $method:ident),* $(,)?) => {$(
        impl<Ok, Error> $trait for Impossible<Ok, Error>
        where
            Error: ser::Error,
        {
            type Ok = Ok;
            type Error = Error;

            fn $method<T>(&mut self, value: &T) -> Result<(), Error>
            where
                T: ?Sized + Serialize,
            {
                let _ = value;
                self.unreachable()
            }

            fn end(self) -> Result<Ok, Error> {
                self.unreachable()
            }
        }
    )*};
}

impossible_elements! {
    SerializeSeq::serialize_element,
    SerializeTuple::serialize_element,
    SerializeTupleStruct::serialize_field,
    SerializeTupleVariant::serialize_field,
}

impl<Ok, Error> SerializeMap for Impossible<Ok, Error>
where
    Error: ser::Error,
{
    type Ok = Ok;
    type Error = Error;

    fn serialize_key<T>(&mut self, key: &T) -> Result<(), Error>
    where
        T: ?Sized + Serialize,
    {
        let _ = key;
        self.unreachable()
    }

    fn serialize_value<T>(&mut self, value: &T) -> Result<(), Error>
    where
        T: ?Sized + Serialize,
    {
        let _ = value;
        self.unreachable()
    }

    fn end(self) -> Result<Ok, Error> {
        self.unreachable()
    }
}

impl<Ok, Error> SerializeStruct for Impossible<Ok, Error>
where
    Error: ser::Error,
{
    type Ok = Ok;
    type Error = Error;

    fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), Error>
    where
        T: ?Sized + Serialize,
    {
        let _ = (key, value);
        self.unreachable()
    }

    fn end(self) -> Result<Ok, Error> {
        self.unreachable()
    }
}

impl<Ok, Error> SerializeStructVariant for Impossible<Ok, Error>
where
    Error: ser::Error,
{
    type Ok = Ok;
    type Error = Error;

    fn serialize_field<T>(&mut self, key: &'static str, value: &T) -> Result<(), Error>
    where
        T: ?Sized + Serialize,
    {
        let _ = (key, value);
        self.unreachable()
    }

    fn end(self) -> Result<Ok, Error> {
        self.unreachable()
    }
}
