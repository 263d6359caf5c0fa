// Writing the exact JSON forms of the deploy records and journals, keeping the records' field
// order (which a JSON value with sorted keys would lose). Reading is journal_read.cpp.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "qv/deploy/journal.hpp"
#include "qv/deploy/plain_text.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace {

// ---------------------------------------------------------------- writing

struct EncodeError {
  std::string message;
};

// Items of a long sequence (a journal's files, a pending deploy's ops or results) written as one
// text by one thread at a time.
constexpr std::size_t kSequenceChunk = 128;

// Writes straight into the output text, indented (two spaces a level, one member or element a
// line) or compact, without building a tree of the whole value first: a journal of a large setup
// holds hundreds of thousands of entries.
class Writer {
 public:
  Writer(std::string& out, bool pretty, unsigned threads = 1) : out_(out), pretty_(pretty), threads_(threads) {}
  // Hands the text written so far to `sink` whenever it reaches `piece` bytes (checked between
  // members and elements); `flush` hands over the rest.
  void stream_to(const Fs::PieceSink& sink, std::size_t piece) {
    sink_ = &sink;
    piece_ = piece;
  }
  void flush() {
    if (sink_ && !out_.empty()) (*sink_)(out_);
    if (sink_) out_.clear();
  }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Starts a member of the current object, or an element of the current array.
  Writer& key(std::string_view k) {
    if (is_plain_text(k)) return name(k);
    next();
    json::write_string(k, out_);
    out_ += pretty_ ? ": " : ":";
    return *this;
  }
  // A member whose name is one of the records' own: plain text, copied as it is. Its separator,
  // name and colon are written at once.
  Writer& name(std::string_view n) {
    due_flush();
    char* p = grow(separator_size() + n.size() + (pretty_ ? 4 : 3));
    p = put_separator(p);
    *p++ = '"';
    std::memcpy(p, n.data(), n.size());
    p += n.size();
    *p++ = '"';
    *p++ = ':';
    if (pretty_) *p = ' ';
    return *this;
  }
  Writer& item() {
    next();
    return *this;
  }
  void str(std::string_view s) { quoted(s); }
  void raw(std::string_view s) { out_ += s; }
  void null() { out_ += "null"; }
  void u64(std::uint64_t v) { number(v); }
  void i64(std::int64_t v) { number(v); }
  void path(const Path& p) { path_text(p.native()); }
  void path_text(const std::string& s) {
    if (is_plain_text(s)) return quoted_plain(s);
    if (!platform::is_valid_utf8(s)) throw EncodeError{"path contains invalid UTF-8 characters"};
    json::write_string(s, out_);
  }
  void opt_text(const std::optional<std::string>& s) { s ? str(*s) : null(); }
  // A digest as 64 lower-case hex digits; any other text as it was read.
  void opt_digest(const FileDigest& d) {
    if (const std::string* text = d.kept_text()) return str(*text);
    auto digest = d.digest();
    if (!digest) return null();
    out_.push_back('"');
    platform::hex_append(out_, *digest);
    out_.push_back('"');
  }
  void text_or_null(const std::string& s) { s.empty() ? null() : str(s); }
  void method(DeployMethod m) { str(method_text(m)); }
  void opt_method(const std::optional<DeployMethod>& m) { m ? method(*m) : null(); }
  void opt_path(const Boxed<Path>& p) { p ? path(*p) : null(); }

