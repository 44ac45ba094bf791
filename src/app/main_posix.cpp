// extchanger on Linux: with paths, convert them and end; without, the window.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line_posix.h"
#include "app/gettext_catalog_posix.h"
#include "app/gui_loader_posix.h"
#include "app/selection_meeting_posix.h"
#include "app/startup.h"
#include "app/terminal_texts_posix.h"
#include "core/conversion_run.h"
#include "core/file_system_posix.h"
#include "core/path_syntax.h"
#include "core/program_texts.h"
#include "settings/file_registry_posix.h"
#include "settings/settings_store.h"
#include "ui/quoted_name.h"
#include "ui/terminal/terminal_run_view_posix.h"
#include "ui/terminal/terminal_undo_report_posix.h"
#include "undo/journal_store_posix.h"
#include "undo/journal_writer_posix.h"
#include "undo/undo_posix.h"

namespace {

using namespace extchanger;

// A command line that cannot be read, or an extension refused, as GNU tools end.
constexpr int kUsageExitCode = 2;

// The signal that asked the program to stop; 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;

void RememberStopSignal(int signal) { stop_signal = signal; }

// Ctrl-C, a closed terminal and a polite kill let the rename in hand finish: a file is never
// left between two names, and the journal says where the run stopped. Reads are not restarted,
// so that a question waiting for its answer hears of the signal.
void StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = RememberStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// As a shell reports a program a signal ended: 128 and the signal's number.
int StopSignalExitCode() { return 128 + stop_signal; }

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
  LazyGui(std::string program, std::string title, const GuiLanguage& language)
      : program_(std::move(program)), title_(std::move(title)), language_(language) {}

  // Null when the module cannot be loaded, which has then been reported.
  Gui* Get() {
    if (!gui_ && !failed_) {
      std::string error;
      gui_ = LoadGui(program_, title_, language_, &error);
      failed_ = !gui_;
      if (failed_) SayOnTerminal(title_, CannotShowWindowsText(error));
    }
    return gui_.get();
  }

 private:
  std::string program_;
  std::string title_;
  const GuiLanguage& language_;
  bool failed_ = false;
  std::unique_ptr<Gui> gui_;
};

// Says once per journal left by a run that was stopped part way that it can be taken back, and
// puts back the rename it may have left half done.
void AnnounceInterruptedRuns(const std::string& title, const std::string& journal_folder) {
  for (const JournalName& journal : UnannouncedInterruptedJournals(journal_folder)) {
    SettleInterruptedRename(journal_folder, journal);
    SayOnTerminal(title, InterruptedEarlierRunText(title));
    MarkAnnounced(journal_folder, journal);
  }
}

// Where the confirmation of a command-line run is answered on the terminal's side: -y answers it
// beforehand; otherwise standard input tells who can.
AnswerSource CommandLineAnswerSource(const CommandLine& command) {
  return command.yes ? AnswerSource::kAssumeYes : DetectAnswerSource(STDIN_FILENO);
}

// Whether a command-line run's questions go to a window. --ask=window always wants one: a
// launcher may hand over a pipe that nobody writes to, and a question read from it would wait
// unseen for ever. Otherwise a window asks only when nobody can answer on standard input, as
// when a desktop's "Open with" hands over /dev/null.
bool QuestionsInWindow(const CommandLine& command, AnswerSource source) {
  if (source == AnswerSource::kAssumeYes) return false;
  return command.ask == CommandLine::Ask::kWindow || source == AnswerSource::kNobody;
}

// The windows that put a run's questions; null when none can be shown, which has been said when
// --ask=window asked for them.
Gui* QuestionWindows(const CommandLine& command, const std::string& title, bool display,
                     LazyGui& gui) {
  if (display) return gui.Get();
  if (command.ask == CommandLine::Ask::kWindow) {
    SayOnTerminal(title, Localized(kNoDisplayForQuestionsText));
  }
  return nullptr;
}

// Whether this start meets the others that a file manager may make of one selection: only a
// start that asks in a window on a display, as the file managers' actions start the program.
// A run at a terminal, one told beforehand (-y) and a dry run keep to themselves, and so does
// one with --append or --only, which the starts do not hand over.
bool MeetsOtherStarts(const CommandLine& command, bool display) {
  return command.action == CommandLine::Action::kConvert &&
         command.ask == CommandLine::Ask::kWindow && !command.yes && !command.dry_run &&
         !command.append && !command.only_dicom && display;
}

