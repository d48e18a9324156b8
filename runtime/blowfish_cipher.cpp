/*
 * Enciphers and deciphers byte buffers in blocks of 8 bytes, each on its own, using two tables
 * derived from a key. The constructor only allocates the tables, so SetKey must run before any
 * block is processed; it starts from the constant tables, so a later call replaces the key
 * completely. Encode and Decode load each block as two little-endian words and pass them through
 * EncipherBlock or DecipherBlock.
 */
#include "runtime/blowfish_cipher.h"

#include <cstring>
#include <new>

#include "runtime/error_words.h"

namespace {

#include "runtime/blowfish_tables.inc"

// Built from single bytes, so neither the host's byte order nor the pointer's alignment matters.
uint32_t LoadLittle(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittle(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

BlowfishCipher::BlowfishCipher() {
  P = new (std::nothrow) uint32_t[18];
  S = new (std::nothrow) uint32_t[1024];
  if (!P || !S) FatalOutOfMemory();
}

BlowfishCipher::~BlowfishCipher() {
  delete[] P;
  delete[] S;
}

void BlowfishCipher::SetKey(const uint8_t* key, int32_t length) {
  memcpy(P, kBlowfishInitialP, sizeof kBlowfishInitialP);
  memcpy(S, kBlowfishInitialS, sizeof kBlowfishInitialS);
  // Without key bytes the walk below would divide by zero; XOR with nothing is the
  // all-zero key's schedule.
  if (key && length > 0) {
    int32_t j = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) {
        // Key bytes repeat cyclically, highest byte first: a key a, b, c gives the words abca,
        // bcab and so on. The 18 words take 72 bytes, so later key bytes have no effect.
        word = word << 8 | key[j];
        j = j + 1 == length ? 0 : j + 1;
      }
      P[i] ^= word;
    }
  }
  // L and R carry over between calls, and each call already uses the entries replaced so far, so
  // the order of both loops is part of the result.
  uint32_t L = 0, R = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherBlock(L, R);
    P[i] = L;
    P[i + 1] = R;
  }
  for (int i = 0; i < 1024; i += 2) {
    EncipherBlock(L, R);
    S[i] = L;
    S[i + 1] = R;
  }
}

namespace {

// Local copies of the table pointers let the compiler keep them in registers.
inline uint32_t Round(const uint32_t* s, uint32_t x) {
  return ((s[x >> 24] + s[256 + ((x >> 16) & 255)]) ^ s[512 + ((x >> 8) & 255)]) + s[768 + (x & 255)];
}

}  // namespace

void BlowfishCipher::EncipherBlock(uint32_t& L, uint32_t& R) const {
  const uint32_t* p = P;
  const uint32_t* s = S;
  uint32_t l = L, r = R;
#pragma GCC unroll 8
  // Each pass does two rounds with the halves in swapped roles, which saves exchanging them.
  for (int i = 0; i < 16; i += 2) {
    l ^= p[i];
    r ^= Round(s, l);
    r ^= p[i + 1];
    l ^= Round(s, r);
  }
  // The last exchange is undone, so the halves come out crossed.
  L = r ^ p[17];
  R = l ^ p[16];
}

void BlowfishCipher::DecipherBlock(uint32_t& L, uint32_t& R) const {
  const uint32_t* p = P;
  const uint32_t* s = S;
  uint32_t l = L, r = R;
#pragma GCC unroll 8
  // The same rounds with P taken backwards, 17 down to 2, then 0 and 1 below, which undoes
  // EncipherBlock.
  for (int i = 17; i > 1; i -= 2) {
    l ^= p[i];
    r ^= Round(s, l);
    r ^= p[i - 1];
    l ^= Round(s, r);
  }
  L = r ^ p[0];
  R = l ^ p[1];
}

int32_t BlowfishCipher::EncodedLength(int32_t n) {
  // In 64 bits: the largest lengths would pass INT32_MAX; those cannot be buffers anyway.
  int64_t rounded = (int64_t(n) + 7) & ~int64_t(7);
  return rounded > INT32_MAX ? INT32_MAX & ~7 : int32_t(rounded);
}

// The destination needs room for EncodedLength(n) bytes, which is also the return value. For n =
// 13 that is 16: the second block holds 5 source bytes and 3 zeros.
int32_t BlowfishCipher::Encode(const uint8_t* source, uint8_t* destination, int32_t n) const {
  int32_t end = EncodedLength(n);
  for (int32_t k = 0; k < end; k += 8) {
    uint8_t* block = destination + k;
    if (source != destination) {
      int32_t present = n - k < 8 ? n - k : 8;
      memcpy(block, source + k, size_t(present));
      memset(block + present, 0, size_t(8 - present));
    } else if (k + 8 > n) {
      // In place the data is already there, so only the tail after n is zeroed.
      memset(destination + n, 0, size_t(end - n));
    }
    uint32_t L = LoadLittle(block), R = LoadLittle(block + 4);
    EncipherBlock(L, R);
    StoreLittle(block, L);
    StoreLittle(block + 4, R);
  }
  return end;
}

// Works in whole blocks, so n = 9 reads and writes 16 bytes; padding zeros are left in the output.
void BlowfishCipher::Decode(const uint8_t* source, uint8_t* destination, uint32_t n) const {
  for (uint64_t k = 0; k < n; k += 8) {
    uint8_t* block = destination + k;
    if (source != destination) memcpy(block, source + k, 8);
    uint32_t L = LoadLittle(block), R = LoadLittle(block + 4);
    DecipherBlock(L, R);
    StoreLittle(block, L);
    StoreLittle(block + 4, R);
  }
}
