// ExtChanger.exe: with paths on the command line, convert them without showing a window and end
// with exit code 1 when something was not done (0 otherwise); without them, show the window and
// convert what is dropped on it. Every run keeps an undo journal, which the window takes back.
// A command line the system cut short inside a path is refused (exit code 2), and running out of
// memory ends the program with a box that says so (exit code 1). Started by COM (-Embedding) as
// the server of Explorer's drop target, it takes one drop of any number of files and converts
// them as if they were named on the command line.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/win32/command_line_win32.h"
#include "app/win32/drop_server_win32.h"
#include "app/win32/out_of_memory_win32.h"
#include "app/win32/window_start_win32.h"
#include "core/conversion_run.h"
#include "core/file_system_win32.h"
#include "core/path_syntax.h"
#include "core/wide_text_win32.h"
#include "settings/registry_win32.h"
#include "ui/undo_texts.h"
#include "ui/win32/main_form_win32.h"
#include "ui/win32/message_boxes_win32.h"
#include "undo/journal_store_win32.h"
#include "undo/journal_writer.h"
#include "undo/undo.h"
#include "undo/undo_win32.h"

namespace {

using namespace extchanger;

int Main(HINSTANCE instance, int show, const std::string& title) {
  // The wide line, so that paths outside any code page arrive whole and its length is counted as
  // the system counts it (the UTF-8 of a name outside ASCII is longer); in UTF-8, split by the
  // same rule, since no byte of a character beyond ASCII is a blank or a quote.
  const std::wstring_view wide_line = GetCommandLineW();
  const std::string line = Utf8FromWide(wide_line);
  // Refused before the settings are loaded or a journal is looked at: nothing is touched.
  if (CommandLineCutShort(line, wide_line.size())) {
    ShowErrorBox(nullptr, title, CutCommandLineText(title));
    return 2;
  }
  PathList arguments = CommandLineArguments(line);
  // Lives to the end: COM releases the drop target while the run asks its questions.
  std::optional<DropServer> drop_server;
  if (IsDropServerStart(arguments)) {
    arguments = drop_server.emplace().TakeOneDrop();
    if (arguments.empty()) return 0;  // no drop came: nothing to do
  }

  Win32Registry registry;
  Win32FileSystem file_system;
  JournalWriter journal(std::make_unique<Win32JournalStore>(DefaultWin32JournalFolder()),
                        kWindowUndoCommand);
  MainForm form(registry, file_system, title, &journal);

  const auto command_line_run = [&](const PathList& paths, const ExtensionFields& loaded) {
    // No window is shown in this mode: the boxes have no owner and carry the taskbar button.
    Win32UndoFileSystem files;
    SettleInterruptedRuns(journal.store(), files);
    MessageBoxRunView view(nullptr, form.title());
    view.set_undo_hint(&journal, ClosedWindowUndoHint(kStartMenuEntry));
    ConversionRun run(file_system, view, NativePathSyntax());
    run.set_journal(&journal);
    return CommandLineExitCode(run.Run(paths, loaded), run);
  };
  int exit_code = 0;
  const StartMode mode = StartMainForm(form, instance, registry, arguments, command_line_run,
                                       StartShowCommand(show), &exit_code);
  if (mode == StartMode::kCommandLineDone) return exit_code;
  return RunMessageLoop(form);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/, int show) {
  const std::string title = ModuleApplicationTitle();
  return ExitCodeOrOutOfMemory([&] { return Main(instance, show, title); },
                               [&](const std::string& text) {
                                 // The windows went with Main: the box has no owner.
                                 ShowErrorBox(nullptr, title, text);
                               });
}
