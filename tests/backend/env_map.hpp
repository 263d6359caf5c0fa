// An environment for tests: a fixed map of variables, with a record of the names looked up.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/platform/system/known_folders.hpp"

namespace qv::backend::test {

struct EnvMap {
  std::map<std::string, std::string> vars;
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

  platform::EnvLookup lookup() const {
    return [vars = vars, asked = asked](std::string_view name) -> std::optional<std::string> {
      asked->emplace_back(name);
      auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
};

}  // namespace qv::backend::test
