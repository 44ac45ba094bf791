// extchanger on Linux: with paths, convert them and end; without, the window.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/gui_posix.h"
#include "app/startup.h"
#include "core/conversion_run.h"
#include "core/file_system_posix.h"
#include "core/path_syntax.h"
#include "core/program_texts.h"
#include "settings/file_registry_posix.h"
#include "ui/terminal/terminal_run_view_posix.h"

namespace {

using namespace extchanger;

// Whether Qt has somewhere to show a window: an X or Wayland display, or a platform chosen
// explicitly (such as "offscreen").
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The window module, loaded the first time something is to be shown, and only then: the
// command-line mode must run without a display and start quickly.
class LazyGui {
 public:
  LazyGui(std::string program, std::string title)
      : program_(std::move(program)), title_(std::move(title)) {}

  // Null when the module cannot be loaded, which has then been reported.
  Gui* Get() {
    if (!gui_ && !failed_) {
      std::string error;
      gui_ = LoadGui(program_, title_, &error);
      failed_ = !gui_;
      if (failed_)
        std::fprintf(stderr, "%s: cannot show windows: %s\n", title_.c_str(), error.c_str());
    }
    return gui_.get();
  }

 private:
  std::string program_;
  std::string title_;
  bool failed_ = false;
  std::unique_ptr<Gui> gui_;
};

int Main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "extchanger";
  const std::string title = ApplicationTitle(program);
  const bool display = DisplayAvailable();
  LazyGui gui(program, title);
  FileRegistry registry(DefaultRegistryFilePath());
  PosixFileSystem file_system;
  ExtensionFields fields;
  const PathList arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  StartupHooks hooks;
  hooks.show_error = [&](const std::string& message) {
    if (display && gui.Get() != nullptr) {
      gui.Get()->ShowError(message);
    } else {
      std::fprintf(stderr, "%s: %s\n", title.c_str(), ErrorBoxText(message).c_str());
    }
  };
  hooks.run = [&](const PathList& paths, const ExtensionFields& loaded) {
    const AnswerSource source = DetectAnswerSource(STDIN_FILENO);
    // Started from a desktop ("Open with"), nobody reads the terminal: ask in a window.
    if (source == AnswerSource::kNobody && display && gui.Get() != nullptr) {
      gui.Get()->RunWithDialogs(file_system, paths, loaded);
      return;
    }
    TerminalRunView view(title, source, STDIN_FILENO, stdout, stderr);
    ConversionRun(file_system, view, NativePathSyntax()).ProcessStringList(paths, loaded);
  };

  const StartMode mode = FormCreate(registry, fields, arguments, hooks);
  if (mode == StartMode::kCommandLineDone) return EXIT_SUCCESS;
  if (!display) {
    std::fprintf(stderr,
                 "%s: the window needs a graphical display, and there is none (neither DISPLAY "
                 "nor WAYLAND_DISPLAY is set).\nTo convert without the window, name the files "
                 "and folders on the command line: %s PATH...\n",
                 title.c_str(), program);
    return EXIT_FAILURE;
  }
  Gui* window = gui.Get();
  if (window == nullptr) return EXIT_FAILURE;
  return window->RunWindow(registry, file_system, mode, fields);
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
