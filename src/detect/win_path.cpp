/*
 * Takes Windows paths apart and joins them as plain text, without asking the file system.
 * head_of() measures the prefix and the root at the front of a path, and name_spans() finds the
 * names behind them as offsets into the same text. The component, parent, final-name and join
 * functions rest on that split, so they agree on where a path's names begin. The de-duplication
 * key and the removal of the extended-length prefix work on the text directly.
 */
#include "detect/win_path.h"

#include <utility>

#include "core/paths.h"
#include "core/unicode.h"

namespace qhv::detect {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_drive(std::string_view s) {
  // Looks at the first two bytes alone, so "C:foo" counts as a drive too; a caller that needs a
  // separator behind the colon tests for it.
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

struct Head {
  std::size_t prefix = 0;  // bytes of the prefix
  std::size_t root = 0;    // bytes of the root separator after it (0 or 1)
  bool verbatim = false;   // "\\?\": only "\" separates
  bool disk_only = false;  // the prefix is a bare drive "C:"
};

// The end of the next component that starts at `from`.
std::size_t component_end(std::string_view s, std::size_t from, bool verbatim) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (verbatim ? s[i] == '\\' : is_separator(s[i])) return i;
  }
  return s.size();
}

Head head_of(std::string_view s) {
  Head h;
  if (s.starts_with("\\\\?\\")) {
    h.verbatim = true;
    std::string_view rest = s.substr(4);
    std::size_t end = 4;
    if (rest.size() >= 4 && ascii_iequals(rest.substr(0, 4), "UNC\\")) {
      // For "\\?\UNC\srv\share\x" the server starts at byte 8 and ends at 11, the share runs from
      // 12 to 17, so the prefix is 17 bytes and the root is the separator at 17.
      end = component_end(s, 8, true);                              // server
      if (end < s.size()) end = component_end(s, end + 1, true);  // share
    } else if (is_drive(rest)) {
      end = 6;
    } else {
      end = component_end(s, 4, true);
    }
    h.prefix = end;
    h.root = end < s.size() && s[end] == '\\' ? 1 : 0;
    return h;
  }
  if (s.size() >= 4 && is_separator(s[0]) && is_separator(s[1]) && s[2] == '.' && is_separator(s[3])) {
    h.prefix = component_end(s, 4, false);
  } else if (s.size() >= 3 && is_separator(s[0]) && is_separator(s[1]) && !is_separator(s[2])) {
    // The third byte is known not to be a separator, so a text such as "\\\a" does not get here:
    // it ends up with no prefix and a root of one byte.
    std::size_t end = component_end(s, 2, false);                // server
    if (end < s.size()) end = component_end(s, end + 1, false);  // share
    h.prefix = end;
  } else if (is_drive(s)) {
    h.prefix = 2;
    h.disk_only = true;
  }
  // One separator at most counts as the root. Further ones become empty components, which
  // name_spans() drops.
  h.root = h.prefix < s.size() && is_separator(s[h.prefix]) ? 1 : 0;
  return h;
}

struct Span {
  std::size_t begin;
  std::size_t end;
};

