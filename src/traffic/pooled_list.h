#pragma once
// A list whose elements never move: storage comes in fixed chunks that are kept when the list is
// cleared. The traffic's vehicle list lives in one, because every vehicle's handler holds a
// pointer to its own record, and appending a vehicle must not invalidate the others'.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tc {

template <class T, size_t ChunkSize = 256>
class PooledList {
 public:
  PooledList() = default;
  PooledList(const PooledList& o) {
    for (size_t i = 0; i < o.size_; ++i) push_back(o[i]);
  }
  PooledList& operator=(const PooledList& o) {
    if (this != &o) {
      clear();
      for (size_t i = 0; i < o.size_; ++i) push_back(o[i]);
    }
    return *this;
  }
  ~PooledList() { clear(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return *Slot(i); }
  const T& operator[](size_t i) const { return *Slot(i); }
  T& back() { return *Slot(size_ - 1); }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == chunks_.size() * ChunkSize) chunks_.push_back(std::make_unique<Chunk>());
    T* slot = Slot(size_);
    new (slot) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  T& push_back(const T& v) { return emplace_back(v); }

  // Destroys every element; the chunks stay allocated for the next fill.
  void clear() {
    for (size_t i = size_; i > 0; --i) Slot(i - 1)->~T();
    size_ = 0;
  }

  // Index-based iteration keeps the element addresses valid while the list grows.
  template <class Self>
  struct Iter {
    Self* list;
    size_t i;
    auto& operator*() const { return (*list)[i]; }
    Iter& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iter& o) const { return i != o.i; }
  };
  Iter<PooledList> begin() { return {this, 0}; }
  Iter<PooledList> end() { return {this, size_}; }
  Iter<const PooledList> begin() const { return {this, 0}; }
  Iter<const PooledList> end() const { return {this, size_}; }

 private:
  struct Chunk {
    alignas(T) unsigned char bytes[sizeof(T) * ChunkSize];
  };
  T* Slot(size_t i) const {
    return std::launder(reinterpret_cast<T*>(chunks_[i / ChunkSize]->bytes) + i % ChunkSize);
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  size_t size_ = 0;
};

}  // namespace tc
