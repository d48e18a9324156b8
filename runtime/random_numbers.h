// The process-wide ISAAC generator and the random-number commands.
#pragma once
#include <cstdint>

constexpr int kIsaacWords = 256;

struct IsaacState {
  uint32_t results[kIsaacWords];  // output of the latest generation
  uint32_t memory[kIsaacWords];   // internal state
  uint32_t a, b, c;
};

// Zero until the first seeding.
extern IsaacState RandomState;

// The three steps of seeding, each usable alone.
// Clears the state, sets w to the golden ratio and runs the seed pass over memory.
void IsaacSeedPass(IsaacState& state, uint32_t seed, uint32_t w[8]);
// The published initialisation from w: four mixes, a pass over results, a pass over memory
// (without the generation that the published form ends with).
void IsaacInitialise(IsaacState& state, uint32_t w[8]);
// One whole generation of 256 words; returns results[0].
uint32_t IsaacGenerate(IsaacState& state);

// The commands on RandomState.
uint32_t IsaacGenerate();
// Rebuilds the state from the seed and returns word 0 of the first generation.
uint32_t IsaacSeed(uint32_t seed);
uint32_t SeedRandom(int32_t seed);
// 0..n from one whole generation; 0 without drawing when n <= 0.
int32_t RandomInt(int32_t n);
