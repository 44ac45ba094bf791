#pragma once

#include <string>
#include <string_view>

namespace extchanger {

// The error box's text: the message, with a full stop added when its last byte lies above ".".
std::string ErrorBoxText(std::string_view message);

// The title the program shows on its boxes and its taskbar button: the program file's name
// without its folder, cut at the first ".", the first character as it is and the others in
// lower case ("C:\Tools\EXTCHANGER.EXE" gives "Extchanger").
std::string ApplicationTitle(std::string_view module_path);

}  // namespace extchanger
