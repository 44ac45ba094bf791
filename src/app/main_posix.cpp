// extchanger on Linux: with paths, convert them and end; without, the window (when built).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "core/conversion_run.h"
#include "core/file_system_posix.h"
#include "core/path_syntax.h"
#include "settings/file_registry_posix.h"
#include "ui/terminal/terminal_run_view_posix.h"

namespace {

using namespace extchanger;

int Main(int argc, char** argv) {
  const std::string title = ApplicationTitle(argc > 0 ? argv[0] : "extchanger");
  FileRegistry registry(DefaultRegistryFilePath());
  ExtensionFields fields;
  const PathList arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  StartupHooks hooks;
  hooks.show_error = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), ErrorBoxText(message).c_str());
  };
  hooks.run = [&](const PathList& paths, const ExtensionFields& loaded) {
    PosixFileSystem file_system;
    TerminalRunView view(title, DetectAnswerSource(STDIN_FILENO), STDIN_FILENO, stdout, stderr);
    ConversionRun(file_system, view, NativePathSyntax()).ProcessStringList(paths, loaded);
  };

  switch (FormCreate(registry, fields, arguments, hooks)) {
    case StartMode::kCommandLineDone:
      return EXIT_SUCCESS;
    case StartMode::kWindow:
    case StartMode::kWindowWithoutDrops:
      break;
  }
  std::fprintf(stderr, "%s: the window mode needs the graphical build; give paths to convert.\n",
               title.c_str());
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