  // Writes the members or elements [0, n) of the object or array being written with
  // `write_range(w, from, to)`, which writes those of [from, to) into `w`. A sequence of several
  // chunks is written chunk by chunk on up to `threads` threads side by side, the calling one
  // among them, each chunk into a text of its own, a few chunks ahead at most of the text handed
  // on; the calling thread hands the texts on in order as they are done: the same bytes as
  // writing them all here.
  void sequence(std::size_t n, const std::function<void(Writer&, std::size_t, std::size_t)>& write_range) {
    const std::size_t chunks = (n + kSequenceChunk - 1) / kSequenceChunk;
    if (threads_ < 2 || chunks < 2) return write_range(*this, 0, n);
    const std::vector<char> levels = first_;
    // Each chunk is written into the text of its slot, which is handed on from there and then
    // written into again by a later chunk: the texts are made once and grow to a chunk's size.
    const std::size_t window = 2 * std::size_t{threads_};
    struct Slot {
      std::string text;
      bool ready = false;
      std::exception_ptr failed;
    };
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable done, room;
    // Under the mutex: the chunks handed on so far, the next chunk to be taken, and whether the
    // helpers are to stop.
    std::size_t handed = 0, next = 0;
    bool stop = false;
    // Takes the next chunk to write where the window has room for it (the lock held).
    const auto take = [&]() -> std::optional<std::size_t> {
      if (stop || next >= chunks || next >= handed + window) return std::nullopt;
      return next++;
    };
    // Writes chunk `c` into its slot, which is this chunk's alone until it is marked ready.
    const auto write_chunk = [&](std::size_t c) {
      Slot& slot = slots[c % window];
      std::exception_ptr failed;
      try {
        Writer w(slot.text, pretty_);
        w.first_ = levels;
        if (c > 0) w.first_.back() = false;
        write_range(w, c * kSequenceChunk, std::min(n, (c + 1) * kSequenceChunk));
      } catch (...) {
        failed = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slot.failed = failed;
        slot.ready = true;
      }
      done.notify_all();
    };
    auto help = [&] {
      for (;;) {
        std::optional<std::size_t> c;
        {
          std::unique_lock lock(mutex);
          room.wait(lock, [&] { return stop || next >= chunks || (c = take()).has_value(); });
          if (!c) return;
        }
        write_chunk(*c);
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads_ && t < chunks; ++t) {
      try {
        pool.emplace_back(help);
      } catch (const std::system_error&) {
        break;
      }
    }
    std::exception_ptr failed;
    for (std::size_t c = 0; c < chunks && !failed;) {
      Slot& slot = slots[c % window];
      std::optional<std::size_t> mine;
      {
        std::unique_lock lock(mutex);
        // While the chunk due is not done, this thread writes one of those still to be taken.
        if (!slot.ready) mine = take();
        if (!mine) done.wait(lock, [&] { return slot.ready; });
        if (!mine) failed = slot.failed;
      }
      if (mine) {
        write_chunk(*mine);
        continue;
      }
      if (failed) break;
      // The slot stays this chunk's until it is counted as handed on.
      if (sink_) {
        flush();
        (*sink_)(slot.text);
      } else {
        out_ += slot.text;
      }
      {
        std::lock_guard lock(mutex);
        slot.text.clear();
        slot.ready = false;
        ++handed;
      }
      room.notify_all();
      ++c;
    }
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    room.notify_all();
    for (auto& t : pool) t.join();
    if (failed) std::rethrow_exception(failed);
    first_.back() = false;
  }

 private:
  // Texts of plain ASCII with nothing to escape (names, keys and most paths), found eight bytes at a
  // time, are copied whole; anything else is written by the JSON layer, which gives the same bytes
  // for these.
  void quoted_plain(std::string_view s) {
    char* p = grow(s.size() + 2);
    *p++ = '"';
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '"';
  }
  // Room for `n` more bytes at the end of the text, which the caller writes at once.
  char* grow(std::size_t n) {
    const std::size_t at = out_.size();
    out_.resize(at + n);
    return out_.data() + at;
  }
  // What stands before a member or element: a comma after the first, and in the indented form a
  // line feed and the level's indent.
  std::size_t separator_size() const { return (first_.back() ? 0 : 1) + (pretty_ ? 1 + 2 * first_.size() : 0); }
  char* put_separator(char* p) {
    if (!first_.back()) *p++ = ',';
    first_.back() = false;
    if (pretty_) {
      *p++ = '\n';
      std::memset(p, ' ', 2 * first_.size());
      p += 2 * first_.size();
    }
    return p;
  }
  void due_flush() {
    if (sink_ && out_.size() >= piece_) flush();
  }
  void quoted(std::string_view s) {
    if (is_plain_text(s)) quoted_plain(s);
    else json::write_string(s, out_);
  }
  template <class N>
  void number(N v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void newline() {
    out_.push_back('\n');
    out_.append(first_.size() * 2, ' ');
  }
  void open(char c) {
    out_.push_back(c);
    first_.push_back(true);
  }
  void next() {
    due_flush();
    put_separator(grow(separator_size()));
  }
  void close(char c) {
    const bool empty = first_.back();
    first_.pop_back();
    if (pretty_ && !empty) newline();
    out_.push_back(c);
  }

  std::string& out_;
  bool pretty_;
  unsigned threads_;
  std::vector<char> first_;  // per open level: no member written yet
  const Fs::PieceSink* sink_ = nullptr;
  std::size_t piece_ = 0;
};

void write_generated(Writer& w, const GeneratedFile& g) {
  w.begin_object();
  w.name("key").str(g.key);
  w.name("bytes").begin_array();
  for (auto b : g.bytes) w.item().u64(b);
  w.end_array();
  w.end_object();
}

void write_desired(Writer& w, const DesiredFile& f) {
  w.begin_object();
  w.name("root").str(f.root);
  w.name("rel").str(f.rel);
  w.name("source").path(f.source);
  w.name("size").u64(f.size);
  w.name("sha256").opt_digest(f.sha256);
  w.name("modRef").text_or_null(f.mod_ref);
  w.name("versionId").text_or_null(f.version_id);
  if (f.method) w.name("method").method(*f.method);
  if (f.generated) {
    w.name("generated");
    write_generated(w, *f.generated);
  }
  w.end_object();
}

void write_deployed(Writer& w, const DeployedFile& f) {
  w.begin_object();
  w.name("root").str(f.root);
  w.name("rel").str(f.rel);
  w.name("target").path(f.target);
  w.name("source").path(f.source);
  w.name("method").method(f.method);
  w.name("size").u64(f.size);
  w.name("sha256").opt_digest(f.sha256);
  if (f.modified_ms) w.name("modifiedMs").i64(*f.modified_ms);
  else w.name("modifiedMs").null();
  w.name("modRef").text_or_null(f.mod_ref);
  w.name("versionId").text_or_null(f.version_id);
  w.name("backup").opt_path(f.backup);
  if (f.requested) w.name("requested").method(*f.requested);
  if (f.generated) {
    w.name("generated");
    write_generated(w, *f.generated);
  }
  w.end_object();
}

template <class C>
void write_paths(Writer& w, const C& paths) {
  w.begin_array();
  for (const auto& p : paths) w.item().path(p);
  w.end_array();
}

void write_journal(Writer& w, const Journal& j) {
  w.begin_object();
  w.name("formatVersion").u64(j.format_version);
  w.name("installId").str(j.install_id);
  w.name("gameRoot").path(j.game_root);
  w.name("deployId").opt_text(j.deploy_id);
  w.name("updatedAt").str(j.updated_at);
  w.name("files").begin_object();
  // Where each chunk of the files begins, for a journal written in chunks side by side.
  std::vector<std::map<std::string, DeployedFile>::const_iterator> starts;
  if (j.files.size() > kSequenceChunk) starts = platform::chunk_starts(j.files, kSequenceChunk);
  w.sequence(j.files.size(), [&](Writer& in, std::size_t from, std::size_t to) {
    auto it = starts.empty() ? j.files.begin() : starts[from / kSequenceChunk];
    for (std::size_t i = from; i < to; ++i, ++it) {
      in.key(it->first);
      write_deployed(in, it->second);
    }
  });
  w.end_object();
  w.name("createdDirs");
  write_paths(w, j.created_dirs);
  w.end_object();
}

void write_op(Writer& w, const DeployOp& op) {
  w.begin_object();
  w.name("key").str(op.key.get());
  w.name("target").path(op.target);
  w.name("new");
  if (op.new_file) write_desired(w, *op.new_file);
  else w.null();
  w.name("prev");
  if (op.prev) write_deployed(w, *op.prev);
  else w.null();
  w.name("reason").str(reason_text(op.reason));
  // Beyond the five members: whether the target was free. The count of completed ops is written
  // only now and then, so after a crash a rollback can't tell the files that uncounted ops placed
  // from a file that stood there before; without this note they would stay in the game folder,
  // recorded by no journal, where neither a deploy nor Restore vanilla takes them out.
  if (op.target_free) w.name("targetFree").raw(*op.target_free ? "true" : "false");
  w.end_object();
}

void write_result(Writer& w, const OpResult& r) {
  w.begin_object();
  w.name("key").str(r.key);
  w.name("method").opt_method(r.method);
  w.name("backup").opt_path(r.backup);
  w.name("madeBackup").raw(r.made_backup ? "true" : "false");
  w.name("createdDirs");
  write_paths(w, r.created_dirs);
  w.name("staleBackups");
  write_paths(w, r.stale_backups);
  if (r.modified_ms) w.name("modifiedMs").i64(*r.modified_ms);
  else w.name("modifiedMs").null();
  w.end_object();
}

// The pending deploy holds the journal it continues whole ("previous"): what a crash leaves of a
// deploy is enough to finish it or to undo it, whatever becomes of deployed.json meanwhile.
void write_pending(Writer& w, const PendingDeploy& p) {
  w.begin_object();
  w.name("formatVersion").u64(p.format_version);
  w.name("deployId").str(p.deploy_id);
  w.name("installId").str(p.install_id);
  w.name("status").str(status_text(p.status));
  w.name("startedAt").str(p.started_at);
  w.name("previous");
  write_journal(w, p.previous);
  w.name("ops").begin_array();
  w.sequence(p.ops.size(), [&](Writer& in, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      in.item();
      write_op(in, p.ops[i]);
    }
  });
  w.end_array();
  // Beyond the nine members, and only when there are some: the folders the ops will create. An op
  // cut short by a crash before its result was written, and taken up again, finds its folder there
  // already and does not list it; a folder kept only in the results would be recorded by no
  // journal and left behind in the game folder by every later undeploy.
  if (!p.new_dirs.empty()) {
    w.name("newDirs");
    write_paths(w, p.new_dirs);
  }
  w.name("completed").u64(p.completed);
  w.name("results").begin_array();
  w.sequence(p.results.size(), [&](Writer& in, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      in.item();
      write_result(in, p.results[i]);
    }
  });
  w.end_array();
  w.end_object();
}

