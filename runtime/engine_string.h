// The engine's one 8-bit text type.
#pragma once
#include <cstdint>

// Sixteen zero bytes shared by every empty string that owns nothing. Never written.
extern char SharedEmptyBuffer[16];

struct EngineString {
  char* data;         // always NUL-terminated, never null
  uint32_t capacity;  // bytes owned at data, 0 when data is SharedEmptyBuffer
  int32_t length;     // bytes before the terminator (may cover embedded NULs)

  EngineString() noexcept : data(SharedEmptyBuffer), capacity(0), length(0) {}
  EngineString(const EngineString& other);
  EngineString(EngineString&& other) noexcept;
  explicit EngineString(const char* text);
  ~EngineString();
  EngineString& operator=(const EngineString& other) {
    Assign(other);
    return *this;
  }
  EngineString& operator=(EngineString&& other) noexcept;
  EngineString& operator=(const char* text) {
    AssignCString(text);
    return *this;
  }

  static EngineString FromCString(const char* text);
  static EngineString CopyFrom(const EngineString& other);
  static EngineString FromInt(int32_t value);
  static EngineString FromDouble(double value);
  static EngineString FromFloat(float value);
  static EngineString FromWide(const wchar_t* text);
  // Bytes that may hold NULs; not one of the classic constructors but used by readers.
  static EngineString FromBytes(const char* bytes, int32_t n);

  void InitEmpty();
  void Assign(const EngineString& other);
  void AssignCString(const char* text);
  void AssignCStringExact(const char* text);
  void AssignWide(const wchar_t* text);
  void Append(const EngineString& other);
  void AppendCString(const char* text);
  void AppendChar(char c);
  void AppendBytes(const char* bytes, int32_t n);

  void Reserve(uint32_t n, bool keep);
  char* GetBuffer(uint32_t n);
  void SyncLength();
  int32_t ScanLength() const;
  void Truncate(int32_t n);
  int32_t EqualsExact(const EngineString& other) const;
  const wchar_t* ToWide() const;

  // Text to number as the operators read it (string_operators.cpp): the longest leading
  // decimal number of data, 0 without one; ToInt reads digits only and saturates.
  double ToDouble() const;
  int32_t ToInt() const;

  // In-place text functions (text_functions.cpp); case changes touch ASCII letters only.
  void ToUpperInPlace();
  void ToLowerInPlace();
  void TrimControlTail();

  const char* c_str() const { return data; }
  bool IsEmpty() const { return length == 0; }
  void Swap(EngineString& other) noexcept;

 private:
  void Release();
};

EngineString ConcatStrings(const EngineString& left, const EngineString& right);
EngineString ConcatCStringString(const char* left, const EngineString& right);
EngineString ConcatStringCString(const EngineString& left, const char* right);
EngineString ConcatCStrings(const char* left, const char* right);

// Copies n bytes between buffers that do not overlap, a word at a time when aligned.
void CopyBytes(void* destination, const void* source, uint32_t n);
