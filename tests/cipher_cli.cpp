// Line-driven front end to the text cipher for cross-checks from scripts.
// Each input line is "E <key hex> <text hex>" or "D <key hex> <cipher text>"; the answer
// line is the ciphertext, or the deciphered bytes as hexadecimal. "-" stands for empty.
#include <cstdio>
#include <iostream>
#include <string>

#include "runtime/text_cipher.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string ToHex(const char* data, int32_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

EngineString Text(const std::string& s) { return EngineString::FromBytes(s.data(), int32_t(s.size())); }

}  // namespace

int main() {
  std::string op, keyHex, arg;
  while (std::cin >> op >> keyHex >> arg) {
    EngineString key = Text(FromHex(keyHex));
    if (op == "E") {
      EngineString out = EncryptString(key, Text(FromHex(arg)));
      std::cout << (out.length ? out.data : "-") << "\n";
    } else {
      EngineString hex = Text(arg == "-" ? std::string() : arg);
      EngineString out = DecryptString(key, hex);
      std::string bytes = ToHex(out.data, out.length);
      std::cout << (bytes.empty() ? "-" : bytes) << "\n";
    }
  }
  return 0;
}
