/*
 * Checks the generator against published output words and fixed draws, then its rules on seeding,
 * ranges and state. Tests of the steps work on their own IsaacState; those of the commands go
 * through the shared RandomState, so each of these seeds it first and does not depend on test
 * order.
 */
#include "runtime/random_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The published initialisation from the golden ratio with all-zero results, and the
// published output: its initialisation ends with one generation, the output is the next.
TEST(Isaac, PublishedInitialisationAndOutput) {
  static IsaacState state;
  memset(&state, 0, sizeof state);
  uint32_t w[8];
  for (uint32_t& word : w) word = 0x9E3779B9u;
  IsaacInitialise(state, w);
  EXPECT_EQ(IsaacGenerate(state), 0xe76dd339u);
  const uint32_t first[4] = {0xe76dd339u, 0xd91aa738u, 0xd32956e5u, 0xa264e933u};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.results[i], first[i]) << i;
  const uint32_t second[8] = {0xf650e4c8u, 0xe448e96du, 0x98db2fb4u, 0xf5fad54fu,
                              0x433f1afbu, 0xedec154au, 0xd8370487u, 0x46ca4f9au};
  EXPECT_EQ(IsaacGenerate(state), second[0]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(state.results[i], second[i]) << i;
  EXPECT_EQ(state.c, 2u);
}

TEST(Isaac, SeedPassStartsFromAClearState) {
  static IsaacState state;
  // Garbage in the fields shows that the seed pass itself clears them, without help from the
  // caller.
  memset(&state, 0xAB, sizeof state);
  uint32_t w[8];
  IsaacSeedPass(state, 5, w);
  EXPECT_EQ(state.a, 0u);
  EXPECT_EQ(state.b, 0u);
  EXPECT_EQ(state.c, 0u);
  for (uint32_t r : state.results) ASSERT_EQ(r, 0u);
  // The last group of memory holds the final w.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(state.memory[248 + k], w[k]);
  uint32_t w0[8];
  static IsaacState other;
  IsaacSeedPass(other, 6, w0);
  EXPECT_NE(memcmp(w, w0, sizeof w), 0);
}

TEST(Isaac, SeedResultsAndFirstDraws) {
  struct Case { uint32_t seed; uint32_t first; int32_t draws[4]; } cases[] = {
      {0, 0xccf4a6a5u, {74, 94, 17, 82}},
      {1, 0x0589449du, {12, 32, 78, 53}},
  };
  for (auto c : cases) {
    EXPECT_EQ(IsaacSeed(c.seed), c.first) << c.seed;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RandomInt(99), c.draws[i]) << "seed " << c.seed << " draw " << i;
  }
  // SeedRandom hands the seed on as the same 32 bits.
  EXPECT_EQ(SeedRandom(1), 0x0589449du);
  // -1 converts to 0xFFFFFFFF. Both calls rebuild RandomState from nothing, so the order in which
  // they are evaluated does not matter.
  EXPECT_EQ(SeedRandom(-1), IsaacSeed(0xFFFFFFFFu));
}

TEST(Isaac, SameSeedRestartsTheSequence) {
  IsaacSeed(12345);
  std::vector<int32_t> first;
  for (int i = 0; i < 50; ++i) first.push_back(RandomInt(1000000));
  IsaacSeed(12345);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(RandomInt(1000000), first[i]) << i;
}

TEST(Isaac, NonPositiveRangeDoesNotDraw) {
  IsaacSeed(0);
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-5), 0);
  EXPECT_EQ(RandomInt(INT32_MIN), 0);
  // The count of 1 comes from the generation inside IsaacSeed; the three refused draws added none,
  // so the next draw is still the 74 that starts seed 0's sequence.
  EXPECT_EQ(RandomState.c, 1u);
  EXPECT_EQ(RandomInt(99), 74);
}

TEST(Isaac, EachDrawIsOneGenerationModuloNPlusOne) {
  IsaacSeed(77);
  struct Case { int32_t n; } cases[] = {{1}, {2}, {99}, {65535}, {INT32_MAX}};
  for (auto c : cases) {
    static IsaacState copy;
    // The copy is taken before the draw, so one generation on it foretells the word RandomInt will
    // use.
    copy = RandomState;
    uint32_t word = IsaacGenerate(copy);
    uint32_t c0 = RandomState.c;
    int32_t v = RandomInt(c.n);
    EXPECT_EQ(uint32_t(v), word % (uint32_t(c.n) + 1u)) << c.n;
    EXPECT_GE(v, 0);
    EXPECT_LE(v, c.n);
    EXPECT_EQ(RandomState.c, c0 + 1);
    EXPECT_EQ(memcmp(RandomState.memory, copy.memory, sizeof copy.memory), 0);
  }
}

TEST(Isaac, RangeOneGivesBothValues) {
  IsaacSeed(3);
  int seen[2] = {0, 0};
  for (int i = 0; i < 200; ++i) {
    int32_t v = RandomInt(1);
    ASSERT_TRUE(v == 0 || v == 1) << v;
    ++seen[v];
  }
  // About 100 of each value are expected in 200 draws; 50 leaves a wide margin, and the fixed seed
  // makes the counts repeatable.
  EXPECT_GT(seen[0], 50);
  EXPECT_GT(seen[1], 50);
}

}  // namespace
