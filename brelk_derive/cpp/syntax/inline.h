// BRELK_INLINE: for the few accessors the core calls millions of times
// (element access, sizes, token kind tests, text comparisons). They are
// inlined even without optimisation (clang and gcc inline always_inline
// functions at -O0), where the core is built for a fast cold build and a
// call per element access would otherwise dominate its running time.
// Each always-inlined function is compiled again at every call, so it is
// kept where it pays: measured per header (compile instructions of the
// unity units against the -O0 core's instructions per derive), making it
// plain `inline` saved at most 1% of the compile in vec.h, text.h, opt.h,
// parse.h and quote.h for 1-10% more run time, and TokenStream's makers
// are the one group that is cheaper as calls (syntax/token.h).
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define BRELK_INLINE __attribute__((always_inline)) inline
#else
#define BRELK_INLINE inline
#endif
