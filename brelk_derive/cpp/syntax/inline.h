// BRELK_INLINE: for the few accessors the core calls millions of times
// (element access, sizes, token kind tests, text comparisons). They are
// inlined even without optimisation (clang and gcc inline always_inline
// functions at -O0), where the core is built for a fast cold build and a
// call per element access would otherwise dominate its running time.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define BRELK_INLINE __attribute__((always_inline)) inline
#else
#define BRELK_INLINE inline
#endif
