// Times the C++ core alone: lexes a Rust file once, then runs both derives
// on every struct and enum in it ROUNDS times and prints the best round's
// microseconds per derive. No printing, no file reading inside the timing:
// this is what a derive costs the compiler in the core, whatever the bridge
// adds around it.
//
//   core_speed FILE [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lib.h"
#include "syntax/lexer.h"
#include "tools/items.h"

namespace {

using brelk::syntax::TokenStream;

// The item without its `#[derive(...)]` attributes, as the compiler hands it
// to the last derive it names.
TokenStream strip_derives(const TokenStream& ts, std::size_t begin, std::size_t end) {
  TokenStream out;
  std::size_t i = begin;
  while (i + 1 < end && ts[i].is_punct('#') && ts[i + 1].is_open()) {
    std::size_t next = ts.next_tree(i + 1);
    if (!ts[i + 2].is_ident("derive")) out.append(ts.slice(i, next));
    i = next;
  }
  out.append(ts.slice(i, end));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: core_speed FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string source = buffer.str();
  brelk::syntax::SpanTable spans;
  brelk::syntax::Error error;
  brelk::Opt<TokenStream> tokens = brelk::syntax::lex_file(source, spans, &error);
  if (!tokens) {
    std::fprintf(stderr, "cannot lex %s\n", argv[1]);
    return 2;
  }
  brelk::Vec<TokenStream> inputs;
  for (const brelk::syntax::ItemRange& item : brelk::syntax::find_items(*tokens)) {
    inputs.push_back(strip_derives(*tokens, item.begin, item.end));
  }
  double best = 0;
  std::size_t out_tokens = 0;
  for (int r = 0; r < rounds; ++r) {
    out_tokens = 0;
    auto start = std::chrono::steady_clock::now();
    for (const TokenStream& input : inputs) {
      out_tokens += brelk::derive_serialize(input).size();
      out_tokens += brelk::derive_deserialize(input).size();
    }
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (r == 0 || us < best) best = us;
  }
  const double derives = 2.0 * static_cast<double>(inputs.size());
  std::printf("%zu items, %.0f derives, %zu output tokens; best of %d: %.1f us per derive\n",
              inputs.size(), derives, out_tokens, rounds, best / derives);
  return 0;
}
