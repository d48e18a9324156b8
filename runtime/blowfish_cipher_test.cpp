/*
 * Checks the Blowfish block cipher and the text encryption built on it against fixed ciphertexts
 * and against each other. The helpers turn std::string keys, texts and hex digits into the types
 * the two layers take, passing explicit lengths so that zero bytes inside them count. The Blowfish
 * tests call BlowfishCipher directly, except where the empty key is also sent through
 * EncryptString and DecryptString. The TextCipher tests pin the hex form, the zero padding, the
 * lenient reading of hex, and the handling of keys used in turn.
 */
#include "runtime/blowfish_cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/text_cipher.h"

namespace {

#include "runtime/blowfish_tables.inc"

uint64_t Hex64(const char* text) { return strtoull(text, nullptr, 16); }

// The n leading bytes of v, highest first: 0x0123456789ABCDEF with n = 8 gives 01, 23, 45 and so
// on to EF. n must be 0 to 8, since at i = 8 the shift count 56 - 8 * i would turn negative.
std::string KeyBytes(uint64_t v, int n) {
  std::string s(size_t(n), '\0');
  for (int i = 0; i < n; ++i) s[size_t(i)] = char(v >> (56 - 8 * i));
  return s;
}

// Rekeys a cipher that may already hold another schedule, so SetKey has to start again from the
// initial tables. The size goes along with the pointer, which lets a key contain zero bytes.
void KeyWith(BlowfishCipher& cipher, const std::string& key) {
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()));
}

EngineString Text(const std::string& s) { return EngineString::FromBytes(s.data(), int32_t(s.size())); }

// Copies by out.length rather than up to a terminator, so the tests see precisely the length the
// cipher reports.
std::string Encrypt(const std::string& key, const std::string& text) {
  EngineString out = EncryptString(Text(key), Text(text));
  return std::string(out.data, size_t(out.length));
}

// The hex goes into a named string because DecryptString rewrites its second argument in lower
// case; the caller's text stays as it was.
std::string Decrypt(const std::string& key, const std::string& hex) {
  EngineString h = Text(hex);
  EngineString out = DecryptString(Text(key), h);
  return std::string(out.data, size_t(out.length));
}

// The samples sit at the ends and at a box border: P[17] is the last subkey, S[255] and S[256] lie
// on either side of the border between the first two boxes, and S[1023] is the last entry. A word
// missing from or added to the first box would shift S[256].
TEST(Blowfish, StartTablesAreThePiDigits) {
  struct Case { uint32_t word, expected; } cases[] = {
      {kBlowfishInitialP[0], 0x243F6A88u},  {kBlowfishInitialP[1], 0x85A308D3u},
      {kBlowfishInitialP[2], 0x13198A2Eu},  {kBlowfishInitialP[3], 0x03707344u},
      {kBlowfishInitialP[17], 0x8979FB1Bu}, {kBlowfishInitialS[0], 0xD1310BA6u},
      {kBlowfishInitialS[255], 0x6E85076Au}, {kBlowfishInitialS[256], 0x4B7A70E9u},
      {kBlowfishInitialS[1023], 0x3AC372E6u},
  };
  for (auto c : cases) EXPECT_EQ(c.word, c.expected);
}

// Eric Young's set: key, plain, cipher; each block two big-endian halves.
const char* const kEcbVectors[][3] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// One cipher object serves all rows, so a schedule that kept anything of the previous key would
// fail from the second row on. The halves go straight to the block functions and bypass the
// little-endian byte order of Encode.
TEST(Blowfish, PublishedEcbVectors) {
  BlowfishCipher cipher;
  for (auto& v : kEcbVectors) {
    KeyWith(cipher, KeyBytes(Hex64(v[0]), 8));
    uint64_t plain = Hex64(v[1]), expected = Hex64(v[2]);
    // The high 32 bits are the left half: 0123456789ABCDEF splits into L = 0x01234567 and R =
    // 0x89ABCDEF.
    uint32_t L = uint32_t(plain >> 32), R = uint32_t(plain);
    cipher.EncipherBlock(L, R);
    EXPECT_EQ((uint64_t(L) << 32) | R, expected) << v[0] << " " << v[1];
    // L and R still hold the ciphertext, so deciphering in place has to bring back the plain
    // halves under the same schedule.
    cipher.DecipherBlock(L, R);
    EXPECT_EQ((uint64_t(L) << 32) | R, plain) << v[0] << " " << v[1];
  }
}

TEST(Blowfish, VariableKeyLength) {
  // The first key byte of the variable-key set alone.
  BlowfishCipher cipher;
  // A key of one byte is used over and over to fill the 72 bytes that the 18 four-byte subkeys
  // take up.
  KeyWith(cipher, std::string(1, '\xF0'));
  uint32_t L = 0xFEDCBA98u, R = 0x76543210u;
  cipher.EncipherBlock(L, R);
  EXPECT_EQ(L, 0xF9AD597Cu);
  EXPECT_EQ(R, 0x49DB005Eu);
  // A key repeated to fill the walk schedules the same: the walk wraps at the length.
  BlowfishCipher a, b;
  // 72 is a multiple of 3, so the short key ends its last repetition just where the walk ends, and
  // both keys feed the same bytes to each subkey.
  KeyWith(a, "abc");
  KeyWith(b, "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc");
  // P and S are pointers, so the contents are compared by explicit size: 18 and 1024 words of 4
  // bytes.
  EXPECT_EQ(memcmp(a.P, b.P, 18 * 4), 0);
  EXPECT_EQ(memcmp(a.S, b.S, 1024 * 4), 0);
}

