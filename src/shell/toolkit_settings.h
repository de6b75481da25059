// Where the window toolkit keeps its own settings (the file chooser's size, sort order and
// location mode).
#pragma once

#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace qhv::shell {

// The name of the toolkit's settings store variable, and the store that lives in memory.
inline constexpr const char* kToolkitSettingsVariable = "GSETTINGS_BACKEND";
inline constexpr const char* kToolkitSettingsInMemory = "memory";

// True when the toolkit should keep its settings in memory for this run: nobody chose a store,
// and there is no session bus, so the desktop's store cannot be reached (the toolkit would
// try to start a bus for it, fail, and log a warning for every setting its dialogs write).
bool keep_toolkit_settings_in_memory(const platform::Environment& env,
                                     const platform::FileSystem& files);

}  // namespace qhv::shell
