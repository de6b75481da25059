/*
 * Reads request lines from a stream and turns a request's JSON text into a PageRequest. Both steps
 * are bounded: the reader stops storing a line that is too long but still counts it, and the
 * parser limits bytes and values. Errors carry the request's id as soon as it is known, so that an
 * answer can be matched to its call.
 */
#include "shell/page_request.h"

#include <array>

#include "core/json_stream.h"

namespace qhv::shell {

namespace {

std::expected<PageRequest, RequestError> refuse(std::optional<std::uint64_t> id, std::string text) {
  return std::unexpected(RequestError{id, std::move(text)});
}

constexpr std::string_view kInvalid = "invalid IPC message: ";

}  // namespace

RequestError oversized_request(std::size_t size) {
  return RequestError{std::nullopt,
                      std::string(kInvalid) + json::too_large(size, kMaxRequestBytes).message};
}

std::expected<PageRequest, RequestError> parse_page_request(std::string_view text) {
  auto doc = json::parse_bounded(text, {.max_bytes = kMaxRequestBytes}, kMaxRequestValues);
  if (!doc) return refuse(std::nullopt, std::string(kInvalid) + doc.error().message);
  if (!doc->is_object()) return refuse(std::nullopt, std::string(kInvalid) + "not an object");

  // Members are looked up by their last occurrence, as in any JSON map.
  const json::Value* id = doc->find_last("id");
  // A negative or string id is refused like a missing one, and the error then has no id to answer
  // to.
  if (id == nullptr || id->type != json::Type::Unsigned) {
    return refuse(std::nullopt, std::string(kInvalid) + "no numeric id");
  }
  PageRequest request;
  request.id = id->uinteger;

  const json::Value* cmd = doc->find_last("cmd");
  if (cmd == nullptr || !cmd->is_string())
    return refuse(request.id, std::string(kInvalid) + "no command name");
  request.cmd = cmd->text;

  if (const json::Value* bytes = doc->find_last("bytes");
      bytes != nullptr && bytes->type == json::Type::Bool) {
    request.bytes_payload = bytes->boolean;
  }
  // The document is ours: its argument tree is moved out, not copied.
  if (json::Value* args = doc->find_last("args");
      args != nullptr && !request.bytes_payload) {
    // An explicit null is moved as it is; only absent arguments, or a bytes payload, give the
    // empty object below.
    request.args = std::move(*args);
  } else {
    request.args.type = json::Type::Object;
  }
  return request;
}

std::optional<RequestLine> read_request_line(std::istream& in, std::size_t max_bytes) {
  RequestLine line;
  std::array<char, 64 * 1024> chunk;
  bool any = false;
  for (;;) {
    in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    const bool ended = in.eof() || in.bad();
    // Without eof or fail the line ended at a "\n", which gcount counts but getline drops.
    const bool full_chunk = in.fail() && !ended;
    // The "\n" is not part of the text: "abc\n" gives gcount 4 and stores 3. A 70000-character
    // line fills the buffer with 65535 first, then adds 4465.
    const std::size_t stored = (!ended && !full_chunk && got > 0) ? got - 1 : got;
    if (got > 0) any = true;
    line.size += stored;
    if (line.size > max_bytes) {
      line.oversized = true;
      // Swapping frees the memory, which clear() need not do. Reading goes on to the line's end,
      // so the next call starts at a fresh line.
      std::string().swap(line.text);
    } else {
      line.text.append(chunk.data(), stored);
    }
    if (full_chunk) {
      // A full buffer sets failbit, and without the reset the next getline would read nothing.
      in.clear();
      continue;
    }
    // An empty line still counts as a line, and so does a last one without "\n"; only a stream
    // with nothing left gives none.
    if (ended && !any) return std::nullopt;
    return line;
  }
}

}  // namespace qhv::shell
