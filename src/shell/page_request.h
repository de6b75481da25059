// The page's requests, one JSON document per message (see protocol.h for the whole set of
// messages): {"id": 7, "cmd": "load_settings", "args": {...}}. Reading them needs nothing
// but the strict JSON reader, so the desktop bridge, the headless host and the fuzz targets
// share this one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_read.h"

namespace qhv::shell {

// The largest message the page or a host client may send; longer ones are refused unread.
inline constexpr std::size_t kMaxRequestBytes = json::kRequestLineMaxBytes;
// Values one message may hold: far more than any command's arguments, while a message of
// small values up to the byte cap would take over a gigabyte as a tree.
inline constexpr std::size_t kMaxRequestValues = 100'000;

struct PageRequest {
  std::uint64_t id = 0;
  std::string cmd;
  json::Value args;  // an empty object when the page sent none
  bool bytes_payload = false;
};

struct RequestError {
  std::optional<std::uint64_t> id;  // known when the message got that far
  std::string text;
};

std::expected<PageRequest, RequestError> parse_page_request(std::string_view text);

// The refusal of a message of `size` bytes, longer than kMaxRequestBytes.
RequestError oversized_request(std::size_t size);

// One line of a host's input: its text, or for a line beyond the cap only its length.
struct RequestLine {
  std::string text;
  std::size_t size = 0;
  bool oversized = false;  // text is empty; the line was read through and dropped
};

// Reads the next line ("\n" ends it; the last line may lack it) without ever holding more
// than `max_bytes` of it. None at the end of the input.
std::optional<RequestLine> read_request_line(std::istream& in,
                                             std::size_t max_bytes = kMaxRequestBytes);

}  // namespace qhv::shell
