// Text built piece by piece: DString appends against std::string's in one process,
// at 100, 1,000, 10,000 and 100,000 pieces. Each round builds the same text with
// both types in alternating slices, half a million appends a side; a round's
// figure is ours ÷ std::string per append (each side's fastest slice), and the
// table gives the median and the minimum over the rounds.
//   b_dstring_bench [rounds=21] [largest pieces=100000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "DString.h"

namespace {

// Pieces as log lines and messages are built: literals, and texts whose length is
// only known at run time.
const char* volatile g_words[] = {"alpha", "device E:", "Maps/Europe.img", "ok"};

template <class S>
size_t Build(int pieces, int reps) {
  size_t total = 0;
  for (int r = 0; r < reps; ++r) {
    S s;
    for (int i = 0; i < pieces; ++i) {
      s += "piece of a log line, ";
      s += g_words[i & 3];
    }
    total += std::strlen(s.c_str());
  }
  return total;
}

template <class S>
double NsPerAppend(int pieces, int reps, size_t* check) {
  const auto t0 = std::chrono::steady_clock::now();
  *check += Build<S>(pieces, reps);
  return Seconds(t0) * 1e9 / (2.0 * pieces * reps);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const int largest = argc > 2 ? std::atoi(argv[2]) : 100000;
  size_t check_ours = 0;
  size_t check_std = 0;
  for (const int pieces : {100, 1000, 10000, 100000}) {
    if (pieces > largest) break;
    // About a million appends a side and round, whatever the size.
    const int reps = std::max(1, 500000 / pieces);
    Build<DString>(pieces, 1);  // warm the allocator and the code
    Build<std::string>(pieces, 1);
    std::vector<double> ratios, ours_ns, std_ns;
    for (int r = 0; r < rounds; ++r) {
      // The two sides take turns in short slices and each keeps its fastest: on a
      // shared machine a slice that another process interrupts only runs slower.
      double ours = 1e30;
      double other = 1e30;
      const int slices = std::min(reps, 10);
      for (int k = 0; k < slices; ++k) {
        if ((r + k) % 2 == 0) {
          ours = std::min(ours, NsPerAppend<DString>(pieces, reps / slices, &check_ours));
          other = std::min(other, NsPerAppend<std::string>(pieces, reps / slices, &check_std));
        } else {
          other = std::min(other, NsPerAppend<std::string>(pieces, reps / slices, &check_std));
          ours = std::min(ours, NsPerAppend<DString>(pieces, reps / slices, &check_ours));
        }
      }
      ours_ns.push_back(ours);
      std_ns.push_back(other);
      ratios.push_back(ours / other);
    }
    std::printf("DString appends, %d pieces: %.2f ns per append, std::string %.2f ns (medians of %d rounds)\n", pieces,
                Median(ours_ns), Median(std_ns), rounds);
    std::printf("TABLE\tDString appends, %d pieces, one process (DString / std::string)\t%.2f\t%.2f\t%s\n", pieces,
                Median(ratios), *std::min_element(ratios.begin(), ratios.end()), pieces <= 1000 ? "<= 1.30" : "-");
    std::fflush(stdout);
  }
  if (check_ours != check_std) {
    std::fprintf(stderr, "the two texts differ in length\n");
    return 1;
  }
  return 0;
}
