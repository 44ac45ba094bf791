#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/conversion_run.h"
#include "settings/registry.h"

namespace extchanger {

// What the program does once start-up is over.
enum class StartMode {
  kCommandLineDone,     // the paths given were converted; end with the run's exit code
  kWindow,              // show the window, which accepts drops
  kWindowWithoutDrops,  // the settings failed: show the window, which ignores drops this time
};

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

// The error box's text: the message, with a full stop added when its last byte lies above ".".
std::string ErrorBoxText(std::string_view message);

// The title the program shows on its boxes and its taskbar button: the program file's name
// without its folder, cut at the first ".", the first character as it is and the others in
// lower case ("C:\Tools\EXTCHANGER.EXE" gives "Extchanger").
std::string ApplicationTitle(std::string_view module_path);

}  // namespace extchanger
