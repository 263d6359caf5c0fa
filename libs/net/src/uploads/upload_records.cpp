#include "qv/net/uploads/upload_records.hpp"

#include "qv/platform/json/write.hpp"

namespace qv::net {

json::Status read_upload_part_list(json::Reader& r, std::vector<UploadPart>& out) { return json::read(r, out); }

void write_upload_part(const UploadPart& part, std::string& out) {
  out += "{\"n\":";
  json::write_unsigned(part.n, out);
  out += ",\"etag\":";
  json::write_string(part.etag, out);
  out.push_back('}');
}

}  // namespace qv::net