// How the run chooses and names its files. Only "-i '*'" typed on the command line takes every
// file: a "*" in the window's field or in the stored pair stays the extension it always was.
FileRules RulesOf(const CommandLine& command) {
  return FileRules{.every_file = command.input == "*",
                   .append = command.append,
                   .only_dicom = command.only_dicom};
}

// Where this start's windows show: starts whose boxes would appear on different displays (two
// sessions of one user) never gather together.
std::string WindowDisplay() {
  std::string display;
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    display += std::string(name) + "=" + (value != nullptr ? value : "") + " ";
  }
  return display;
}

// The user's runtime folder, where the starts of a selection meet; empty when there is none. A
// relative one is no folder of the user's: it would be another one from each working folder.
std::string RuntimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  return folder != nullptr && folder[0] == '/' ? folder : "";
}

// A settings error on standard error: the store's message as the error box words it, and the
// reason, naming the file, on a line of its own.
void PrintSettingsError(const std::string& title, const ERegistryException& error) {
  SayOnTerminal(title, ErrorBoxText(error.what()));
  if (!error.reason().empty()) {
    SayOnTerminal(title, error.reason());
  }
}

int Undo(const CommandLine& command, const std::string& title, bool display, LazyGui& gui) {
  const std::string journal_folder = DefaultJournalFolder();
  AnnounceInterruptedRuns(title, journal_folder);
  TerminalUndoReport report(title, command.dry_run, command.verbose, stdout, stderr);
  const AnswerSource source = CommandLineAnswerSource(command);
  std::unique_ptr<RunView> window_view;
  if (QuestionsInWindow(command, source)) {
    if (Gui* window = QuestionWindows(command, title, display, gui)) {
      window_view = window->DialogView();
    } else if (command.ask == CommandLine::Ask::kWindow) {
      return EXIT_FAILURE;
    }
  }
  if (!window_view) StopOnSignals();
  TerminalRunView terminal_view(title, source, STDIN_FILENO, stdout, stderr);
  terminal_view.set_stop_signal(&stop_signal);
  RunView& view = window_view ? *window_view : terminal_view;
  const UndoResult result = UndoLastRun(journal_folder, command.dry_run, view, report);
  std::istringstream lines(result.error);
  for (std::string line; std::getline(lines, line);) {
    SayOnTerminal(title, line);
  }
  if (result.left_for_later > 0) {
    SayOnTerminal(title, LeftForLaterText(title, result.left_for_later));
  }
  if (stop_signal != 0) {
    SayOnTerminal(title, UndoInterruptedText(title, result.restored));
    return StopSignalExitCode();
  }
  switch (result.outcome) {
    case UndoOutcome::kNothingToUndo:
      SayOnTerminal(title, Localized(kNothingToUndoText));
      return EXIT_SUCCESS;
    case UndoOutcome::kCancelled:
      return EXIT_SUCCESS;
    case UndoOutcome::kBusy:
      return EXIT_FAILURE;
    case UndoOutcome::kDone:
    case UndoOutcome::kUnreadable:
      break;
  }
  return result.not_restored == 0 && result.error.empty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The help, the version and a usage error: what the command line alone answers; nullopt for a
// command that works on files.
std::optional<int> AnswerOfTheCommandLine(const CommandLine& command, const std::string& title) {
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::fputs(HelpText(title).c_str(), stdout);
      return EXIT_SUCCESS;
    case CommandLine::Action::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return EXIT_SUCCESS;
    case CommandLine::Action::kUsageError:
      std::fputs(UsageErrorText(title, command.error).c_str(), stderr);
      return kUsageExitCode;
    case CommandLine::Action::kWindow:
    case CommandLine::Action::kConvert:
    case CommandLine::Action::kUndo:
      break;
  }
  return std::nullopt;
}

