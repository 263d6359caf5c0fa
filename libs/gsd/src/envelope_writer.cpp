#include <string>

#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::gsd {
namespace {

// A pretty writer for records whose members come in a fixed order.
class OrderedWriter {
 public:
  explicit OrderedWriter(std::string& out) : out_(out) {}

  void begin_object() {
    out_.push_back('{');
    first_.push_back(true);
  }
  void end_object() { close('}'); }
  void begin_array() {
    out_.push_back('[');
    first_.push_back(true);
  }
  void end_array() { close(']'); }

  void key(std::string_view k) {
    element();
    json::write_string(k, out_);
    out_ += ": ";
  }
  // Starts an element of an array.
  void element() {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
    newline(first_.size());
  }
  void string(std::string_view s) { json::write_string(s, out_); }
  void null() { out_ += "null"; }
  void number(std::uint64_t n) { json::write_unsigned(n, out_); }

 private:
  void newline(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
  }
  void close(char c) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline(first_.size());
    out_.push_back(c);
  }

  std::string& out_;
  std::vector<bool> first_;
};

void write_key_list(OrderedWriter& w, const KeyList& list) {
  w.begin_object();
  w.key("keys");
  w.begin_array();
  for (const auto& e : list.keys) {
    w.element();
    w.begin_object();
    w.key("keyId");
    w.string(e.key_id);
    w.key("publicKey");
    w.string(e.public_key);
    w.key("notBefore");
    w.string(e.not_before);
    w.key("notAfter");
    w.string(e.not_after);
    w.end_object();
  }
  w.end_array();
  w.key("issuedAt");
  w.string(list.issued_at);
  w.end_object();
}

void write_envelope(OrderedWriter& w, const GsdEnvelope& e) {
  w.begin_object();
  w.key("game");
  w.string(e.game);
  w.key("channel");
  w.string(channel_name(e.channel));
  w.key("revision");
  w.number(e.revision);
  w.key("body");
  w.string(e.body);
  w.key("signature");
  w.string(e.signature);
  w.key("keyId");
  w.string(e.key_id);
  if (e.key_list) {
    w.key("keyList");
    write_key_list(w, *e.key_list);
  }
  if (e.key_list_signature) {
    w.key("keyListSignature");
    w.string(*e.key_list_signature);
  }
  w.end_object();
}

}  // namespace

std::string write_cache_record(const CacheRecord& record) {
  std::string out;
  OrderedWriter w(out);
  w.begin_object();
  w.key("envelope");
  write_envelope(w, record.envelope);
  w.key("etag");
  if (record.etag) {
    w.string(*record.etag);
  } else {
    w.null();
  }
  w.key("fetchedAt");
  w.string(record.fetched_at);
  w.end_object();
  return out;
}

}  // namespace qv::gsd
