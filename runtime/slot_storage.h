// Raw element storage shared by the engine's containers: allocation that never throws,
// construction and destruction of every slot for types that need it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace slot_storage {

// Plain data (trivially constructible and copyable) lives in raw memory and moves by memcpy.
template <typename T>
inline constexpr bool kPlain = std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>;
template <typename T>
inline constexpr bool kNeedsConstruction = !kPlain<T>;
template <typename T>
inline constexpr bool kNeedsDestruction = !std::is_trivially_destructible_v<T>;

// Storage for n slots, uninitialised; null when it cannot be had. n is at most INT32_MAX,
// so the byte count cannot overflow 64 bits for any element size the engine uses.
template <typename T>
T* Allocate(int64_t n) {
  uint64_t bytes = uint64_t(n) * sizeof(T);
  if (n < 0 || bytes / sizeof(T) != uint64_t(n) || bytes > uint64_t(PTRDIFF_MAX)) return nullptr;
  void* p;
  if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    p = ::operator new(size_t(bytes), std::align_val_t(alignof(T)), std::nothrow);
  else
    p = ::operator new(size_t(bytes), std::nothrow);
  return static_cast<T*>(p);
}

template <typename T>
void Free(T* p) {
  if (!p) return;
  if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    ::operator delete(static_cast<void*>(p), std::align_val_t(alignof(T)));
  else
    ::operator delete(static_cast<void*>(p));
}

// Default-constructs slots [0, n) for types that have construction; plain data stays raw.
template <typename T>
void ConstructAll(T* p, int64_t n) {
  if constexpr (kNeedsConstruction<T>)
    for (int64_t i = 0; i < n; ++i) ::new (static_cast<void*>(p + i)) T();
}

// Destroys slots from the last to the first.
template <typename T>
void DestroyAll(T* p, int64_t n) {
  if constexpr (kNeedsDestruction<T>)
    for (int64_t i = n; i-- > 0;) p[i].T::~T();  // each slot holds exactly a T
}

}  // namespace slot_storage
