/*
 * Turns the stored settings and the command line into a start mode, touching the window and the
 * conversion only through the hooks.
 */
#include "app/startup.h"

#include "settings/settings_store.h"

namespace extchanger {

StartMode FormCreate(RegistryRoot& registry, ExtensionFields& fields, const PathList& arguments,
                     const StartupHooks& hooks, int* exit_code) {
  try {
    LoadSettings(registry, fields);
  } catch (const ERegistryException& error) {
    hooks.show_error(error.what());
    return StartMode::kWindowWithoutDrops;
  }
  if (hooks.accept_drops) hooks.accept_drops();
  // `exit_code` keeps the caller's value here and after a settings error.
  if (arguments.empty()) return StartMode::kWindow;
  *exit_code = hooks.run(arguments, fields);
  return StartMode::kCommandLineDone;
}

}  // namespace extchanger