void write_sidecar_listed(Writer& w, const SidecarListed& s) {
  w.begin_object();
  w.name("profile").opt_text(s.profile);
  w.name("roots").begin_object();
  for (const auto& [k, v] : s.roots) w.key(k).path(v);
  w.end_object();
  w.name("sources").begin_object();
  s.sources([&](std::string_view key, const std::string& staging_path, std::string_view path) {
    w.key(key).begin_object();
    w.name("stagingPath").path_text(staging_path);
    w.name("path").str(path);
    w.end_object();
  });
  w.end_object();
  w.end_object();
}

void write_sidecar_parts(Writer& w, const SidecarParts& s) {
  write_sidecar_listed(w, SidecarListed{s.profile, s.roots, [&](const SidecarSourceFn& each) {
                                          for (const auto& [k, v] : s.sources) each(k, v.staging_path.native(), v.path);
                                        }});
}

void write_sidecar(Writer& w, const Sidecar& s) { write_sidecar_parts(w, SidecarParts{s.profile, s.roots, s.sources}); }

template <class T>
std::expected<std::string, std::string> encode(void (*write)(Writer&, const T&), const T& value, bool pretty) {
  try {
    std::string out;
    Writer w(out, pretty);
    write(w, value);
    return out;
  } catch (const EncodeError& e) {
    return std::unexpected(e.message);
  }
}