// The paths to convert: the command line's, and those that other starts of its selection
// handed over to this one; nullopt when this start handed its own over to another. `gatherer`
// keeps, for a start that gathers, the parts that come later.
std::optional<PathList> SelectionToConvert(const CommandLine& command, const std::string& title,
                                           bool display,
                                           std::chrono::steady_clock::time_point started,
                                           std::unique_ptr<SelectionGatherer>* gatherer) {
  if (!MeetsOtherStarts(command, display)) return command.paths;
  SelectionMeeting meeting = MeetOtherStarts(
      RuntimeFolder(), {command.input, command.output, WindowDisplay(), command.paths}, started);
  switch (meeting.outcome) {
    case SelectionMeeting::Outcome::kHandedOver:
      return std::nullopt;
    case SelectionMeeting::Outcome::kGathering:
      *gatherer = std::move(meeting.gatherer);
      return (*gatherer)->Gather();
    case SelectionMeeting::Outcome::kAlone:
      if (!meeting.why_alone.empty()) SayOnTerminal(title, meeting.why_alone);
      break;
  }
  return command.paths;
}

// A command-line run whose questions are asked on the terminal, or by its standard input.
// After a run that could not do everything, one line sums it up for the person at the
// terminal: its failures were said one by one, and thousands of them scroll the first ones
// away. A script that reads standard error gets the failures' lines alone, one per failure, as
// before.
void SayRunSummary(const std::string& title, const ConversionRun& run,
                   const TerminalRunView& view) {
  if (!isatty(STDERR_FILENO)) return;
  const RunReport& report = run.report();
  const std::uint64_t not_renamed = report.count(RunFailure::Kind::kRename);
  const std::uint64_t other_failures =
      report.count(RunFailure::Kind::kReadFolder) + report.count(RunFailure::Kind::kAccess) +
      report.count(RunFailure::Kind::kVanished) + report.count(RunFailure::Kind::kUnreadFileSet) +
      report.count(RunFailure::Kind::kUnreadFile);
  if (not_renamed + other_failures == 0) return;
  std::vector<ReasonCount> reasons;
  for (const auto& [reason, count] : view.failure_reasons()) reasons.push_back({reason, count});
  SayOnTerminal(title, RunSummaryText(title, run.renamed(), not_renamed, other_failures, reasons));
}

int RunOnTerminal(const CommandLine& command, const std::string& title, AnswerSource source,
                  FileSystem& file_system, UndoJournalWriter& journal, const PathList& paths,
                  const ExtensionFields& fields) {
  StopOnSignals();
  TerminalRunView view(title, source, STDIN_FILENO, stdout, stderr);
  view.set_verbose(command.verbose);
  view.set_stop_signal(&stop_signal);
  ConversionRun run(file_system, view, NativePathSyntax());
  run.set_rules(RulesOf(command));
  run.set_journal(command.dry_run ? nullptr : &journal);
  run.set_dry_run(command.dry_run);
  // Told beforehand to go ahead, the run has nobody to show a count to: one walk suffices.
  const bool one_walk = source == AnswerSource::kAssumeYes;
  run.set_one_walk(one_walk);
  const RunOutcome outcome = run.Run(paths, fields);
  if (stop_signal == 0) {
    if (!command.dry_run) SayRunSummary(title, run, view);
    const int exit_code = CommandLineExitCode(outcome, run);
    // A journals' folder that is not the user's own was said before the question; a run that
    // went on without it has not done all it should.
    const bool untrusted = journal.folder_untrusted() && outcome != RunOutcome::kCancelled;
    return exit_code == EXIT_SUCCESS && untrusted ? EXIT_FAILURE : exit_code;
  }
  // A walk that renames as it goes stops before it knows how many files match.
  const std::optional<std::int64_t> matched =
      one_walk ? std::nullopt : std::optional<std::int64_t>(run.matched());
  SayOnTerminal(title, RunInterruptedText(title, run.renamed(), matched));
  return StopSignalExitCode();
}

