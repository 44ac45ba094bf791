/*
 * Loads the stored pair, then converts the given paths or leaves the window to open; `exit_code`
 * is written only when kCommandLineDone is returned.
 */
#include "app/startup.h"

namespace extchanger {

StartMode FormCreate(RegistryRoot& registry, ExtensionFields& fields, const PathList& arguments,
                     const StartupHooks& hooks, int* exit_code) {
  try {
    LoadSettings(registry, fields);
  } catch (const ERegistryException& error) {
    // The hook is optional: when unset, given paths also end in the error box, unconverted.
    if (!arguments.empty() && hooks.command_line_settings_error) {
      *exit_code = hooks.command_line_settings_error(arguments, fields, error);
      return StartMode::kCommandLineDone;
    }
    hooks.show_error(error);
    return StartMode::kWindowWithoutDrops;
  }
  if (hooks.accept_drops) hooks.accept_drops();
  if (arguments.empty()) return StartMode::kWindow;
  *exit_code = hooks.run(arguments, fields);
  return StartMode::kCommandLineDone;
}

}  // namespace extchanger
