//! Hand-written `Serialize`/`Deserialize` impls standing in for derived ones:
//! a struct, a unit struct, a newtype struct, and an enum with one variant
//! of each shape.
#![allow(dead_code)]

use std::fmt;

use brelk::de::{
    self, Deserialize, Deserializer, EnumAccess, MapAccess, SeqAccess, VariantAccess, Visitor,
};
use brelk::ser::{
    Serialize, SerializeStruct, SerializeStructVariant, SerializeTupleVariant, Serializer,
};

#[derive(Debug, PartialEq, Clone)]
pub struct Point {
    pub x: i32,
    pub y: i32,
}

impl Serialize for Point {
    fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
        let mut st = s.serialize_struct("Point", 2)?;
        st.serialize_field("x", &self.x)?;
        st.serialize_field("y", &self.y)?;
        st.end()
    }
}

enum PointField {
    X,
    Y,
    Other,
}

impl<'de> Deserialize<'de> for PointField {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = PointField;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("field identifier")
            }
            fn visit_str<E: de::Error>(self, v: &str) -> Result<PointField, E> {
                Ok(match v {
                    "x" => PointField::X,
                    "y" => PointField::Y,
                    _ => PointField::Other,
                })
            }
        }
        d.deserialize_identifier(V)
    }
}

impl<'de> Deserialize<'de> for Point {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        d.deserialize_struct("Point", &["x", "y"], PointVisitor)
    }
}

struct PointVisitor;

impl<'de> Visitor<'de> for PointVisitor {
    type Value = Point;

    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("struct Point")
    }

    fn visit_seq<A: SeqAccess<'de>>(self, mut seq: A) -> Result<Point, A::Error> {
        let x = seq
            .next_element()?
            .ok_or_else(|| de::Error::invalid_length(0, &self))?;
        let y = seq
            .next_element()?
            .ok_or_else(|| de::Error::invalid_length(1, &self))?;
        Ok(Point { x, y })
    }

    fn visit_map<A: MapAccess<'de>>(self, mut map: A) -> Result<Point, A::Error> {
        let (mut x, mut y) = (None, None);
        while let Some(key) = map.next_key()? {
            match key {
                PointField::X if x.is_some() => return Err(de::Error::duplicate_field("x")),
                PointField::X => x = Some(map.next_value()?),
                PointField::Y if y.is_some() => return Err(de::Error::duplicate_field("y")),
                PointField::Y => y = Some(map.next_value()?),
                PointField::Other => {
                    map.next_value::<de::IgnoredAny>()?;
                }
            }
        }
        let x = x.ok_or_else(|| de::Error::missing_field("x"))?;
        let y = y.ok_or_else(|| de::Error::missing_field("y"))?;
        Ok(Point { x, y })
    }
}

#[derive(Debug, PartialEq, Clone)]
pub struct Unit;

impl Serialize for Unit {
    fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
        s.serialize_unit_struct("Unit")
    }
}

impl<'de> Deserialize<'de> for Unit {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Unit;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("unit struct Unit")
            }
            fn visit_unit<E>(self) -> Result<Unit, E> {
                Ok(Unit)
            }
        }
        d.deserialize_unit_struct("Unit", V)
    }
}

#[derive(Debug, PartialEq, Clone)]
pub struct Meters(pub u32);

impl Serialize for Meters {
    fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
        s.serialize_newtype_struct("Meters", &self.0)
    }
}

impl<'de> Deserialize<'de> for Meters {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Meters;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("tuple struct Meters")
            }
            fn visit_newtype_struct<D: Deserializer<'de>>(self, d: D) -> Result<Meters, D::Error> {
                u32::deserialize(d).map(Meters)
            }
        }
        d.deserialize_newtype_struct("Meters", V)
    }
}

#[derive(Debug, PartialEq, Clone)]
pub enum Shape {
    Empty,
    Circle(f64),
    Line(i32, i32),
    Rect { w: u32, h: u32 },
}

const SHAPE_VARIANTS: &[&str] = &["Empty", "Circle", "Line", "Rect"];

impl Serialize for Shape {
    fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
        match self {
            Shape::Empty => s.serialize_unit_variant("Shape", 0, "Empty"),
            Shape::Circle(r) => s.serialize_newtype_variant("Shape", 1, "Circle", r),
            Shape::Line(a, b) => {
                let mut tv = s.serialize_tuple_variant("Shape", 2, "Line", 2)?;
                tv.serialize_field(a)?;
                tv.serialize_field(b)?;
                tv.end()
            }
            Shape::Rect { w, h } => {
                let mut sv = s.serialize_struct_variant("Shape", 3, "Rect", 2)?;
                sv.serialize_field("w", w)?;
                sv.serialize_field("h", h)?;
                sv.end()
            }
        }
    }
}

