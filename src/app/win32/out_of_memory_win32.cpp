#include "app/win32/out_of_memory_win32.h"

#include <new>

#include "ui/undo_texts.h"

namespace extchanger {

std::string OutOfMemoryText() {
  return "Not enough memory to finish: the files renamed until then keep their new names.\n\n" +
         ClosedWindowUndoHint(kStartMenuEntry);
}

int ExitCodeOrOutOfMemory(const std::function<int()>& program,
                          const std::function<void(const std::string& text)>& show_error) {
  try {
    return program();
  } catch (const std::bad_alloc&) {
    // Any other exception is a fault of the program, which a crash report should show as it is.
    show_error(OutOfMemoryText());
    return 1;
  }
}

}  // namespace extchanger
