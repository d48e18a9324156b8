// The engine's growable list: one contiguous buffer that grows by an owner-chosen step
// above an owner-chosen minimum, so documents and vertex lists reallocate rarely.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runtime/error_words.h"
#include "runtime/slot_storage.h"

template <typename T>
struct GrowableArray {
  T* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t growBy = 128;
  int32_t minCapacity = 512;

  GrowableArray() = default;
  GrowableArray(const GrowableArray& source) { CopyFrom(source); }
  GrowableArray(GrowableArray&& other) noexcept { SwapWith(other); }
  ~GrowableArray() { Clear(true); }

  GrowableArray& operator=(const GrowableArray& source) {
    GrowableArray copy(source);  // built first: source may be this very list
    SwapWith(copy);
    return *this;
  }
  GrowableArray& operator=(GrowableArray&& other) noexcept {
    if (this != &other) {
      Clear(true);
      SwapWith(other);
    }
    return *this;
  }

  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }

  // Room for at least n elements. Always true: a failed allocation ends the process.
  bool Reserve(int32_t n) { return ReserveWide(n); }

  void Append(const T& value) {
    if (capacity > count) {
      data[count] = value;
    } else if (PointsIntoStorage(&value)) {
      T keep(value);  // growing releases the storage that value lies in
      ReserveWide(int64_t(count) + 1);
      data[count] = std::move(keep);
    } else {
      ReserveWide(int64_t(count) + 1);
      data[count] = value;
    }
    ++count;
  }

  void Append(T&& value) {
    if (capacity > count) {
      data[count] = std::move(value);
    } else if (PointsIntoStorage(&value)) {
      T keep(std::move(value));
      ReserveWide(int64_t(count) + 1);
      data[count] = std::move(keep);
    } else {
      ReserveWide(int64_t(count) + 1);
      data[count] = std::move(value);
    }
    ++count;
  }

  // Plain data only: the caller writes the n elements next.
  void SetCount(int32_t n) {
    static_assert(std::is_trivially_copyable_v<T>, "SetCount leaves elements unwritten");
    if (n < 0) n = 0;
    if (capacity <= n) ReserveWide(n);
    count = n;
  }

  // The last element takes position i; the order of the rest changes.
  void RemoveAt(int32_t i) {
    if (i != count - 1) data[i] = std::move(data[count - 1]);
    --count;
  }

  void Clear(bool release) {
    if (release && data) {
      slot_storage::DestroyAll(data, capacity);
      slot_storage::Free(data);
      data = nullptr;
      capacity = 0;
    }
    count = 0;
  }

  void SwapWith(GrowableArray& other) noexcept {
    std::swap(data, other.data);
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
    std::swap(growBy, other.growBy);
    std::swap(minCapacity, other.minCapacity);
  }

 private:
  bool PointsIntoStorage(const T* p) const {
    // Compared as integers: pointers into different objects have no order.
    auto at = reinterpret_cast<uintptr_t>(p);
    auto begin = reinterpret_cast<uintptr_t>(data);
    return data && at >= begin && at < begin + uintptr_t(capacity) * sizeof(T);
  }

  // Counts above INT32_MAX cannot be represented and end the process like a failed
  // allocation.
  bool ReserveWide(int64_t n) {
    if (capacity > n) return true;
    int64_t step = growBy > 0 ? growBy : 1;  // a zero step would divide by zero
    int64_t fresh = n <= minCapacity ? minCapacity : step * (n / step + 1);
    if (fresh > INT32_MAX) FatalOutOfMemory();
    T* storage = slot_storage::Allocate<T>(fresh);
    if (!storage) FatalOutOfMemory();
    slot_storage::ConstructAll(storage, fresh);
    // Elements move across: the 3D meshes own GPU names that must not be duplicated.
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (count > 0) memcpy(static_cast<void*>(storage), static_cast<const void*>(data), size_t(count) * sizeof(T));
    } else {
      for (int32_t i = 0; i < count; ++i) storage[i] = std::move(data[i]);
    }
    slot_storage::DestroyAll(data, capacity);
    slot_storage::Free(data);
    data = storage;
    capacity = int32_t(fresh);
    return true;
  }

  void CopyFrom(const GrowableArray& source) {
    // The copy keeps the default step and minimum while it grows, then takes the source's.
    ReserveWide(source.capacity);
    for (int32_t i = 0; i < source.count; ++i) data[i] = source.data[i];
    count = source.count;
    growBy = source.growBy;
    minCapacity = source.minCapacity;
  }
};