// A length of 0 leaves no byte to wrap round to, so SetKey has to treat it as a case of its own;
// it must also accept a null pointer with that length.
TEST(Blowfish, EmptyKeySchedulesLikeAZeroKey) {
  BlowfishCipher empty, zero, none;
  empty.SetKey(reinterpret_cast<const uint8_t*>(""), 0);
  KeyWith(zero, std::string(1, '\0'));
  none.SetKey(nullptr, 0);
  EXPECT_EQ(memcmp(empty.P, zero.P, 18 * 4), 0);
  EXPECT_EQ(memcmp(empty.S, zero.S, 1024 * 4), 0);
  EXPECT_EQ(memcmp(none.P, zero.P, 18 * 4), 0);
  EXPECT_EQ(Encrypt("", std::string(8, '\0')), "4597f94e78dd9861");
  // The block deciphers to zero bytes, and deciphered text ends at the first zero byte, so nothing
  // is left.
  EXPECT_EQ(Decrypt("", "4597f94e78dd9861"), "");
  EXPECT_EQ(Decrypt("", Encrypt("", "name")), "name");
}

TEST(Blowfish, EncodedLength) {
  // A length that is already a multiple of 8 gains no extra block: 8 stays 8, while 9 becomes 16.
  struct Case { int32_t n, expected; } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
  for (auto c : cases) EXPECT_EQ(BlowfishCipher::EncodedLength(c.n), c.expected) << c.n;
}

TEST(Blowfish, EncodeInPlaceAndCopyingAgreeAndDecodeReverses) {
  BlowfishCipher cipher;
  KeyWith(cipher, "key!");
  // Lengths 0 to 20 cover no block, partial and whole blocks, and up to three blocks, which fill
  // the 24-byte buffers.
  for (int32_t n = 0; n <= 20; ++n) {
    uint8_t source[24], copied[24], inplace[24];
    // None of these 24 values is zero, so a byte past n that was enciphered instead of cleared
    // changes the result.
    for (int i = 0; i < 24; ++i) source[i] = uint8_t(i * 37 + 1);
    // The filler makes a byte that Encode failed to write show up in the comparison below.
    memset(copied, 0xEE, sizeof copied);
    memcpy(inplace, source, sizeof inplace);  // bytes past n must be cleared, not used
    int32_t m = cipher.Encode(source, copied, n);
    EXPECT_EQ(m, BlowfishCipher::EncodedLength(n));
    EXPECT_EQ(cipher.Encode(inplace, inplace, n), m);
    EXPECT_EQ(memcmp(copied, inplace, size_t(m)), 0) << n;
    uint8_t back[24];
    cipher.Decode(copied, back, uint32_t(m));
    EXPECT_EQ(memcmp(back, source, size_t(n)), 0) << n;
    // The padding comes back as zeros: for n = 9, m is 16 and bytes 9 to 15 must be 0. Decode does
    // not report the original length.
    for (int32_t i = n; i < m; ++i) EXPECT_EQ(back[i], 0) << n << " " << i;
    cipher.Decode(inplace, inplace, uint32_t(m));
    EXPECT_EQ(memcmp(inplace, back, size_t(m)), 0) << n;
  }
}

// Fixed results hold the hex format in place. Each half is written low byte first, so a half of
// 0x4EF99745 prints as 4597f94e. The 11 bytes of "hello world" fill two blocks and give 32 digits;
// an empty text has no block and gives none.
TEST(TextCipher, KnownCiphertexts) {
  EXPECT_EQ(Encrypt(std::string(8, '\0'), std::string(8, '\0')), "4597f94e78dd9861");
  EXPECT_EQ(Encrypt("abcde", "hello world"), "7c74aa549f5c12ec55afe1f027effbd3");
  EXPECT_EQ(Decrypt("abcde", "7c74aa549f5c12ec55afe1f027effbd3"), "hello world");
  EXPECT_EQ(Encrypt("abcde", ""), "");
}

