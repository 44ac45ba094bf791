#pragma once

#include <functional>
#include <string>

#include "core/conversion_run.h"
#include "settings/registry.h"
#include "settings/settings_store.h"
#include "ui/start_mode.h"

namespace extchanger {

// The platform's side of start-up.
struct StartupHooks {
  // The error box for a settings error (ErrorBoxText adds the message's full stop).
  std::function<void(const ERegistryException& error)> show_error;
  // Makes the window a drop target.
  std::function<void()> accept_drops;
  // Runs one conversion over the paths given on the command line, with the loaded fields;
  // the program's exit code.
  std::function<int(const PathList& paths, const ExtensionFields& fields)> run;
  // Where set, paths given on the command line meet a settings error here rather than in the
  // error box and the window: a script must never be left waiting at a window it did not ask
  // for. Given what loaded before the error (the defaults elsewhere); the program's exit code.
  std::function<int(const PathList& paths, const ExtensionFields& fields,
                    const ERegistryException& error)>
      command_line_settings_error;
};

// Start-up in the program's order: load the stored pair into `fields`, accept drops, and with
// paths given convert them at once. A settings failure is shown and skips the rest, unless
// command_line_settings_error takes it for the paths given. After a command-line run,
// `exit_code` is the run's.
StartMode FormCreate(RegistryRoot& registry, ExtensionFields& fields, const PathList& arguments,
                     const StartupHooks& hooks, int* exit_code);

}  // namespace extchanger
