/*
 * Recognises accelerators by searching lowered process names for fixed fragments, and tells the
 * page when the set found changes. watch_accelerators drives the work: at each tick
 * detect_accelerators takes a snapshot, match_accelerators turns it into entries, and their sorted
 * names are compared with the last recorded ones. The order of the table's rows decides which row
 * a process counts for. The recorded names live in the watcher's own coroutine, so two watchers
 * would each report changes separately.
 */
#include "net/accelerators.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/unicode.h"
#include "net/messages.h"

namespace qhv::net {

namespace {

using namespace std::string_view_literals;

// Fragments must stay lower-case, because they are searched for in a lowered name. The table below
// keeps spans into these arrays, so they need static storage.
constexpr std::array kUu{"netease_uu"sv, "uuwebview"sv, "uubooster"sv};
constexpr std::array kQiyou{"qiyou"sv, "qygame"sv, "qyjsq"sv};
constexpr std::array kXunyou{"xunyou"sv, "xyjsq"sv};
constexpr std::array kLeishen{"leitingjsq"sv, "leishen"sv, "thunderacc"sv};
constexpr std::array kHaitun{"dolphinacc"sv, "haitunjsq"sv};
constexpr std::array kTencent{"qqgameacc"sv, "tencentacc"sv, "wegameacc"sv};
constexpr std::array kAk{"akjsq"sv, "akacc"sv, "akjiasu"sv};
constexpr std::array kVk{"vkjsq"sv, "vkacc"sv, "vkjiasu"sv};
constexpr std::array kPanda{"pandagame"sv, "xiongmao_jsq"sv};
constexpr std::array kGuguai{"guguai"sv, "ggjsq"sv};
constexpr std::array kJingling{"jiasujingling"sv};
constexpr std::array kNn{"nnjsq"sv, "nnacc"sv};
constexpr std::array kUnknown{"jiasuqi"sv};

}  // namespace

// The row count is written out. A missing row would be left without fragments, match nothing, and
// keep match_accelerators from ever reaching its early stop.
const std::array<AcceleratorSignature, 13> ACCELERATOR_SIGNATURES = {{
    {"UU加速器", kUu},
    {"奇游加速器", kQiyou},
    {"迅游加速器", kXunyou},
    {"雷神加速器", kLeishen},
    {"海豚加速器", kHaitun},
    {"腾讯网游加速器", kTencent},
    {"AK加速器", kAk},
    {"VK加速器", kVk},
    {"熊猫加速器", kPanda},
    {"古怪加速器", kGuguai},
    {"加速精灵", kJingling},
    {"NN加速器", kNn},
    {"未知加速器", kUnknown},
}};

void to_json(nlohmann::ordered_json& out, const AcceleratorEntry& entry) {
  out = nlohmann::ordered_json::object();
  out["name"] = entry.name;
  out["process_name"] = entry.process_name;
  out["pid"] = entry.pid;
}

std::vector<AcceleratorEntry> match_accelerators(std::span<const platform::ProcessInfo> processes) {
  std::vector<AcceleratorEntry> found;
  std::array<bool, ACCELERATOR_SIGNATURES.size()> reported{};
  for (const auto& process : processes) {
    if (found.size() == ACCELERATOR_SIGNATURES.size()) break;  // every row has its entry
    std::string lowered = ascii_lower(sanitize_utf8(process.name));
    if (lowered.empty()) continue;
    for (std::size_t row = 0; row < ACCELERATOR_SIGNATURES.size(); ++row) {
      // A reported row is passed over before its fragments are tested, so a second process can
      // fall to a later row: after "uubooster.exe", the name "uubooster_jiasuqi.exe" gives an
      // entry for the last row.
      if (reported[row]) continue;
      const auto& signature = ACCELERATOR_SIGNATURES[row];
      const bool matches = std::ranges::any_of(signature.fragments, [&](std::string_view fragment) {
        return lowered.find(fragment) != std::string::npos;
      });
      if (!matches) continue;
      reported[row] = true;
      // Moving the name out is fine because the break below ends its use.
      found.push_back({std::string(signature.name), std::move(lowered), process.pid});
      break;
    }
  }
  return found;
}

Result<std::vector<AcceleratorEntry>> detect_accelerators(const platform::Processes& processes) {
  QHV_TRY_ASSIGN(auto snapshot, processes.list());
  return match_accelerators(snapshot);
}

std::string quoted_name_list(std::span<const AcceleratorEntry> entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += entries[i].name;
    out += '"';
  }
  out += ']';
  return out;
}

asio::awaitable<void> watch_accelerators(AcceleratorWatch watch) {
  std::vector<std::string> last_reported;  // sorted by bytes
  async::IntervalTimer timer(watch.clock, watch.period, async::MissedTicks::CatchUp);
  for (;;) {
    co_await timer.tick();
    auto scan = detect_accelerators(*watch.processes);
    // A list that could not be read says nothing about the accelerators: an empty answer
    // here would report them closed and then open again at the next good scan.
    if (!scan) continue;
    std::vector<std::string> names;
    names.reserve(scan->size());
    for (const auto& entry : *scan) names.push_back(entry.name);
    // Sorting keeps a mere change in process order from counting as a change.
    std::ranges::sort(names);
    // The recorded list starts empty, so a first scan that finds nothing sends nothing. A new pid
    // under the same name is not a change either.
    if (names == last_reported) continue;
    last_reported = std::move(names);
    // Built from the scan, not from the sorted names, so the page gets the entries in process
    // order.
    nlohmann::ordered_json payload = *scan;
    try {
      watch.events->emit(messages::kAcceleratorChangedEvent, payload);
    } catch (...) {
      // The page may be gone; the change is recorded all the same and not sent again.
    }
    log::info(messages::kLogTarget, messages::kAcceleratorsChangedLog, quoted_name_list(*scan));
  }
}

}  // namespace qhv::net
