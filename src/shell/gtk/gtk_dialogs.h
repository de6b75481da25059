// The page's dialogs as GTK dialogs, modal to their window.
#pragma once

#include <gtk/gtk.h>

#include "shell/shell_core.h"

namespace qhv::shell::gtk {

// A file or folder chooser; `done` gets the chosen path, or none when cancelled.
void run_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, OpenDialogDone done);

// A message box with an ok button and, when a cancel label is given, a cancel button; `done`
// gets the chosen button's label (closing the box counts as cancel, or ok when alone).
void run_message_dialog(GtkWindow* parent, const MessageOptions& options, MessageDone done);

}  // namespace qhv::shell::gtk
