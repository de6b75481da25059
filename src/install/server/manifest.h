// The channel manifest checksums.json: every file of the game with its digest and parts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/json_read.h"
#include "http/http_client.h"
#include "install/server/channel_endpoint.h"
#include "async/cancellation.h"
#include "async/runtime.h"

namespace qhv::install {

struct FileChunk {
  std::string path;      // below game_url on the server
  std::string checksum;  // SHA-256 of the part, hexadecimal
  std::uint64_t size = 0;

  bool operator==(const FileChunk&) const = default;
};

struct ManifestEntry {
  std::string path;      // relative to the channel's game folder
  std::string checksum;  // SHA-256 of the whole file, hexadecimal; empty: nothing to check
  std::uint64_t size = 0;
  bool optional = false;  // part of the optional high-resolution set
  std::string language;   // empty: every language
  std::vector<FileChunk> parts;  // empty: downloaded whole; else joined in this order

  bool operator==(const ManifestEntry&) const = default;
};

struct GameManifest {
  std::vector<ManifestEntry> files;
  std::string game_version;
  std::string blog_slug;
  std::vector<std::string> languages;

  bool operator==(const GameManifest&) const = default;
};

// Reads a manifest document strictly: objects only, absent keys take their defaults,
// unknown keys are skipped, a repeated key, a null or a wrongly typed value refuses the
// whole document, and so does anything after the one JSON value.
json::Read<GameManifest> read_game_manifest(const json::Value& v);
json::Read<GameManifest> parse_game_manifest(std::string_view text);

namespace detail {
// parse_game_manifest's record read without its field tables: the same record for every
// document that reads, none for every one refused. No error text.
std::optional<GameManifest> manifest_from_events(std::string_view text);
}  // namespace detail

// The first path of the manifest (entries and their parts) that could reach outside the
// game folder, or nullptr when every path is safe.
const std::string* find_unsafe_manifest_path(const GameManifest& manifest);

// The first entry path that names, under any spelling Windows reads alike ("dir/f.bin",
// "dir\\f.bin", "dir//f.bin", "./DIR/f.bin"), a file listed before with another checksum, or
// a name that is a file in one entry and a folder in another; nullptr when there is none.
// Identical duplicates are harmless; parts are never compared (they may share addresses).
const std::string* find_conflicting_manifest_path(const GameManifest& manifest);

// The body of a checksums.json answer as a checked manifest: a document that does not read
// fails with "解析 checksums.json 失败: error decoding response body", one with an unsafe path
// with "checksums.json 含有不安全的路径: {path}", one with a conflicting path with
// "checksums.json 含有重复的路径: {path}"; all of kind manifest.
Result<GameManifest> manifest_from_body(std::string_view body);

// The manifest and version.txt requests end, body included, within this time.
inline constexpr std::chrono::milliseconds kSmallFetchTimeout{5000};

struct ManifestFetchOptions {
  std::chrono::milliseconds total_timeout = kSmallFetchTimeout;
  // A job's token: when it is cancelled the request stops and the answer is kind cancelled.
  std::optional<async::CancellationToken> cancel;
  // Where the body is read into the manifest (tens of thousands of entries take a good part
  // of a second); none: on the calling thread.
  std::optional<async::BlockingExecutor> blocking{};
};

// GET {game_url}/checksums.json (with ?version= for a non-blank version) and read it as a
// checked manifest. Errors: kind manifest for an address that does not parse or a body that
// does not read, kind http for a failed request or a status outside 2xx (status typed).
asio::awaitable<Result<GameManifest>> fetch_manifest(http::HttpClient client,
                                                     ChannelEndpoint endpoint,
                                                     std::optional<std::string> version,
                                                     ManifestFetchOptions options = {});

}  // namespace qhv::install
