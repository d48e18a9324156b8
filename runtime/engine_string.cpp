/*
 * Keeps each text in a heap buffer that one object owns, or in the static SharedEmptyBuffer while
 * it owns none; capacity 0 marks that second case, where the buffer is neither written nor freed.
 * Reserve sizes new buffers, except in AssignCStringExact, and its caller then writes bytes,
 * terminator and length. Code that writes through the raw pointer calls SyncLength afterwards to
 * bring length back in line. Sizes beyond the signed 32-bit range and failed allocations end in
 * FatalOutOfMemory, so callers get no failure result to check.
 */
#include "runtime/engine_string.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/error_codes.h"
#include "runtime/number_text.h"

char SharedEmptyBuffer[16] = {};

namespace {

char* AllocateBuffer(uint64_t bytes) {
  char* p = new (std::nothrow) char[bytes];
  if (!p) FatalOutOfMemory();
  return p;
}

void ReleaseBuffer(char* p) {
  if (p && p != SharedEmptyBuffer) delete[] p;
}

// Within the receiver's own buffer? Then a source must be copied before the buffer goes.
bool PointsInto(const char* p, const EngineString& s) {
  return s.capacity != 0 && p >= s.data && p < s.data + s.capacity;
}

uint32_t CStringLength(const char* text) {
  size_t n = strlen(text);
  // The margin of 32 covers the terminator and Reserve's rounding, at most 17 bytes together, so a
  // length accepted here also passes the size check there.
  if (n > size_t(INT32_MAX) - 32) FatalOutOfMemory();
  return uint32_t(n);
}

wchar_t WideScratch[512];

}  // namespace

void CopyBytes(void* destination, const void* source, uint32_t n) {
  // memcpy already moves aligned words; the rule is what callers rely on, not the loop.
  if (n) memcpy(destination, source, n);
}

// Leaves a valid empty string and not just freed memory: move assignment swaps this state into its
// source.
void EngineString::Release() {
  ReleaseBuffer(data);
  data = SharedEmptyBuffer;
  capacity = 0;
  length = 0;
}

// Makes room for n bytes and a terminator, and never shrinks. length is left alone, so after keep
// = false the caller must set it.
void EngineString::Reserve(uint32_t n, bool keep) {
  if (n == 0 || uint64_t(capacity) >= uint64_t(n) + 1) return;
  // Rounds to sixteens with at least one spare byte: n = 14 gives 0 + 16 = 16, n = 15 gives 16 +
  // 16 = 32. In 32 bits, n = 0xFFFFFFF8 would wrap to 0.
  uint64_t bytes = ((uint64_t(n) + 1) & ~uint64_t(15)) + 16;
  // The length is a signed 32-bit count: anything beyond it cannot be represented.
  if (bytes > uint64_t(INT32_MAX)) FatalOutOfMemory();
  char* fresh = AllocateBuffer(bytes);
  if (keep && length > 0) {
    CopyBytes(fresh, data, uint32_t(length));
    fresh[length] = 0;
  } else {
    memset(fresh, 0, 4);
  }
  ReleaseBuffer(data);
  data = fresh;
  capacity = uint32_t(bytes);
}

EngineString::EngineString(const EngineString& other) : EngineString() {
  if (other.length == 0) return;
  Reserve(uint32_t(other.length), false);
  length = other.length;
  CopyBytes(data, other.data, uint32_t(length));
  data[length] = 0;
}

EngineString::EngineString(EngineString&& other) noexcept
    : data(other.data), capacity(other.capacity), length(other.length) {
  other.data = SharedEmptyBuffer;
  other.capacity = 0;
  other.length = 0;
}

EngineString::EngineString(const char* text) : EngineString() {
  if (!text || !*text) return;
  uint32_t n = CStringLength(text);
  Reserve(n, false);
  CopyBytes(data, text, n + 1);
  length = int32_t(n);
}

EngineString::~EngineString() { Release(); }

EngineString& EngineString::operator=(EngineString&& other) noexcept {
  // Without this test a self-move would release its own text.
  if (this != &other) {
    Release();
    Swap(other);
  }
  return *this;
}