// The name components after the head, as spans of the text.
std::vector<Span> name_spans(std::string_view s, const Head& h) {
  std::vector<Span> out;
  std::size_t at = h.prefix + h.root;
  // Tells "." from "C:." and "\.": a leading dot stays a component in the first and is dropped in
  // the other two.
  const bool bare = h.prefix == 0 && h.root == 0;
  while (at < s.size()) {
    const std::size_t end = component_end(s, at, h.verbatim);
    const std::string_view part = s.substr(at, end - at);
    const bool keep = !part.empty() && (part != "." || (bare && at == 0));
    if (keep) out.push_back({at, end});
    // Steps over the separator. After the last component this lands one past the size, which ends
    // the loop.
    at = end + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> win_path_components(std::string_view path) {
  const Head h = head_of(path);
  std::vector<std::string> out;
  if (h.prefix > 0) out.emplace_back(path.substr(0, h.prefix));
  if (h.root > 0) out.emplace_back("\\");
  for (const Span& span : name_spans(path, h)) out.emplace_back(path.substr(span.begin, span.end - span.begin));
  return out;
}

std::optional<std::string> win_parent(std::string_view path) {
  const Head h = head_of(path);
  const std::vector<Span> spans = name_spans(path, h);
  if (spans.empty()) return std::nullopt;
  if (spans.size() == 1) return std::string(path.substr(0, h.prefix + h.root));
  // Cutting at the end of the name before the last also drops repeated separators and "." parts
  // between them: "a\.\b" has the spans 0-1 and 4-5 and gives "a".
  return std::string(path.substr(0, spans[spans.size() - 2].end));
}

std::optional<std::string> win_final_name(std::string_view path) {
  const Head h = head_of(path);
  const std::vector<Span> spans = name_spans(path, h);
  if (spans.empty()) return std::nullopt;
  const std::string_view last = path.substr(spans.back().begin, spans.back().end - spans.back().begin);
  // A final "." can only be the lone component of a path without prefix and root, since
  // name_spans() drops the others.
  if (last == ".." || last == ".") return std::nullopt;
  return std::string(last);
}

std::string win_join(std::string_view base, std::string_view component) {
  if (base.empty()) return std::string(component);
  const Head ch = head_of(component);
  if (ch.prefix > 0) return std::string(component);
  std::string out(base);
  if (ch.root > 0) {
    // A rooted component keeps only the base's prefix.
    const Head bh = head_of(base);
    // "C:\a" joined with "\b" is cut to "C:", then gets the root and "b", giving "C:\b".
    out.resize(bh.prefix);
    out += '\\';
    out += component.substr(1);
    return out;
  }
  const Head bh = head_of(base);
  const bool ends_in_separator = is_separator(base.back());
  // A separator after a bare "C:" would turn a path relative to the drive's current folder into
  // one from its root.
  const bool bare_drive = bh.disk_only && bh.root == 0 && base.size() == 2;
  if (!ends_in_separator && !bare_drive) out += '\\';
  out += component;
  return out;
}

std::string path_dedup_key(std::string_view path) {
  std::string key = ascii_lower(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

std::string without_verbatim_prefix(std::string_view path) {
  // The Windows limit MAX_PATH, which counts the terminating null: a result of 259 bytes loses the
  // prefix, one of 260 keeps it.
  constexpr std::size_t kMaxPath = 260;
  if (!path.starts_with("\\\\?\\")) return std::string(path);
  const std::string_view rest = path.substr(4);
  std::string plain;
  std::string_view names;
  if (rest.size() >= 4 && ascii_iequals(rest.substr(0, 4), "UNC\\")) {
    // The server and the share must both be there.
    const std::string_view share_path = rest.substr(4);
    const std::size_t server_end = share_path.find('\\');
    if (server_end == 0 || server_end == std::string_view::npos) return std::string(path);
    const std::size_t share_end = share_path.find('\\', server_end + 1);
    if (share_end == server_end + 1) return std::string(path);
    plain = "\\\\" + std::string(share_path);
    names = share_end == std::string_view::npos ? std::string_view{} : share_path.substr(share_end + 1);
  } else if (is_drive(rest) && rest.size() >= 3 && rest[2] == '\\') {
    // The separator after the colon is required above because "C:" without it means the drive's
    // current folder.
    plain = std::string(rest);
    names = rest.substr(3);
  } else {
    return std::string(path);
  }
  // Without the prefix Windows would drop or reinterpret these, so the path would change.
  std::size_t at = 0;
  while (at < names.size()) {
    std::size_t end = names.find('\\', at);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view part = names.substr(at, end - at);
    if (!is_safe_path_component(part) && !(part.empty() && end == names.size())) return std::string(path);
    // Behind the prefix "a/b" is one name; without it the slash would separate, making two.
    if (part.find('/') != std::string_view::npos) return std::string(path);
    at = end + 1;
  }
  if (plain.size() >= kMaxPath) return std::string(path);
  return plain;
}

}  // namespace qhv::detect
