// The engine's growable list: one contiguous buffer that grows by an owner-chosen step
// above an owner-chosen minimum, so documents and vertex lists reallocate rarely.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "error_words.h"
#include "slot_storage.h"

// A list that has grown this many steps past its minimum grows by half its size at least:
// the step alone would make filling a long list cost the square of its length.
constexpr int64_t kLinearGrowthSteps = 4;

// The least capacity a list of `capacity` slots grows to: nothing beyond what the step asks
// while the list is small, then half as much again, rounded up to whole steps.
inline int64_t GeometricGrowthFloor(int64_t capacity, int64_t step, int64_t minimum) {
  if (step < 1) step = 1;
  if (capacity <= 0 || capacity < minimum + kLinearGrowthSteps * step) return 0;
  int64_t grown = capacity + (capacity + 1) / 2;
  return (grown + step - 1) / step * step;
}

// The capacity that Reserve(n) gives a list of `capacity` slots (n not below it): the minimum
// for n up to it, else the next multiple of the step above n; past the first steps at least
// the geometric floor. May exceed 32 bits; the caller refuses that.
inline int64_t GrowableArrayCapacity(int64_t capacity, int64_t n, int32_t growBy, int32_t minCapacity) {
  int64_t step = growBy > 0 ? growBy : 1;  // a zero step would divide by zero
  int64_t fresh = n <= minCapacity ? minCapacity : step * (n / step + 1);
  int64_t floor = GeometricGrowthFloor(capacity, step, minCapacity);
  // The floor never makes a growth fail that the step alone would allow.
  if (floor > fresh && floor <= INT32_MAX) fresh = floor;
  return fresh;
}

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

  // The elements after i move down one place: the order of the rest is kept.
  void RemoveAtKeepingOrder(int32_t i) {
    for (int32_t k = i; k + 1 < count; ++k) data[k] = std::move(data[k + 1]);
    --count;
  }

  // Puts value at position i; the elements from i on move up one place.
  void InsertAt(int32_t i, T&& value) {
    T keep(std::move(value));  // growing may release the storage that value lies in
    ReserveWide(int64_t(count) + 1);
    for (int32_t k = count; k > i; --k) data[k] = std::move(data[k - 1]);
    data[i] = std::move(keep);
    ++count;
  }

  // Room for exactly n elements when there is less: for a list that is whole, so that it
  // holds what it needs and not a first block. Later growth keeps the list's own steps.
  void ReserveExact(int32_t n) {
    if (capacity < n && n > 0) Relocate(n);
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
    return Relocate(GrowableArrayCapacity(capacity, n, growBy, minCapacity));
  }

  bool Relocate(int64_t fresh) {
    if (fresh > INT32_MAX) FatalOutOfMemory();
    T* storage = slot_storage::Allocate<T>(fresh);
    if (!storage) FatalOutOfMemory();
    // Elements move across: the 3D meshes own GPU names that must not be duplicated. Each
    // slot is made once, by the move or empty; the old slots are destroyed after.
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (count > 0) memcpy(static_cast<void*>(storage), static_cast<const void*>(data), size_t(count) * sizeof(T));
    } else {
      for (int32_t i = 0; i < count; ++i) ::new (static_cast<void*>(storage + i)) T(std::move(data[i]));
    }
    slot_storage::ConstructAll(storage + count, fresh - count);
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
