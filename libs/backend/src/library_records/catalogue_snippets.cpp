#include "qv/backend/library_records/catalogue_snippets.hpp"

#include <cmath>

#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {

void write_rating(const Rating& rating, std::string& out) {
  manifest::JsonTextObject object(out);
  manifest::manifest_json_write_field_key(object, "avg");
  object.out() += ':';
  if (rating.avg && std::isfinite(*rating.avg)) {
    // The shortest text of a floating-point value, which keeps the point of a whole one (4.0).
    json::write_double(*rating.avg, out);
  } else {
    out += "null";
  }
  manifest::manifest_json_write_u32_field(object, "count", rating.count);
  object.close();
}

}  // namespace qv::backend