constexpr std::size_t kPiece = 1 << 20;

template <class T>
std::expected<void, std::string> encode_to(void (*write)(Writer&, const T&), const T& value, bool pretty,
                                           const Fs::PieceSink& sink, unsigned threads = 1) {
  try {
    std::string out;
    out.reserve(kPiece + 64 * 1024);
    Writer w(out, pretty, threads);
    w.stream_to(sink, kPiece);
    write(w, value);
    w.flush();
    return {};
  } catch (const EncodeError& e) {
    return std::unexpected(e.message);
  }
}

}  // namespace

std::expected<void, std::string> encode_journal(const Journal& j, const Fs::PieceSink& sink) {
  return encode_journal(j, sink, platform::side_by_side_threads());
}

std::expected<void, std::string> encode_journal(const Journal& j, const Fs::PieceSink& sink, unsigned threads) {
  return encode_to(write_journal, j, true, sink, threads);
}

std::expected<void, std::string> encode_pending_deploy(const PendingDeploy& p, const Fs::PieceSink& sink) {
  return encode_pending_deploy(p, sink, platform::side_by_side_threads());
}

std::expected<void, std::string> encode_pending_deploy(const PendingDeploy& p, const Fs::PieceSink& sink,
                                                       unsigned threads) {
  return encode_to(write_pending, p, false, sink, threads);
}

std::expected<std::string, std::string> encode_sidecar(const Sidecar& s) {
  return encode(write_sidecar, s, true);
}

std::expected<void, std::string> encode_sidecar_to(const Sidecar& s, const Fs::PieceSink& sink) {
  return encode_to(write_sidecar, s, true, sink);
}

std::expected<void, std::string> encode_sidecar_to(const SidecarParts& s, const Fs::PieceSink& sink) {
  return encode_to(write_sidecar_parts, s, true, sink);
}

std::expected<void, std::string> encode_sidecar_to(const SidecarListed& s, const Fs::PieceSink& sink) {
  return encode_to(write_sidecar_listed, s, true, sink);
}

}  // namespace qv::deploy