int Main(int argc, char** argv, const GuiLanguage& language) {
  const auto started = std::chrono::steady_clock::now();
  const char* program = argc > 0 ? argv[0] : "extchanger";
  const std::string title = ApplicationTitle(program);
  const CommandLine command = ParseCommandLine(argc, argv);
  if (const std::optional<int> answered = AnswerOfTheCommandLine(command, title)) return *answered;

  const bool display = DisplayAvailable();
  LazyGui gui(program, title, language);
  if (command.action == CommandLine::Action::kUndo) return Undo(command, title, display, gui);

  std::unique_ptr<SelectionGatherer> gatherer;
  const std::optional<PathList> selection =
      SelectionToConvert(command, title, display, started, &gatherer);
  if (!selection) return EXIT_SUCCESS;

  FileRegistry registry(DefaultRegistryFilePath());
  PosixFileSystem file_system;
  UndoJournalWriter journal(DefaultJournalFolder());
  ExtensionFields fields;

  StartupHooks hooks;
  hooks.show_error = [&](const ERegistryException& error) {
    if (display && gui.Get() != nullptr) {
      gui.Get()->ShowError(SettingsErrorText(error));
    } else {
      PrintSettingsError(title, error);
    }
  };
  hooks.run = [&](const PathList& paths, const ExtensionFields& stored) {
    AnnounceInterruptedRuns(title, DefaultJournalFolder());
    // The extensions given for this run only; the stored pair stays as it is.
    ExtensionFields run_fields = stored;
    if (command.input) run_fields.input = *command.input;
    if (command.output) run_fields.output = *command.output;
    const AnswerSource source = CommandLineAnswerSource(command);
    if (!command.dry_run && QuestionsInWindow(command, source)) {
      if (Gui* window = QuestionWindows(command, title, display, gui))
        return window->RunWithDialogs(file_system, paths, run_fields, RulesOf(command), &journal);
      if (command.ask == CommandLine::Ask::kWindow) return EXIT_FAILURE;
    }
    return RunOnTerminal(command, title, source, file_system, journal, paths, run_fields);
  };

  // A command line never opens the window for a settings error: a script would wait at it. The
  // error is said where the run's questions go, and -i with -o, which need no stored pair, let
  // the run go on.
  hooks.command_line_settings_error = [&](const PathList& paths, const ExtensionFields& loaded,
                                          const ERegistryException& error) {
    const bool pair_given = command.input && command.output;
    const std::string outcome = SettingsErrorOutcomeText(pair_given);
    const bool questions_in_window =
        !command.dry_run && QuestionsInWindow(command, CommandLineAnswerSource(command));
    if (Gui* window = questions_in_window && display ? gui.Get() : nullptr) {
      window->ShowError(SettingsErrorText(error) + "\n" + outcome);
    } else {
      PrintSettingsError(title, error);
      SayOnTerminal(title, outcome);
    }
    return pair_given ? hooks.run(paths, loaded) : EXIT_FAILURE;
  };

  int exit_code = EXIT_SUCCESS;
  const StartMode mode = FormCreate(registry, fields, *selection, hooks, &exit_code);
  if (mode == StartMode::kCommandLineDone) {
    // A selection handed over while this one was asked about or converted: a run of its own,
    // as if it had been started after this one ended.
    for (PathList later; gatherer && !(later = gatherer->Later()).empty();) {
      int later_exit_code = EXIT_SUCCESS;
      FormCreate(registry, fields, later, hooks, &later_exit_code);
      exit_code = std::max(exit_code, later_exit_code);
    }
    return exit_code;
  }
  if (!display) {
    SayOnTerminal(title, NoDisplayForWindowText(program));
    return EXIT_FAILURE;
  }
  Gui* window = gui.Get();
  if (window == nullptr) return EXIT_FAILURE;
  return window->RunWindow(registry, file_system, mode, fields, &journal);
}

}  // namespace

int main(int argc, char** argv) {
  // Every text in the user's language, where a catalog has it; the C locale keeps them English.
  std::setlocale(LC_ALL, "");
  const std::string catalog_folder = CatalogFolder(ProgramFolder());
  const GettextCatalog catalog(catalog_folder);
  UseTextCatalog(&catalog);
  const GuiLanguage language{&catalog, catalog.Language(), catalog_folder};
  // Without a catalog of ours the program speaks English throughout, the system's reasons
  // ("Permission denied") too, as it always has.
  if (language.language.empty()) std::setlocale(LC_MESSAGES, "C");
  try {
    return Main(argc, argv, language);
  } catch (const std::bad_alloc&) {
    // Every rename made was written to the journal before it: the run can be taken back.
    SayOnTerminal("extchanger", OutOfMemoryText("extchanger"));
    return EXIT_FAILURE;
  }
}
