/*
 * Fills a table of the game's launch options in code and answers lookups in it by id. The first
 * call of launch_option_catalog() runs build_catalog() with the build's matchmaking host and keeps
 * the result in a function-local static, which later calls return by const reference. Entries are
 * plain data: how an option becomes arguments is told by its kind, and its default by
 * default_enabled and default_value together. The order of the push_back calls is therefore part
 * of the behaviour, and moving an entry moves its arguments too.
 */
#include "launch/catalog.h"

#include <fmt/format.h>

#include "launch/build_host.h"

namespace qhv::launch {

namespace {

// Copies `host` into the strings it builds, so the view need only live for the call. Categories
// and conflicts are linked by plain id text that the compiler can't check: a new entry must spell
// its category as in the list below, and its id must be unique. Designated initializers have to
// follow the member order of LaunchOptionEntry.
LaunchOptionCatalog build_catalog(std::string_view host) {
  LaunchOptionCatalog catalog;
  catalog.categories = {
      {"language", "语言与体验"}, {"display", "画面与显示"}, {"performance", "性能与帧率"},
      {"input", "操作与输入"},    {"voice", "配音语言"},
  };
  // One of the three entries in effect without any selection, with vasel_hostname and skip_intro.
  // Its flag and default then give `-language schinese`. The default is a choice's value, not its
  // label.
  catalog.entries.push_back({
      .id = "language",
      .category = "language",
      .kind = option_kind::Enum{.flag = "-language",
                                .choices = {{"schinese", "简体中文"},
                                            {"tchinese", "繁体中文"},
                                            {"english", "English"}}},
      .default_enabled = true,
      .default_value = OptionValue::of_enum("schinese"),
      .label_zh = "界面语言",
      .description_zh = "社区服界面语言。默认简体中文。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // The same host fills the placeholder, the default and the description, so what the page shows
  // and what the game receives can't drift apart.
  catalog.entries.push_back({
      .id = "vasel_hostname",
      .category = "language",
      .kind = option_kind::String{.flag = "+vasel_matchmaking_hostname",
                                  .placeholder = std::string(host)},
      .default_enabled = true,
      .default_value = OptionValue::of_string(std::string(host)),
      .label_zh = "镜像服务器列表",
      .description_zh = fmt::format("Vasel 匹配服务器主机名。社区服默认使用 {}。", host),
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // A toggle has no value to choose, so its default_value is nullopt; default_enabled alone
  // decides whether `-novid` is passed.
  catalog.entries.push_back({
      .id = "skip_intro",
      .category = "language",
      .kind = option_kind::Toggle{.args = {"-novid"}, .is_combo = false},
      .default_enabled = true,
      .default_value = std::nullopt,
      .label_zh = "跳过开场动画",
      .description_zh = "省去开场视频，约快 5 秒。默认开启。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  catalog.entries.push_back({
      .id = "multiple",
      .category = "language",
      .kind = option_kind::Toggle{.args = {"-multiple"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "允许与本体同时运行",
      .description_zh = "添加 -multiple 后，社区服可与 Vorn Arena 本体同时运行。本体也必须添加 "
                        "-multiple 启动项，多开才能生效。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // Name and value are two separate arguments, so `1` must stay directly behind the setting it
  // belongs to.
  catalog.entries.push_back({
      .id = "softened_locale",
      .category = "language",
      .kind = option_kind::Toggle{.args = {"+cl_is_softened_locale", "1"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "击杀血雾改红光",
      .description_zh = "中文版默认效果：击倒敌人时闪一下红光。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // EnumArgs rather than Enum because a choice may need more than one argument: `noborder_window`
  // yields `-noborder -window`, which no single flag and value could express. The value itself is
  // never an argument here, only the name by which a selection picks the choice.
  catalog.entries.push_back({
      .id = "window_mode",
      .category = "display",
      .kind =
          option_kind::EnumArgs{
              .choices = {{"fullscreen", "全屏", {"-fullscreen"}},
                          {"window", "窗口", {"-window"}},
                          {"noborder", "无边框", {"-noborder"}},
                          {"noborder_window", "无边框窗口", {"-noborder", "-window"}}}},
      .default_enabled = false,
      .default_value = OptionValue::of_enum("fullscreen"),
      .label_zh = "窗口模式",
      .description_zh =
          "三种启动方式互斥：全屏 / 窗口 / 无边框。无边框窗口 = 同时使用 -noborder 与 -window。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // Two flags, each followed by its own number: the default pair stands for `-w 1920 -h 1080`. It
  // applies only once the option is switched on without a chosen size.
  catalog.entries.push_back({
      .id = "resolution",
      .category = "display",
      .kind = option_kind::IntPair{.x_flag = "-w", .y_flag = "-h"},
      .default_enabled = false,
      .default_value = OptionValue::of_int_pair(1920, 1080),
      .label_zh = "强制分辨率",
      .description_zh =
          "以启动项设置游戏内分辨率。可在右侧选择常见预设（1280×720、1920×1080、2560×1440 "
          "等），也可手动输入。非原生分辨率可能导致游戏无法启动，必要时请先在显卡驱动中添加自定义分"
          "辨率。",
      .risk = OptionRisk::Caution,
      .conflicts_with = {},
  });
  // The ratios are texts, not floats, so they keep exactly this spelling: 16:9 is 1.777...,
  // offered as `1.7778`. The default has to match a choice character for character.
  catalog.entries.push_back({
      .id = "aspect_min",
      .category = "display",
      .kind = option_kind::Enum{.flag = "+mat_letterbox_aspect_min",
                                .choices = {{"1.3333", "4:3 (1.33)"},
                                            {"1.5", "3:2 (1.50)"},
                                            {"1.6", "16:10 (1.60)"},
                                            {"1.7778", "16:9 (1.78)"},
                                            {"2.3333", "21:9 (2.33)"},
                                            {"3.5556", "32:9 (3.56)"}}},
      .default_enabled = false,
      .default_value = OptionValue::of_enum("1.7778"),
      .label_zh = "画面比例",
      .description_zh =
          "强制画面比例下限。配合 4:3 分辨率可移除黑边。仅支持常见比例预设，不支持自定义。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // Selections hold degrees, and base is the divisor that makes them a scale: 70 gives 70 / 70 =
  // 1, 120 gives 120 / 70, about 1.714. The default is the upper end of the range, so enabling the
  // option without a value widens the view rather than leaving it at 70.
  catalog.entries.push_back({
      .id = "fov_scale",
      .category = "display",
      .kind = option_kind::FovDegrees{.flag = "+cl_fovScale", .min = 70, .max = 120, .base = 70},
      .default_enabled = false,
      .default_value = OptionValue::of_int(120),
      .label_zh = "FOV 视野",
      .description_zh =
          "视野角度。Vorn 默认 70°，可调到 120°。常用预设：70 / 90 / 100 / 110 / "
          "120。视野越大越广但可能晕 3D。启动项中会自动转换为 +cl_fovScale 缩放系数。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // Enabling this option passes `0`, unlike the other toggles with a setting and a number, which
  // pass `1`.
  catalog.entries.push_back({
      .id = "wide_pillarbox",
      .category = "display",
      .kind = option_kind::Toggle{.args = {"+mat_wide_pillarbox", "0"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "超宽屏拉伸全屏",
      .description_zh = "超宽屏显示器拉伸分辨率全屏。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  catalog.entries.push_back({
      .id = "minimize_on_alt_tab",
      .category = "display",
      .kind = option_kind::Toggle{.args = {"+mat_minimize_on_alt_tab", "1"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "切屏最小化",
      .description_zh = "类似 DX11 切屏让 vorn 最小化。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  catalog.entries.push_back({
      .id = "showpos",
      .category = "display",
      .kind = option_kind::Toggle{.args = {"+cl_showpos", "1"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "显示位置/角度/速度",
      .description_zh = "在游戏中显示名称、位置、角度和速度。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  catalog.entries.push_back({
      .id = "showfps",
      .category = "display",
      .kind = option_kind::Toggle{.args = {"+cl_showfps", "1"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "显示 FPS / 网络",
      .description_zh = "显示性能与网络参数。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // 0 is a real value, meaning no cap, so it must not be treated as unset. The conflict with
  // no_render_on_input_thread is written in both entries; change the two together.
  catalog.entries.push_back({
      .id = "fps_max",
      .category = "performance",
      .kind = option_kind::Int{.flag = "+fps_max", .min = 0, .max = 1000},
      .default_enabled = false,
      .default_value = OptionValue::of_int(0),
      .label_zh = "锁定/解锁帧率",
      .description_zh = "0 表示解锁；其他数字为上限（如 144）。",
      .risk = OptionRisk::None,
      .conflicts_with = {"no_render_on_input_thread"},
  });
  // Has a flag of its own beside fps_max, with 0 again meaning no cap, and lists no conflict.
  catalog.entries.push_back({
      .id = "lobby_max_fps",
      .category = "performance",
      .kind = option_kind::Int{.flag = "+lobby_max_fps", .min = 0, .max = 1000},
      .default_enabled = false,
      .default_value = OptionValue::of_int(0),
      .label_zh = "大厅帧率上限",
      .description_zh = "0 表示解锁。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  catalog.entries.push_back({
      .id = "high_priority",
      .category = "performance",
      .kind = option_kind::Toggle{.args = {"-high"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "高线程优先级",
      .description_zh = "将游戏线程优先级设置为高。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // The other half of the conflict pair with fps_max.
  catalog.entries.push_back({
      .id = "no_render_on_input_thread",
      .category = "performance",
      .kind = option_kind::Toggle{.args = {"-no_render_on_input_thread"}, .is_combo = false},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "降低输入延迟",
      .description_zh = "提高帧数（CPU≥6 核 + 高回报率外设推荐）。",
      .risk = OptionRisk::Caution,
      .conflicts_with = {"fps_max"},
  });
  // Five arguments for four settings, since `+m_rawinput` takes the `1` after it. This is the only
  // entry marked as a combo.
  catalog.entries.push_back({
      .id = "mouse_optimize",
      .category = "input",
      .kind = option_kind::Toggle{.args = {"+m_rawinput", "1", "-noforcemaccel", "-noforcemspd",
                                           "-noforcemparms"},
                                  .is_combo = true},
      .default_enabled = false,
      .default_value = std::nullopt,
      .label_zh = "优化鼠标输入（推荐）",
      .description_zh = "一键开启 4 项鼠标优化：直接读取硬件信号、不强制系统鼠标加速 / 速度 / "
                        "参数。Vorn 玩家强烈建议开启，可保证鼠标移动线性、不飘、不加速。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // Voice language only, independent of the `language` entry, and with its own value names:
  // Chinese is `mandarin` here but `schinese` there.
  catalog.entries.push_back({
      .id = "miles_language",
      .category = "voice",
      .kind = option_kind::Enum{.flag = "+miles_language",
                                .choices = {{"mandarin", "普通话"},
                                            {"english", "英语"},
                                            {"japanese", "日语（需额外语音包）"},
                                            {"french", "法语"},
                                            {"german", "德语"},
                                            {"italian", "意大利语"},
                                            {"korean", "韩语"},
                                            {"polish", "波兰语"},
                                            {"russian", "俄语"},
                                            {"spanish", "西班牙语"}}},
      .default_enabled = false,
      .default_value = OptionValue::of_enum("english"),
      .label_zh = "配音语言",
      .description_zh = "更改游戏内角色配音（不影响 UI 语言）。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  // The channel counts are an Enum of texts because just 2 and 8 are offered, not a range. Hence
  // the default is of_enum("2") and not an integer.
  catalog.entries.push_back({
      .id = "miles_channels",
      .category = "voice",
      .kind = option_kind::Enum{.flag = "+miles_channels",
                                .choices = {{"2", "立体声 (2)"}, {"8", "7.1 声道 (8)"}}},
      .default_enabled = false,
      .default_value = OptionValue::of_enum("2"),
      .label_zh = "声道数",
      .description_zh = "音频输出声道。",
      .risk = OptionRisk::None,
      .conflicts_with = {},
  });
  return catalog;
}

}  // namespace

std::string_view default_matchmaking_host() {
  return build::kDefaultMatchmakingHost;
}

// Compares ids exactly, case included, in catalogue order; the first match wins. A linear scan is
// enough for twenty entries. The pointer leads into `entries`, so it holds only while this
// catalogue lives and that vector isn't changed.
const LaunchOptionEntry* LaunchOptionCatalog::find(std::string_view id) const {
  for (const LaunchOptionEntry& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

const LaunchOptionCatalog& launch_option_catalog() {
  // A local static is initialized under the language's own lock, and should building throw, the
  // next call tries again.
  static const LaunchOptionCatalog catalog = build_catalog(default_matchmaking_host());
  return catalog;
}

}  // namespace qhv::launch