enum ShapeTag {
    Empty,
    Circle,
    Line,
    Rect,
}

impl<'de> Deserialize<'de> for ShapeTag {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = ShapeTag;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("variant identifier")
            }
            fn visit_str<E: de::Error>(self, v: &str) -> Result<ShapeTag, E> {
                match v {
                    "Empty" => Ok(ShapeTag::Empty),
                    "Circle" => Ok(ShapeTag::Circle),
                    "Line" => Ok(ShapeTag::Line),
                    "Rect" => Ok(ShapeTag::Rect),
                    _ => Err(de::Error::unknown_variant(v, SHAPE_VARIANTS)),
                }
            }
        }
        d.deserialize_identifier(V)
    }
}

struct LineVisitor;

impl<'de> Visitor<'de> for LineVisitor {
    type Value = Shape;
    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("tuple variant Shape::Line")
    }
    fn visit_seq<A: SeqAccess<'de>>(self, mut seq: A) -> Result<Shape, A::Error> {
        let a = seq
            .next_element()?
            .ok_or_else(|| de::Error::invalid_length(0, &self))?;
        let b = seq
            .next_element()?
            .ok_or_else(|| de::Error::invalid_length(1, &self))?;
        Ok(Shape::Line(a, b))
    }
}

struct RectVisitor;

impl<'de> Visitor<'de> for RectVisitor {
    type Value = Shape;
    fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("struct variant Shape::Rect")
    }
    fn visit_map<A: MapAccess<'de>>(self, mut map: A) -> Result<Shape, A::Error> {
        let (mut w, mut h) = (None, None);
        while let Some(key) = map.next_key::<String>()? {
            match key.as_str() {
                "w" => w = Some(map.next_value()?),
                "h" => h = Some(map.next_value()?),
                other => return Err(de::Error::unknown_field(other, &["w", "h"])),
            }
        }
        Ok(Shape::Rect {
            w: w.ok_or_else(|| de::Error::missing_field("w"))?,
            h: h.ok_or_else(|| de::Error::missing_field("h"))?,
        })
    }
}

impl<'de> Deserialize<'de> for Shape {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Shape;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("enum Shape")
            }
            fn visit_enum<A: EnumAccess<'de>>(self, data: A) -> Result<Shape, A::Error> {
                let (tag, variant) = data.variant::<ShapeTag>()?;
                match tag {
                    ShapeTag::Empty => variant.unit_variant().map(|()| Shape::Empty),
                    ShapeTag::Circle => variant.newtype_variant().map(Shape::Circle),
                    ShapeTag::Line => variant.tuple_variant(2, LineVisitor),
                    ShapeTag::Rect => variant.struct_variant(&["w", "h"], RectVisitor),
                }
            }
        }
        d.deserialize_enum("Shape", SHAPE_VARIANTS, V)
    }
}

/// A field-less enum, usable as a map key.
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord, Clone, Copy)]
pub enum Color {
    Red,
    Green,
}

impl Serialize for Color {
    fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
        match self {
            Color::Red => s.serialize_unit_variant("Color", 0, "Red"),
            Color::Green => s.serialize_unit_variant("Color", 1, "Green"),
        }
    }
}

impl<'de> Deserialize<'de> for Color {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        struct V;
        impl<'de> Visitor<'de> for V {
            type Value = Color;
            fn expecting(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("enum Color")
            }
            fn visit_enum<A: EnumAccess<'de>>(self, data: A) -> Result<Color, A::Error> {
                let (name, variant) = data.variant::<String>()?;
                variant.unit_variant()?;
                match name.as_str() {
                    "Red" => Ok(Color::Red),
                    "Green" => Ok(Color::Green),
                    other => Err(de::Error::unknown_variant(other, &["Red", "Green"])),
                }
            }
        }
        d.deserialize_enum("Color", &["Red", "Green"], V)
    }
}

/// Asserts that reading `input` as `T` fails with `message` at `line:column`.
#[track_caller]
pub fn assert_error_at<T>(input: &str, message: &str, line: usize, column: usize)
where
    T: for<'de> Deserialize<'de> + fmt::Debug,
{
    match brelk_json::from_str::<T>(input) {
        Ok(v) => panic!("{:?}: expected an error, read {:?}", input, v),
        Err(err) => {
            let expected = format!("{} at line {} column {}", message, line, column);
            assert_eq!(err.to_string(), expected, "input {:?}", input);
            assert_eq!(
                (err.line(), err.column()),
                (line, column),
                "input {:?}",
                input
            );
        }
    }
}