void EngineString::Swap(EngineString& other) noexcept {
  char* d = data;
  uint32_t c = capacity;
  int32_t l = length;
  data = other.data;
  capacity = other.capacity;
  length = other.length;
  other.data = d;
  other.capacity = c;
  other.length = l;
}

EngineString EngineString::FromCString(const char* text) { return EngineString(text); }
EngineString EngineString::CopyFrom(const EngineString& other) { return EngineString(other); }

EngineString EngineString::FromInt(int32_t value) {
  EngineString s;
  // Asking for 15 yields 32 bytes; the longest result, -2147483648, takes 12 with its terminator.
  s.Reserve(15, false);
  FormatIntText(value, s.data);
  s.SyncLength();
  return s;
}

EngineString EngineString::FromDouble(double value) {
  EngineString s;
  s.Reserve(63, false);
  FormatNumberText(value, s.data);
  s.SyncLength();
  return s;
}

EngineString EngineString::FromFloat(float value) { return FromDouble(double(value)); }

EngineString EngineString::FromWide(const wchar_t* text) {
  EngineString s;
  s.AssignWide(text);
  return s;
}

EngineString EngineString::FromBytes(const char* bytes, int32_t n) {
  EngineString s;
  s.AppendBytes(bytes, n);
  return s;
}

// Frees nothing, unlike Release: a buffer still owned here would leak.
void EngineString::InitEmpty() {
  data = SharedEmptyBuffer;
  capacity = 0;
  length = 0;
}

void EngineString::Assign(const EngineString& other) {
  // Covers self-assignment and two strings that both sit on the shared buffer.
  if (other.data == data) return;
  if (other.length == 0) {
    // An owned buffer is kept for reuse; the shared one must not be written.
    if (capacity) data[0] = 0;
    length = 0;
    return;
  }
  Reserve(uint32_t(other.length), false);
  length = other.length;
  CopyBytes(data, other.data, uint32_t(length) + 1);
}

void EngineString::AssignCString(const char* text) {
  // The fresh string is built before the old buffer goes, so text may point into it.
  EngineString fresh(text);
  Swap(fresh);
}

void EngineString::AssignCStringExact(const char* text) {
  if (!text || !*text) {
    Release();
    return;
  }
  uint32_t n = CStringLength(text);
  // No rounding here: "world" gets exactly 6 bytes, so the next append reallocates.
  char* fresh = AllocateBuffer(uint64_t(n) + 1);
  CopyBytes(fresh, text, n + 1);  // before the release: text may lie in our buffer
  ReleaseBuffer(data);
  data = fresh;
  capacity = n + 1;
  length = int32_t(n);
}

void EngineString::AssignWide(const wchar_t* text) {
  // Latin-1 mapping: characters above 0xFF have no 8-bit form and end the text, as the
  // C library's conversion stops at its first failure.
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  if (n > size_t(INT32_MAX) - 32) FatalOutOfMemory();
  if (n == 0) {
    if (capacity) data[0] = 0;
    length = 0;
    return;
  }
  Reserve(uint32_t(n) + 1, false);
  size_t out = 0;
  for (; out < n; ++out) {
    // The characters 'a', 0x100, 'b' become "a" with length 1, although room was reserved for all
    // three.
    if (uint32_t(text[out]) > 0xFF) break;
    data[out] = char(text[out]);
  }
  data[out] = 0;
  length = int32_t(out);
}

void EngineString::Append(const EngineString& other) {
  if (other.length == 0) return;
  int32_t n = other.length;
  if (int64_t(length) + n > INT32_MAX - 32) FatalOutOfMemory();
  bool self = &other == this;
  Reserve(uint32_t(length) + uint32_t(n), true);
  const char* src = self ? data : other.data;  // read after the reserve
  CopyBytes(data + length, src, uint32_t(n));
  length += n;
  data[length] = 0;
}

void EngineString::AppendCString(const char* text) {
  if (!text || !*text) return;
  // Measured before anything is written: when text is the tail of this string, the append
  // overwrites the very terminator that ends it.
  uint32_t n = CStringLength(text);
  AppendBytes(text, int32_t(n));
}

