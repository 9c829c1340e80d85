// Naming the derived type: a remote path is adjusted for its position.
#include "this.h"

namespace brelk {

using syntax::Path;
using syntax::PathArgsKind;

namespace {

Path ident_path(const syntax::Ident& ident) {
  Path path;
  syntax::PathSegment seg;
  seg.ident = ident;
  path.push(std::move(seg));
  return path;
}

}  // namespace

Path this_type(const internals::ast::Container& cont) {
  if (const Path* remote = cont.attrs.remote()) {
    // The container is const and both functions start from its remote path, so the edit is made on
    // a copy.
    Path path = *remote;
    for (auto& seg : path.segments) {
      // `a::<T>::b::C<U>` becomes `a<T>::b::C<U>`; `C` has no colons to drop, so the reset changes
      // nothing there.
      if (seg.args_kind == PathArgsKind::AngleBracketed) seg.angle.colon2.reset();
    }
    return path;
  }
  return ident_path(cont.ident);
}

Path this_value(const internals::ast::Container& cont) {
  if (const Path* remote = cont.attrs.remote()) {
    Path path = *remote;
    for (auto& seg : path.segments) {
      // A segment already written with `::<` keeps the spans of its own colons.
      if (seg.args_kind == PathArgsKind::AngleBracketed && !seg.angle.colon2) {
        // The source has no colons here, so both take the span of the segment's `<`.
        seg.angle.colon2 = syntax::Spans2{seg.angle.lt, seg.angle.lt};
      }
    }
    return path;
  }
  return ident_path(cont.ident);
}

}  // namespace brelk
