#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/startup.h"
#include "core/conversion_run.h"
#include "settings/registry.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {

// The application title of the running program: its module path, in UTF-8 as the windows and
// boxes show every string, through ApplicationTitle ("ExtChanger.exe" gives "Extchanger"). The
// wide name keeps a program file named in any script; a name read in a code page would lose
// what the page lacks.
std::string ModuleApplicationTitle();

// Start-up with the window: `form` is created (hidden) before FormCreate when no paths are given,
// so that FormCreate makes it a drop target, and after it when a settings error turns a
// command-line start into the window mode. Settings errors appear in the error box, owned by the
// application window. `command_line_run` converts given paths and gives the exit code, which
// lands in `exit_code`. Unless the paths were converted, the window is then shown by
// `show_command` with the loaded fields. Returns the mode taken, or kCommandLineDone when the
// window cannot be made: the program then has nothing left to do.
StartMode StartMainForm(
    MainForm& form, HINSTANCE instance, RegistryRoot& registry, const PathList& arguments,
    const std::function<int(const PathList&, const ExtensionFields&)>& command_line_run,
    int show_command, int* exit_code);

// The show command the process was started with: the one its creator set in STARTUPINFO,
// else `win_main_show` as WinMain received it.
int StartShowCommand(int win_main_show);

// The message loop, with the dialog keys (Tab) of the main form, until the form is closed.
// Returns the exit code that WM_QUIT carries.
int RunMessageLoop(MainForm& form);

}  // namespace extchanger
