/*
 * Seeds and advances an ISAAC state and turns its words into bounded integers. Seeding has a fixed
 * order: the seed pass leaves eight mixed words in w, the initialisation goes on from that same w,
 * and one generation then fills results. The commands share RandomState, so a draw from one caller
 * moves the sequence on for the others.
 */
#include "runtime/random_numbers.h"

#include <cstring>

IsaacState RandomState = {};

namespace {

constexpr uint32_t kGoldenRatio = 0x9E3779B9u;

void Mix(uint32_t w[8]) {
  w[0] ^= w[1] << 11; w[3] += w[0]; w[1] += w[2];
  w[1] ^= w[2] >> 2;  w[4] += w[1]; w[2] += w[3];
  w[2] ^= w[3] << 8;  w[5] += w[2]; w[3] += w[4];
  w[3] ^= w[4] >> 16; w[6] += w[3]; w[4] += w[5];
  w[4] ^= w[5] << 10; w[7] += w[4]; w[5] += w[6];
  w[5] ^= w[6] >> 4;  w[0] += w[5]; w[6] += w[7];
  w[6] ^= w[7] << 8;  w[1] += w[6]; w[7] += w[0];
  w[7] ^= w[0] >> 9;  w[2] += w[7]; w[0] += w[1];
}

}  // namespace

void IsaacSeedPass(IsaacState& state, uint32_t seed, uint32_t w[8]) {
  memset(&state, 0, sizeof state);
  for (int k = 0; k < 8; ++k) w[k] = kGoldenRatio;
  for (int g = 0; g < kIsaacWords / 8; ++g) {
    w[0] += seed;
    Mix(w);
    for (int k = 0; k < 8; ++k) state.memory[8 * g + k] = w[k];
  }
}

// The first pass overwrites memory without reading it, so after a seed pass, which leaves results
// at zero, the seed acts through w alone.
void IsaacInitialise(IsaacState& state, uint32_t w[8]) {
  for (int i = 0; i < 4; ++i) Mix(w);
  for (int g = 0; g < kIsaacWords / 8; ++g) {
    for (int k = 0; k < 8; ++k) w[k] += state.results[8 * g + k];
    Mix(w);
    for (int k = 0; k < 8; ++k) state.memory[8 * g + k] = w[k];
  }
  for (int g = 0; g < kIsaacWords / 8; ++g) {
    for (int k = 0; k < 8; ++k) w[k] += state.memory[8 * g + k];
    Mix(w);
    for (int k = 0; k < 8; ++k) state.memory[8 * g + k] = w[k];
  }
}

uint32_t IsaacGenerate(IsaacState& state) {
  uint32_t* m = state.memory;
  uint32_t a = state.a;
  state.c += 1;
  uint32_t b = state.b + state.c;
  for (int i = 0; i < kIsaacWords; ++i) {
    uint32_t x = m[i];
    switch (i & 3) {
      case 0: a ^= a << 13; break;
      case 1: a ^= a >> 6; break;
      case 2: a ^= a << 2; break;
      default: a ^= a >> 16; break;
    }
    // The index wraps to the opposite half: i = 200 reads word 72, already rewritten in this
    // generation.
    a += m[(i + 128) & 255];
    uint32_t y = m[(x >> 2) & 255] + a + b;
    m[i] = y;
    b = m[(y >> 10) & 255] + x;
    state.results[i] = b;
  }
  state.a = a;
  state.b = b;
  return state.results[0];
}

uint32_t IsaacGenerate() { return IsaacGenerate(RandomState); }

uint32_t IsaacSeed(uint32_t seed) {
  uint32_t w[8];
  IsaacSeedPass(RandomState, seed, w);
  IsaacInitialise(RandomState, w);
  return IsaacGenerate(RandomState);
}

uint32_t SeedRandom(int32_t seed) { return IsaacSeed(uint32_t(seed)); }

int32_t RandomInt(int32_t n) {
  if (n <= 0) return 0;
  // n + 1 in unsigned arithmetic: n = INT32_MAX gives 2^31, not an overflow.
  uint32_t word = IsaacGenerate(RandomState);
  // With n = 99 a word of 250 gives 250 % 100 = 50; the remainder is at most n, so it fits
  // int32_t.
  return int32_t(word % (uint32_t(n) + 1u));
}
