#pragma once

#include <memory>
#include <string>

#include "ui/gui_posix.h"

namespace extchanger {

// Loads the window module that sits beside the program (or where it is installed) and makes
// its Gui. Null when it cannot be loaded; `error` then says why.
std::unique_ptr<Gui> LoadGui(const std::string& program, const std::string& title,
                             std::string* error);

}  // namespace extchanger