// Two digits for each enciphered byte: 9 characters are padded to 16 bytes and give 32 digits.
TEST(TextCipher, CiphertextLengths) {
  struct Case { int n; size_t digits; } cases[] = {{0, 0}, {1, 16}, {7, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 48}};
  for (auto c : cases) {
    std::string hex = Encrypt("key", std::string(size_t(c.n), 'q'));
    EXPECT_EQ(hex.size(), c.digits) << c.n;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
  // A short block is the text followed by zero bytes.
  EXPECT_EQ(Encrypt("key", "x"), Encrypt("key", std::string("x\0\0\0\0\0\0\0", 8)));
}

TEST(TextCipher, RoundTrips) {
  const char* keys[] = {"k", "abcde", "eight888", "nine99999", "a much longer key of many characters"};
  for (const char* key : keys) {
    // Lengths up to 33 reach a fifth block, and the keys are shorter than, equal to and longer
    // than one block.
    for (size_t n = 0; n <= 33; ++n) {
      std::string text;
      // The remainder is 0 to 254, so the added 1 gives bytes 1 to 255. A zero must not occur,
      // because the deciphered text would end there.
      for (size_t i = 0; i < n; ++i) text += char(1 + (i * 53 + n) % 255);
      EXPECT_EQ(Decrypt(key, Encrypt(key, text)), text) << key << " " << n;
    }
  }
  // A zero byte inside the text cuts the deciphered text there.
  EXPECT_EQ(Decrypt("abcde", Encrypt("abcde", std::string("abc\0def", 7))), "abc");
}

TEST(TextCipher, DecryptLowerCasesItsArgumentAndReadsEitherCase) {
  EngineString key("abcde");
  EngineString hex("7C74AA549F5C12EC55AFE1F027EFFBD3");
  EngineString out = DecryptString(key, hex);
  EXPECT_STREQ(out.data, "hello world");
  // The lower-casing happens in the caller's own string, so code that still needs the original
  // spelling has to copy it first.
  EXPECT_STREQ(hex.data, "7c74aa549f5c12ec55afe1f027effbd3");
}

// One letter of the key changes case. A wrong key is expected to yield a different text, not an
// error.
TEST(TextCipher, WrongKeyGivesAnotherText) {
  std::string hex = Encrypt("secret", "player one 1200");
  EXPECT_NE(Decrypt("secreT", hex), "player one 1200");
  EXPECT_NE(Encrypt("secreT", "player one 1200"), hex);
}

// Hex is read in pairs of digits, and the bytes are completed with zeros to a whole block. A
// character's value is not limited to 15: "0g" is 0 * 16 + 16 = 16, the same byte as "10".
TEST(TextCipher, OddAndShortHexLengths) {
  std::string hex = Encrypt("abcde", "hello world");
  std::string first = hex.substr(0, 16);
  // A 17th digit is ignored; an 18th makes a second block completed by zero bytes.
  EXPECT_EQ(Decrypt("abcde", first + "7"), Decrypt("abcde", first));
  // Blocks are enciphered independently, so the first 16 digits alone give the first 8 characters.
  EXPECT_EQ(Decrypt("abcde", first), "hello wo");
  EXPECT_EQ(Decrypt("abcde", first + "ab"), Decrypt("abcde", first + "ab00000000000000"));
  // A single digit makes no whole byte, hence no block and an empty text.
  EXPECT_EQ(Decrypt("abcde", "a"), "");
  EXPECT_EQ(Decrypt("abcde", ""), "");
  // Characters that are no hexadecimal digits are read, not rejected: 'g' counts as 16.
  EXPECT_EQ(Decrypt("abcde", "0g"), Decrypt("abcde", "10"));
}

TEST(TextCipher, OnlyTheFirst72KeyBytesCount) {
  std::string key;
  for (int i = 0; i < 100; ++i) key += char('A' + i % 26);
  std::string text = "long keys are accepted";
  EXPECT_EQ(Encrypt(key, text), Encrypt(key.substr(0, 72), text));
  // The 72nd key byte is 'A' + 71 % 26 = 'T'. With only 71 bytes the walk wraps there and takes
  // the first byte, 'A', so the schedules differ.
  EXPECT_NE(Encrypt(key.substr(0, 71), text), Encrypt(key.substr(0, 72), text));
  EXPECT_EQ(Decrypt(key, Encrypt(key.substr(0, 72), text)), text);
}

// Guards against a schedule carried over from an earlier call because two keys were taken for
// equal, for example by a comparison that stops at a zero byte or ignores the length.
TEST(TextCipher, KeysInTurnEachKeepTheirOwnSchedule) {
  // Keys that differ only after a zero byte, in length alone, or not at all.
  const std::string keys[] = {std::string("a\0b", 3), std::string("a\0c", 3), "a", "", std::string("a\0b", 3)};
  std::string fresh[5];
  for (int i = 0; i < 5; ++i) {
    // A new cipher for each key gives a reference that no earlier key can have influenced.
    BlowfishCipher cipher;
    KeyWith(cipher, keys[i]);
    uint8_t block[8] = {'s', 'c', 'o', 'r', 'e', 0, 0, 0};
    cipher.Encode(block, block, 8);
    // High half of the byte first, as in the text layer: 0x4E gives "4e".
    for (uint8_t b : block) fresh[i] += "0123456789abcdef"[b >> 4], fresh[i] += "0123456789abcdef"[b & 15];
  }
  // The last key equals the first, so the second round starts with an unchanged key, while the
  // other steps switch to a different one.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Encrypt(keys[i], "score"), fresh[i]) << i;
      EXPECT_EQ(Decrypt(keys[i], fresh[i]), "score") << i;
    }
  EXPECT_NE(fresh[0], fresh[1]);
  EXPECT_NE(fresh[0], fresh[2]);
}

}  // namespace
