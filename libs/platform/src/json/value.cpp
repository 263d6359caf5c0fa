#include "qv/platform/json/value.hpp"

#include <algorithm>

namespace qv::json {

Object::Object() noexcept = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

bool operator==(const Object& a, const Object& b) {
  if (a.key_order_ && b.key_order_) return a.members_ == b.members_;
  return a.sorted().members_ == b.sorted().members_;
}

JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue::JsonValue(Integer n) noexcept {
  if (n.negative) {
    v_.emplace<std::int64_t>(static_cast<std::int64_t>(n.bits));
  } else {
    v_.emplace<std::uint64_t>(n.bits);
  }
}

bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

Object::Object(std::initializer_list<Member> members) : Object(from_members(std::vector<Member>(members))) {}

Object Object::from_members(std::vector<Member> members) {
  // Text written by this program already has its keys in order, each once.
  bool ordered = true;
  for (std::size_t i = 1; i < members.size() && ordered; ++i) ordered = members[i - 1].key < members[i].key;
  if (ordered) {
    Object o;
    o.members_ = std::move(members);
    return o;
  }
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of equal keys keep the last one given.
  std::vector<Member> out;
  out.reserve(members.size());
  for (auto& m : members) {
    if (!out.empty() && out.back().key == m.key) {
      out.back().value = std::move(m.value);
    } else {
      out.push_back(std::move(m));
    }
  }
  Object o;
  o.members_ = std::move(out);
  return o;
}

Object Object::in_document_order(std::vector<Member> members) {
  Object o;
  o.members_ = std::move(members);
  o.key_order_ = false;
  return o;
}

Object Object::in_given_order(std::vector<Member> members) {
  Object o = in_document_order(std::move(members));
  o.written_as_given_ = true;
  return o;
}

Object Object::sorted() const {
  if (key_order_) return *this;
  return from_members(members_);
}

void Object::restore_key_order() {
  if (key_order_) return;
  *this = from_members(std::move(members_));
}

std::size_t Object::lower_bound(std::string_view key) const noexcept {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
  return static_cast<std::size_t>(it - members_.begin());
}

const JsonValue* Object::find(std::string_view key) const noexcept {
  if (!key_order_) {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
      if (it->key == key) return &it->value;
    }
    return nullptr;
  }
  std::size_t i = lower_bound(key);
  return i < members_.size() && members_[i].key == key ? &members_[i].value : nullptr;
}

JsonValue* Object::find(std::string_view key) noexcept {
  restore_key_order();
  std::size_t i = lower_bound(key);
  return i < members_.size() && members_[i].key == key ? &members_[i].value : nullptr;
}

JsonValue& Object::insert_or_assign(std::string key, JsonValue value) {
  restore_key_order();
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) {
    members_[i].value = std::move(value);
    return members_[i].value;
  }
  auto it = members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(i), Member{std::move(key), std::move(value)});
  return it->value;
}

JsonValue& Object::operator[](std::string_view key) {
  restore_key_order();
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) return members_[i].value;
  auto it = members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(i), Member{std::string(key), JsonValue()});
  return it->value;
}

bool Object::erase(std::string_view key) {
  restore_key_order();
  std::size_t i = lower_bound(key);
  if (i < members_.size() && members_[i].key == key) {
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

}  // namespace qv::json
