#pragma once

#include <functional>
#include <string>

#include "core/conversion_run.h"
#include "settings/registry.h"
#include "ui/start_mode.h"

namespace extchanger {

// The platform's side of start-up.
struct StartupHooks {
  // The error box, given the store's message as it stands (ErrorBoxText adds the full stop).
  std::function<void(const std::string& message)> show_error;
  // Makes the window a drop target.
  std::function<void()> accept_drops;
  // Runs one conversion over the paths given on the command line, with the loaded fields;
  // the program's exit code.
  std::function<int(const PathList& paths, const ExtensionFields& fields)> run;
};

// Start-up in the program's order: load the stored pair into `fields`, accept drops, and with
// paths given convert them at once. A settings failure is shown and skips the rest.
// After a command-line run, `exit_code` is the run's.
StartMode FormCreate(RegistryRoot& registry, ExtensionFields& fields, const PathList& arguments,
                     const StartupHooks& hooks, int* exit_code);

}  // namespace extchanger
