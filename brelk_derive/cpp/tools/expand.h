// The brelk-expand command line tool as a function, so that both the CMake
// executable (brelk_expand.cpp) and the cargo binary (the brelk-expand crate)
// run the same code.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Runs brelk-expand with `argv[1..argc)` as its arguments: prints the
// expansions to stdout and the errors to stderr, and returns the exit status
// (0 no errors, 1 a derive reported errors, 2 bad usage or a file that could
// not be read or is not valid UTF-8). Both streams are flushed on return.
int brelk_expand_main(int argc, const char* const* argv);

#ifdef __cplusplus
}
#endif
