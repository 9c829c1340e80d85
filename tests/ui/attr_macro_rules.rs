// Attributes written by declarative macros: the errors point at the
// fragment's tokens where the macro was invoked. (`brelk-expand` does not
// expand macros, so these are compiler-only lines.)
use brelk::Deserialize;

macro_rules! container {
    ($name:ident, $($attr:meta),*) => {
        #[derive(Deserialize)]
        #[brelk($($attr),*)]
        struct $name(u8);
    };
}

container!(Value, rename = 5);
container!(Unknown, deny_unknown_fields, bogus);
container!(Misplaced, tag = "t");
container!(Sides, rename(serialize = "a", deserialize = 1 + 2));

macro_rules! keyed {
    ($key:path, $value:expr, $whole:meta) => {
        #[derive(Deserialize)]
        #[brelk($key = $value)]
        #[$whole]
        struct Keyed {
            a: u8,
        }
    };
}

keyed!(rename, 1 + 2, brelk(foo));

macro_rules! members {
    ($variant:meta, $($field:meta),*) => {
        #[derive(Deserialize)]
        enum Members {
            #[brelk($variant)]
            A,
            B {
                #[brelk($($field),*)]
                b: u8,
            },
        }
    };
}

members!(rename(serialize = "x", other = "y"), default = "f", borrow);

fn main() {}
