/*
 * Checks the random generator against steps recomputed here, against a replay of the shared state
 * and against the C library. Rand::randReentrant advances a state owned by the caller, while
 * Rand::rand draws from the process-wide Rand::seed, which a test sets first when it depends on
 * the value. The text and byte helpers are checked for length and alphabet, not for exact output.
 */
#include "Rand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "DString.h"

namespace {
// The generator's steps written out independently, for the expected values.
uint32_t Lcg(uint32_t s) { return s * 1103515245u + 12345u; }
}  // namespace

// One draw takes three generator steps and joins 11, 10 and 10 bits, 31 in all, so the result is
// never negative as an int. The state left behind is that of the third step.
TEST(Rand, SequenceIsDeterminedByTheState) {
  uint32_t state = 1;
  uint32_t s = 1;
  for (int call = 0; call < 3; ++call) {
    s = Lcg(s);
    uint32_t r = (s >> 16) & 0x7FF;
    s = Lcg(s);
    r = (r << 10) ^ ((s >> 16) & 0x3FF);
    s = Lcg(s);
    r = (r << 10) ^ ((s >> 16) & 0x3FF);
    EXPECT_EQ(Rand::randReentrant(&state), static_cast<int>(r)) << "call " << call;
    EXPECT_EQ(state, s);
  }
}

TEST(Rand, RangesAndZero) {
  Rand::seed = 77;
  EXPECT_EQ(Rand::rand(0), 0);
  EXPECT_EQ(Rand::seed.load(), 77u) << "rand(0) does not advance the generator";
  for (int i = 0; i < 1000; ++i) {
    const int v = Rand::rand(7);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 7);
    EXPECT_GE(Rand::rand(), 0);
  }
  Rand::seed = 0;
  Rand::rand();
  EXPECT_NE(Rand::seed.load(), 0u) << "a zero state seeds itself from the clock";
}

TEST(Rand, RandomTextUsesTheAlphabet) {
  DString t;
  Rand::RandomText(t, 6);
  ASSERT_EQ(t.strlen(), 6);
  std::set<char> seen;
  for (int round = 0; round < 300; ++round) {
    Rand::RandomText(t, 6);
    for (int i = 0; i < 6; ++i) {
      const char c = t.c_str()[i];
      // Ten digits and the 22 letters A to V make the 32 symbols.
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V')) << c;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 32u) << "all 32 symbols appear over 1800 draws";
  Rand::RandomText(t, 0);
  EXPECT_EQ(t.strlen(), 0);
}

TEST(Rand, RandomBytesKeepsItsLengthWhateverZerosItHolds) {
  DString b;
  for (int round = 0; round < 50; ++round) {
    Rand::RandomBytes(b, 16);
    // Room for 16 bytes and the terminator; strlen would stop at the first random zero.
    ASSERT_GE(b.memsize(), 17);
    EXPECT_EQ(b.c_str()[16], '\0');
  }
}

TEST(Rand, ThreadsDrawWithoutLosingUpdates) {
  Rand::seed = 12345;
  std::vector<std::thread> threads;
  std::vector<std::vector<int>> draws(4);
  for (int t = 0; t < 4; ++t) {
    // Each thread appends only to its own vector, so only the seed is contended. The interleaving
    // doesn't matter, since the final state depends on the number of draws alone.
    threads.emplace_back([&draws, t] {
      for (int i = 0; i < 2000; ++i) draws[t].push_back(Rand::rand());
    });
  }
  for (auto& th : threads) th.join();
  // Every draw advanced the shared state once: replaying 8000 steps from the seed
  // gives the state the threads left.
  uint32_t replay = 12345;
  for (int i = 0; i < 8000; ++i) Rand::randReentrant(&replay);
  EXPECT_EQ(Rand::seed.load(), replay);
}

TEST(Rand, SameStepsAsTheCLibrarysReentrantGenerator) {
  // glibc's rand_r runs the same three-step generator, so it is an independent oracle.
  for (unsigned int start : {1u, 12345u, 0xFFFFFFFFu, 0x80000000u}) {
    // Both states are compared after each draw, because equal outputs alone could hide differing
    // low bits.
    unsigned int theirs = start;
    uint32_t ours = start;
    for (int i = 0; i < 100; ++i) {
      const int expected = rand_r(&theirs);
      ASSERT_EQ(Rand::randReentrant(&ours), expected) << "start " << start << " step " << i;
      ASSERT_EQ(ours, theirs);
    }
  }
}
