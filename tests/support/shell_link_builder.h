// Windows shortcut files (.lnk) built in memory, for the shortcut reader's tests and seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qhv::test {

// Builds the bytes of a shortcut file from whichever parts are set. build() writes a fixed 76-byte
// header whose flags tell which parts follow, then the ID list, the link info and the strings, all
// little-endian. An absent part leaves no bytes at all, so flags and order must agree for a reader
// to find anything.
struct ShellLinkFixture {
  bool unicode = true;
  std::optional<std::vector<std::uint8_t>> id_list;  // the LinkTargetIDList's bytes
  std::optional<std::vector<std::uint8_t>> link_info;  // the LinkInfo's bytes after its size
  std::optional<std::u16string> name;
  std::optional<std::u16string> relative_path;
  std::optional<std::u16string> working_dir;
  std::optional<std::u16string> arguments;

  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out;
    auto u16 = [&](std::uint32_t v) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    // Presence counts, not content: an empty string still sets its flag and writes a zero count.
    std::uint32_t flags = 0;
    if (id_list) flags |= 0x01;
    if (link_info) flags |= 0x02;
    if (name) flags |= 0x04;
    if (relative_path) flags |= 0x08;
    if (working_dir) flags |= 0x10;
    if (arguments) flags |= 0x20;
    if (unicode) flags |= 0x80;
    u32(0x4C);
    const std::uint8_t clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    out.insert(out.end(), clsid, clsid + 16);
    u32(flags);
    // 4 + 16 + 4 = 24 bytes are written so far; this adds 52 zeros to reach 76.
    out.resize(0x4C, 0);  // attributes, times, size, icon index, show command, hot key
    if (id_list) {
      u16(static_cast<std::uint32_t>(id_list->size()));
      out.insert(out.end(), id_list->begin(), id_list->end());
    }
    if (link_info) {
      // This size includes its own four bytes, so 24 bytes of content give 28; the ID list's size
      // above leaves its two out.
      u32(static_cast<std::uint32_t>(link_info->size() + 4));
      out.insert(out.end(), link_info->begin(), link_info->end());
    }
    auto text = [&](const std::optional<std::u16string>& s) {
      if (!s) return;
      // Counts characters, not bytes: ten characters give 10, followed by 20 bytes in Unicode or
      // 10 otherwise.
      u16(static_cast<std::uint32_t>(s->size()));
      for (char16_t c : *s) {
        if (unicode) {
          u16(c);
        } else {
          // Keeps the low byte only, so characters above 0xFF are changed.
          out.push_back(static_cast<std::uint8_t>(c));
        }
      }
    };
    text(name);
    text(relative_path);
    text(working_dir);
    text(arguments);
    return out;
  }
};

// A shortcut as the launcher's installer writes it, with every section present.
inline ShellLinkFixture typical_shell_link() {
  ShellLinkFixture f;
  f.id_list = std::vector<std::uint8_t>{0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A,
                                        0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D,
                                        0x00, 0x00};
  f.link_info = std::vector<std::uint8_t>(24, 0x11);
  f.name = u"Quillhaven";
  f.relative_path = u"..\\..\\QHV Launcher\\launcher.exe";
  f.working_dir = u"C:\\Games\\QHV\\QHV Launcher";
  f.arguments = u"--from-shortcut";
  // All six optional parts are set and unicode defaults to true, so the flags come to 0xBF.
  return f;
}

}  // namespace qhv::test
