// libFuzzer target: every decoder of the seam on arbitrary bytes.
#include <cstdio>
#include <cstdlib>

#include "tests/engine/fuzz_corpus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = checkDecoding(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
