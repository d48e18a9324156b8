// The Blowfish block cipher (64-bit blocks, 16 rounds) in ECB mode with zero padding.
#pragma once
#include <cstdint>

class BlowfishCipher {
 public:
  BlowfishCipher();
  ~BlowfishCipher();
  BlowfishCipher(const BlowfishCipher&) = delete;
  BlowfishCipher& operator=(const BlowfishCipher&) = delete;

  // The key schedule. Only the first 72 bytes count; an empty key schedules like an
  // all-zero key.
  void SetKey(const uint8_t* key, int32_t length);
  void EncipherBlock(uint32_t& L, uint32_t& R) const;
  void DecipherBlock(uint32_t& L, uint32_t& R) const;

  // n rounded up to a multiple of 8.
  static int32_t EncodedLength(int32_t n);
  // Enciphers n bytes in 8-byte blocks (two little-endian halves each), the last one
  // completed with zeros; destination holds EncodedLength(n) bytes and may be source.
  int32_t Encode(const uint8_t* source, uint8_t* destination, int32_t n) const;
  // Deciphers the whole blocks starting below n; in place when the buffers are the same.
  void Decode(const uint8_t* source, uint8_t* destination, uint32_t n) const;

  uint32_t* P;  // 18 subkeys
  uint32_t* S;  // four boxes, box b at S[256 b]
};
