#pragma once

#include <functional>
#include <string>

namespace extchanger {

// The error box's text when memory ran out part way: the files renamed until then keep their new
// names, and how to take them back.
std::string OutOfMemoryText();

// Runs `program`, the whole of the program's work, and gives its exit code. When memory runs out
// (a std::bad_alloc escapes it), `show_error` is given OutOfMemoryText and the exit code is 1.
// By then `program` has let go of all it held: its memory is free for the box, and the undo
// journal of a run cut short is closed with every rename made.
int ExitCodeOrOutOfMemory(const std::function<int()>& program,
                          const std::function<void(const std::string& text)>& show_error);

}  // namespace extchanger
