// extchanger on Linux: with paths, convert them and end; without, the window.
#include <unistd.h>

#include <QApplication>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/startup.h"
#include "core/conversion_run.h"
#include "core/file_system_posix.h"
#include "core/path_syntax.h"
#include "settings/file_registry_posix.h"
#include "ui/qt/main_form.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_run_view.h"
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

// The QApplication, made only when something is to be shown: the command-line mode must run
// without a display, and connecting to one costs time it does not need.
class LazyApplication {
 public:
  explicit LazyApplication(char* program) : argv_{program, nullptr} {}

  QApplication& Get() {
    if (!app_) {
      // Only the program's name reaches Qt, so that no path given is read as a Qt option.
      app_.emplace(argc_, argv_.data());
      SetApplicationIdentity();
    }
    return *app_;
  }

 private:
  int argc_ = 1;
  std::array<char*, 2> argv_;
  std::optional<QApplication> app_;
};

int Main(int argc, char** argv) {
  char default_name[] = "extchanger";
  char* program = argc > 0 ? argv[0] : default_name;
  const std::string title = ApplicationTitle(program);
  const QString screen_title = ScreenText(title);
  const bool display = DisplayAvailable();
  LazyApplication gui(program);
  FileRegistry registry(DefaultRegistryFilePath());
  PosixFileSystem file_system;
  ExtensionFields fields;
  const PathList arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  StartupHooks hooks;
  hooks.show_error = [&](const std::string& message) {
    if (display) {
      gui.Get();
      ShowErrorBox(nullptr, screen_title, message);
    } else {
      std::fprintf(stderr, "%s: %s\n", title.c_str(), ErrorBoxText(message).c_str());
    }
  };
  hooks.run = [&](const PathList& paths, const ExtensionFields& loaded) {
    const AnswerSource source = DetectAnswerSource(STDIN_FILENO);
    // Started from a desktop ("Open with"), nobody reads the terminal: ask in a window.
    if (source == AnswerSource::kNobody && display) {
      gui.Get();
      QtRunView view(nullptr, nullptr, screen_title);
      ConversionRun(file_system, view, NativePathSyntax()).ProcessStringList(paths, loaded);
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
  QApplication& app = gui.Get();
  MainForm form(registry, file_system, screen_title);
  form.Start(mode, fields);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
