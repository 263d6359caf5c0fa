#include "qv/net/uploads/upload_records.hpp"

#include "qv/net/client/request_bodies.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::net {

json::Status read_upload_part_list(json::Reader& r, std::vector<UploadPart>& out) { return json::read(r, out); }

void write_upload_part(const UploadPart& part, std::string& out) {
  ObjectWriter w(out);
  json::write_unsigned(part.n, w.key("n"));
  write_json_text_field(w, "etag", part.etag);
  w.finish();
}

}  // namespace qv::net
