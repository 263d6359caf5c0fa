#include "field_table.hpp"

#include "qv/manifest/install_rules/package_path.hpp"

namespace qv::manifest::read {
namespace {

class TableVisitor final : public json::RecordVisitor {
 public:
  TableVisitor(std::span<Field> fields, std::string_view array_expecting,
               std::function<Status(std::string, Reader&)> keep)
      : fields_(fields), seen_(fields.size(), false), array_expecting_(array_expecting),
        keep_(std::move(keep)) {}

  bool seen(std::size_t index) const override { return seen_[index]; }

  Status field(std::size_t index, Reader& value) override {
    seen_[index] = true;
    return fields_[index].read(value);
  }

  Status element(std::size_t index, Reader& value) override {
    seen_[index] = true;
    const Field& f = fields_[index];
    return f.next ? f.next(value) : f.read(value);
  }

  Status keep(std::string key, Reader& value) override {
    if (keep_) return keep_(std::move(key), value);
    return value.skip_value();
  }

  Status finish_object() override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].required && !seen_[i]) return std::unexpected(json::missing_field(fields_[i].key));
    }
    return {};
  }

  Status finish_array(std::size_t given) override {
    for (std::size_t i = given; i < fields_.size(); ++i) {
      if (fields_[i].required || fields_[i].required_in_array) {
        return std::unexpected(json::invalid_length(i, array_expecting_));
      }
    }
    return {};
  }

 private:
  std::span<Field> fields_;
  std::vector<bool> seen_;
  std::string_view array_expecting_;
  std::function<Status(std::string, Reader&)> keep_;
};

Status read_table(Reader& reader, std::string_view expecting, std::string_view array_expecting,
                  std::span<Field> fields, json::Unknown unknown, bool array_form,
                  std::function<Status(std::string, Reader&)> keep, MemberIndex member_index) {
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  for (const auto& f : fields) keys.push_back(f.key);
  const json::RecordShape shape{expecting, keys, unknown, array_form, array_expecting, member_index};
  TableVisitor visitor(fields, array_expecting, std::move(keep));
  return reader.read_record(shape, visitor);
}

}  // namespace

std::size_t member_index_in(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return kNoMember;
}

Status read_fields(Reader& reader, std::string_view expecting, std::string_view array_expecting,
                   std::span<Field> fields, json::Unknown unknown, bool array_form,
                   std::function<Status(std::string, Reader&)> keep) {
  return read_table(reader, expecting, array_expecting, fields, unknown, array_form, std::move(keep), nullptr);
}

Status read_fields(Reader& reader, std::string_view expecting, std::string_view array_expecting,
                   std::span<Field> fields, MemberIndex member_index) {
  return read_table(reader, expecting, array_expecting, fields, json::Unknown::skip, true, nullptr, member_index);
}

Result<std::string> read_string(Reader& r) { return r.read_string(); }

Result<std::optional<std::string>> read_optional_string(Reader& r) {
  return optional_of(read_string)(r);
}

Result<std::vector<std::string>> read_string_list(Reader& r) { return list_of(read_string)(r); }

Result<bool> read_bool(Reader& r) { return r.read_bool(); }

Result<std::uint32_t> read_u32(Reader& r) { return r.read_u32(); }

Result<json::JsonValue> read_json_content(Reader& r) { return r.read_value(); }

Result<std::map<std::string, std::string>> read_string_map(Reader& r) {
  std::map<std::string, std::string> out;
  auto status = r.read_map("a map", [&](std::string key, Reader& value) -> Status {
    auto text = value.read_string();
    if (!text) return std::unexpected(std::move(text.error()));
    out.insert_or_assign(std::move(key), std::move(*text));
    return {};
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return out;
}

Result<std::vector<std::string>> read_package_path_list(Reader& r) {
  return list_of([](Reader& e) -> Result<std::string> {
    auto text = e.read_string();
    if (!text) return text;
    if (auto checked = check_relative_path(*text); !checked) {
      return std::unexpected(e.here(checked.error().to_string()));
    }
    return text;
  })(r);
}

}  // namespace qv::manifest::read
