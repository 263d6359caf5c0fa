#include "qv/backend/loader_status.hpp"

#include "qv/backend/studio_records.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {

std::string loader_statuses_to_json(const std::vector<LoaderStatus>& rows) {
  std::string out;
  core::write_loader_list_json(rows, out);
  return out;
}

std::expected<std::vector<LoaderStatus>, AppError> reshape_loader_statuses(const std::vector<core::LoaderStatus>& rows) {
  auto value = json::parse(loader_statuses_to_json(rows));
  if (!value) return std::unexpected(unexpected_data_shape(value.error()));
  return reshape<std::vector<LoaderStatus>>(*value);
}

}  // namespace qv::backend
