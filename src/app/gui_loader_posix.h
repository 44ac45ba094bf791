#pragma once

#include <memory>
#include <string>

#include "ui/gui_posix.h"

namespace extchanger {

// Loads the window module that sits beside the program (or where it is installed) and makes
// its Gui, speaking `language`. Null when it cannot be loaded; `error` then says why.
std::unique_ptr<Gui> LoadGui(const std::string& program, const std::string& title,
                             const GuiLanguage& language, std::string* error);

// The folder of the running program, from the kernel rather than argv[0], which may be a bare
// name found on PATH.
std::string ProgramFolder();

}  // namespace extchanger
