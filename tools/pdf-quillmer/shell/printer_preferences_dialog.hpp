// The printer preferences dialog the CUPS back end shows (printing/cups_backend.hpp): paper,
// sides and quality from what the destination offers, preset to its current values.
//
// The window's dialog is a small GTK dialog on the GTK thread; the call returns as soon as it is
// posted, and the answer (OK, or nothing when closed) is handed on from a task of its own, since
// saving it talks to the scheduler. Without a window there is no screen: the dialog takes the
// next scripted answer (`--serve --test-hooks`; an object {media, sides, quality}, null for
// closed), and answers closed when none was queued.
// Thread rules: both may be called from any task.
#pragma once

#include "printing/cups_backend.hpp"
#include "shell/headless_shell.hpp"

namespace tarvex::shell {

printing::PreferencesDialog gtkPrinterPreferencesDialog();
// `headless` must outlive every call.
printing::PreferencesDialog scriptedPrinterPreferencesDialog(HeadlessShellContext& headless);

// The label shown for a value of sides or quality; other values are shown as they are.
std::string preferenceLabel(std::string_view value);

}  // namespace tarvex::shell
