// The package import's own texts, exactly as the page shows them.
#pragma once

#include <string_view>

namespace qhv::offline::msg {

// Archive classification.
inline constexpr std::string_view kTooSmall = "文件过小（{} 字节），无法构成有效的 zip。请确认下载是否完整。";
// The 7z and RAR texts lead the player to extract the file and import the folder, not to download
// it again; neither takes an argument.
inline constexpr std::string_view kSevenZip =
    "这实际上是 7z 压缩包（扩展名被改成了 .zip）。请先用 7-Zip / Bandizip 解压为目录，再用【选择已解压的目录】导入。";
inline constexpr std::string_view kExecutable =
    "这实际上是一个 Windows 可执行文件（例如自解压安装器），不是 zip。请直接运行它解压，或向下载来源确认文件。";
inline constexpr std::string_view kRar =
    "这实际上是 RAR 压缩包（扩展名被改成了 .zip）。请先用 WinRAR / Bandizip 解压为目录，再用【选择已解压的目录】导入。";
inline constexpr std::string_view kBadSignature =
    "文件头不是 zip 签名（实际: {} {} {} {}）。可能是下载被截断，或文件被改名。请重新下载或用 7-Zip 试解。";
inline constexpr std::string_view kSplitVolume =
    "检测到分卷压缩包（存在 {}）。本工具不支持分卷 zip —— 请先用 7-Zip / Bandizip 合并为单个 .zip，或解压成目录后用【选择已解压的目录】导入。";

// Folder layout.
inline constexpr std::string_view kNotADirectory = "{} 不是一个目录";
inline constexpr std::string_view kUnknownLayout =
    "未能识别离线包结构。请确认目录中包含 `QHV Library/<频道>/qvgame.exe`。";
inline constexpr std::string_view kNoChannelFolder = "目录中未找到包含 qvgame.exe 的频道文件夹。";
// One placeholder stands for all the channel names, so they go in as a single argument.
inline constexpr std::string_view kManyChannels = "目录中存在多个频道：{}。请只保留一个或单独导入。";

// Opening an archive by its central directory.
inline constexpr std::string_view kNoEndRecordFirstLine = "无法在 zip 末尾定位结构记录（EOCD）。文件大小：{:.2f} GB。";
// The first line ends without a line break and this text starts without one, so joining the two
// has to add it.
inline constexpr std::string_view kNoEndRecordRest =
    "可能原因：\n"
    "  1. 下载未完成或被截断 —— 请对照镜像站的 SHA/MD5 校验后重新下载；\n"
    "  2. 是分卷压缩包（.z01 / .zip.001）—— 请先合并为单个 .zip；\n"
    "  3. 工具在尾部附加了非标准数据 —— 建议先解压为目录后用【选择已解压的目录】导入。";
inline constexpr std::string_view kCannotOpenZip = "无法打开 zip: {}";

// The zip import.
inline constexpr std::string_view kStreamReadFailed = "zip 流读取失败: {}";
inline constexpr std::string_view kExtractionAborted = "zip 解压任务中断: {}";
// The path shown is the shortest one executable_entry_channel accepts: three components, with the
// channel in the middle.
inline constexpr std::string_view kNoExecutableInStream =
    "zip 流结束但未发现 QHV Library/<频道>/qvgame.exe。可能是分卷包只含半壁（未合并前导卷），或压缩包在 qvgame.exe "
    "之前就已截断。请确认来源完整性后重试，或改用【选择已解压的目录】导入。";

// The directory import.
inline constexpr std::string_view kWalkFailed = "walk: {}";
// Reached in make_plan when a walked file does not lie below the channel folder; the import then
// ends before its first copy.
inline constexpr std::string_view kPrefixNotFound = "prefix not found";

// The folder names of the library.
inline constexpr std::string_view kLibraryFolder = "QHV Library";
// resolve_library_entry accepts entries below this folder too, but executable_entry_channel tests
// only for kLibraryFolder, so a qvgame.exe in here names no channel.
inline constexpr std::string_view kLauncherFolder = "QHV Launcher";
inline constexpr std::string_view kGameExecutable = "qvgame.exe";
inline constexpr std::string_view kDefaultChannel = "LIVE";

}  // namespace qhv::offline::msg