void EngineString::AppendBytes(const char* bytes, int32_t n) {
  if (n <= 0) return;
  if (int64_t(length) + n > INT32_MAX - 32) FatalOutOfMemory();
  // A source inside our own buffer survives the reserve as an offset.
  bool inside = PointsInto(bytes, *this);
  ptrdiff_t offset = inside ? bytes - data : 0;
  Reserve(uint32_t(length) + uint32_t(n), true);
  const char* src = inside ? data + offset : bytes;
  // memmove, since a source range inside the buffer may run into the bytes being written.
  memmove(data + length, src, size_t(n));
  length += n;
  data[length] = 0;
}

void EngineString::AppendChar(char c) {
  if (length >= INT32_MAX - 32) FatalOutOfMemory();
  Reserve(uint32_t(length) + 1, true);
  data[length] = c;
  ++length;
  data[length] = 0;
}

// The old text is kept, but length knows nothing of what the caller writes: SyncLength must
// follow.
char* EngineString::GetBuffer(uint32_t n) {
  // Never hand out the shared empty buffer for writing.
  Reserve(n ? n : 1, true);
  return data;
}

void EngineString::SyncLength() {
  if (capacity == 0) {
    length = 0;
    return;
  }
  // The search is bounded by capacity because a caller may have filled the whole buffer; then the
  // last byte gives way to the terminator. Content with an embedded NUL is cut there.
  const void* nul = memchr(data, 0, capacity);
  if (nul) {
    length = int32_t(static_cast<const char*>(nul) - data);
  } else {
    data[capacity - 1] = 0;
    length = int32_t(capacity - 1);
  }
}

int32_t EngineString::ScanLength() const { return int32_t(strlen(data)); }

void EngineString::Truncate(int32_t n) {
  // No n passes this test on an empty string, so the shared buffer is never written.
  if (n >= 0 && n < length) {
    data[n] = 0;
    length = n;
  }
}

int32_t EngineString::EqualsExact(const EngineString& other) const {
  if (length != other.length) return 0;
  return memcmp(data, other.data, size_t(length)) == 0 ? 1 : 0;
}

// The result lives in one static array, so the next call on any string overwrites it. Longer texts
// are cut at 511 characters.
const wchar_t* EngineString::ToWide() const {
  int32_t n = length < 511 ? length : 511;
  int32_t i = 0;
  // The unsigned cast keeps 0xE9 at 233; a signed char would widen to a negative value.
  for (; i < n && data[i]; ++i) WideScratch[i] = wchar_t(static_cast<unsigned char>(data[i]));
  WideScratch[i] = 0;
  return WideScratch;
}

EngineString ConcatStrings(const EngineString& left, const EngineString& right) {
  EngineString s(left);
  s.Append(right);
  return s;
}

EngineString ConcatCStringString(const char* left, const EngineString& right) {
  EngineString s(left);
  s.Append(right);
  return s;
}

EngineString ConcatStringCString(const EngineString& left, const char* right) {
  EngineString s(left);
  s.AppendCString(right);
  return s;
}

EngineString ConcatCStrings(const char* left, const char* right) {
  EngineString s(left);
  s.AppendCString(right);
  return s;
}

double EngineString::ToDouble() const { return ParseNumberPrefix(data); }
int32_t EngineString::ToInt() const { return ParseIntPrefix(data); }

// The engine keeps the C locale's tables: only ASCII letters change case.
void EngineString::ToUpperInPlace() {
  for (int32_t i = 0; i < length; ++i)
    if (data[i] >= 'a' && data[i] <= 'z') data[i] = char(data[i] - 'a' + 'A');
}

void EngineString::ToLowerInPlace() {
  for (int32_t i = 0; i < length; ++i)
    if (data[i] >= 'A' && data[i] <= 'Z') data[i] = char(data[i] - 'A' + 'a');
}

// Strips trailing bytes below 32 but leaves spaces: "ab \r\n" becomes "ab ". Without the unsigned
// cast, bytes from 0x80 up would be negative where char is signed, and would be stripped too.
void EngineString::TrimControlTail() {
  while (length > 0 && static_cast<unsigned char>(data[length - 1]) < 32) data[--length] = 0;
}
