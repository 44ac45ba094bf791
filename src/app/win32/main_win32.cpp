// ExtChanger.exe: with paths on the command line, convert them and end with exit code 0 without
// showing a window.
#include <windows.h>

#include "app/startup.h"
#include "app/win32/command_line_win32.h"
#include "app/win32/message_boxes_win32.h"
#include "core/conversion_run.h"
#include "core/file_system_win32.h"
#include "core/path_syntax.h"
#include "settings/registry_win32.h"

namespace {

using namespace extchanger;

int Main() {
  const std::string title = ModuleApplicationTitle();
  Win32Registry registry;
  ExtensionFields fields;

  StartupHooks hooks;
  hooks.show_error = [&](const std::string& message) {
    ShowErrorBox(nullptr, title, ErrorBoxText(message));
  };
  hooks.run = [&](const PathList& paths, const ExtensionFields& loaded) {
    Win32FileSystem file_system;
    MessageBoxRunView view(nullptr, title);
    ConversionRun(file_system, view, NativePathSyntax()).ProcessStringList(paths, loaded);
  };

  // Without the window the two other start modes have nothing to show yet and simply end.
  FormCreate(registry, fields, CommandLineArguments(GetCommandLineA()), hooks);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  return Main();
}
