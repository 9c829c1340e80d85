// The brelk-expand executable of the CMake build; the tool itself is in
// expand.cpp.
#include "tools/expand.h"

int main(int argc, char** argv) { return brelk_expand_main(argc, argv); }
