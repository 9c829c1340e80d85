// The toml++ side of bench/toml: parses one file into toml++'s DOM ROUNDS
// times and prints the best time in nanoseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <toml++/toml.h>

// Loads the file into one string before any clock starts, then times repeated parses of that same
// text and keeps the smallest duration. A parse error ends the run with status 1 and prints no
// time.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tomlpp_parse FILE ROUNDS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const int rounds = std::atoi(argv[2]);
  long long best = -1;
  size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    try {
      // The table is destroyed at the end of the try block, before the second clock read, so its
      // teardown is measured too.
      toml::table table = toml::parse(std::string_view(text));
      sink += table.size();
    } catch (const toml::parse_error& e) {
      std::fprintf(stderr, "toml++: %s\n", e.what());
      return 1;
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    // The -1 start means no round yet, so the first duration is taken whatever its size.
    if (best < 0 || ns < best) best = ns;
  }
  std::printf("%lld\n", best);
  return sink == 0 ? 1 : 0;
}
