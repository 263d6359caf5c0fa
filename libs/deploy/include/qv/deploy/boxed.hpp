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
#include <memory>
#include <optional>
#include <utility>

namespace qv::deploy {

template <class T>
class Boxed {
 public:
  using value_type = T;

  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(const T& v) : p_(std::make_unique<T>(v)) {}
  Boxed(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  Boxed(const std::optional<T>& v) : p_(v ? std::make_unique<T>(*v) : nullptr) {}
  Boxed(std::optional<T>&& v) : p_(v ? std::make_unique<T>(std::move(*v)) : nullptr) {}
  Boxed(const Boxed& o) : p_(o.get() ? std::make_unique<T>(*o.get()) : nullptr) {}
  Boxed(Boxed&& o) noexcept : p_(std::move(o.p_)), lent_(std::exchange(o.lent_, nullptr)) {}
  ~Boxed() = default;

  // A box that points at `v` without owning it; see the rules above.
  static Boxed borrow(const T& v) {
    Boxed b;
    b.lent_ = &v;
    return b;
  }
  bool is_borrowed() const { return lent_ != nullptr; }

  Boxed& operator=(const Boxed& o) {
    if (this != &o) {
      p_ = o.get() ? std::make_unique<T>(*o.get()) : nullptr;
      lent_ = nullptr;
    }
    return *this;
  }
  Boxed& operator=(Boxed&& o) noexcept {
    if (this != &o) {
      p_ = std::move(o.p_);
      lent_ = std::exchange(o.lent_, nullptr);
    }
    return *this;
  }
  Boxed& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  Boxed& operator=(const T& v) {
    lent_ = nullptr;
    if (p_) *p_ = v;
    else p_ = std::make_unique<T>(v);
    return *this;
  }
  Boxed& operator=(T&& v) {
    lent_ = nullptr;
    if (p_) *p_ = std::move(v);
    else p_ = std::make_unique<T>(std::move(v));
    return *this;
  }

  explicit operator bool() const { return has_value(); }
  bool has_value() const { return p_ != nullptr || lent_ != nullptr; }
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
    p_.reset();
    lent_ = nullptr;
  }
  template <class... A>
  T& emplace(A&&... args) {
    lent_ = nullptr;
    p_ = std::make_unique<T>(std::forward<A>(args)...);
    return *p_;
  }
  // The value as an optional copy, for callers that keep one.
  std::optional<T> to_optional() const { return has_value() ? std::optional<T>(*get()) : std::nullopt; }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.has_value() || !b.has_value()) return !a.has_value() && !b.has_value();
    return *a.get() == *b.get();
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.has_value(); }

 private:
  const T* get() const { return lent_ ? lent_ : p_.get(); }
  // The value for writing: a borrowed one is copied first.
  T* own() {
    if (lent_) {
      p_ = std::make_unique<T>(*lent_);
      lent_ = nullptr;
    }
    return p_.get();
  }

  std::unique_ptr<T> p_;
  const T* lent_ = nullptr;  // set only while borrowing; then p_ is empty
};

}  // namespace qv::deploy
