#pragma once
// An optional value kept on the heap. A deploy op holds a new and a previous file record of which
// most ops use only one: boxed, the absent one costs a pointer instead of a whole record, and a
// plan of a hundred thousand ops stays small.
//
// A box may also borrow its value (`Boxed::borrow`): it then points at a record someone else keeps,
// such as the entry of a journal that a removal op undoes, and the plan holds no second copy of it.
// The lender must outlive the box and not change the record while it is lent. The rules:
//   - moving a box moves the borrow (no copy is made);
//   - copying a borrowing box gives an owning box with a copy of the value, so that a copy never
//     depends on the lender's lifetime;
//   - anything that could change the value (non-const access, assigning a value) first gives the box
//     its own copy: the lender's record is never written through a box;
//   - comparisons look at the values only: a borrowing box equals an owning box of an equal value.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace qv::deploy {

template <class T>
class Boxed {
  // The box is one word: the value's address, its lowest bit set while borrowing. A box of an
  // owning and a lent pointer side by side made a journal entry 328 bytes and its node in the
  // journal's map 392, which the allocator serves from blocks of 448; one word each makes them 320
  // and 384, served from blocks of 384, so that a journal of 100,000 files holds 6 MiB less (and a
  // plan's desired files, 232 bytes in blocks of 256 before, 224 now in blocks of 224, 3 MiB less).
  static_assert(alignof(T) >= 2, "the lowest bit of the value's address marks a borrow");

 public:
  using value_type = T;

  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(const T& v) : bits_(owning(new T(v))) {}
  Boxed(T&& v) : bits_(owning(new T(std::move(v)))) {}
  Boxed(const std::optional<T>& v) : bits_(v ? owning(new T(*v)) : 0) {}
  Boxed(std::optional<T>&& v) : bits_(v ? owning(new T(std::move(*v))) : 0) {}
  Boxed(const Boxed& o) : bits_(o.get() ? owning(new T(*o.get())) : 0) {}
  Boxed(Boxed&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  ~Boxed() { drop(); }

  // A box that points at `v` without owning it; see the rules above.
  static Boxed borrow(const T& v) {
    Boxed b;
    b.bits_ = reinterpret_cast<std::uintptr_t>(&v) | kLent;
    return b;
  }
  bool is_borrowed() const { return (bits_ & kLent) != 0; }

  Boxed& operator=(const Boxed& o) {
    if (this != &o) {
      const std::uintptr_t copy = o.get() ? owning(new T(*o.get())) : 0;
      drop();
      bits_ = copy;
    }
    return *this;
  }
  Boxed& operator=(Boxed&& o) noexcept {
    if (this != &o) {
      drop();
      bits_ = std::exchange(o.bits_, 0);
    }
    return *this;
  }
  Boxed& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  Boxed& operator=(const T& v) {
    if (T* p = owned()) *p = v;
    else bits_ = owning(new T(v));
    return *this;
  }
  Boxed& operator=(T&& v) {
    if (T* p = owned()) *p = std::move(v);
    else bits_ = owning(new T(std::move(v)));
    return *this;
  }

  explicit operator bool() const { return has_value(); }
  bool has_value() const { return bits_ != 0; }
  T& operator*() { return *own(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return own(); }
  const T* operator->() const { return get(); }
  T& value() {
    if (!has_value()) throw std::bad_optional_access();
    return *own();
  }
  const T& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return *get();
  }
  void reset() {
    drop();
    bits_ = 0;
  }
  template <class... A>
  T& emplace(A&&... args) {
    T* made = new T(std::forward<A>(args)...);
    drop();
    bits_ = owning(made);
    return *made;
  }
  // The value as an optional copy, for callers that keep one.
  std::optional<T> to_optional() const { return has_value() ? std::optional<T>(*get()) : std::nullopt; }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.has_value() || !b.has_value()) return !a.has_value() && !b.has_value();
    return *a.get() == *b.get();
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.has_value(); }

 private:
  static constexpr std::uintptr_t kLent = 1;
  static std::uintptr_t owning(T* p) { return reinterpret_cast<std::uintptr_t>(p); }
  const T* get() const { return reinterpret_cast<const T*>(bits_ & ~kLent); }
  // The value this box owns, or null (none, or borrowed).
  T* owned() const { return is_borrowed() ? nullptr : reinterpret_cast<T*>(bits_); }
  void drop() { delete owned(); }
  // The value for writing: a borrowed one is copied first.
  T* own() {
    if (is_borrowed()) bits_ = owning(new T(*get()));
    return reinterpret_cast<T*>(bits_);
  }

  std::uintptr_t bits_ = 0;  // the value's address; its lowest bit set while borrowing
};

}  // namespace qv::deploy
