// The window module of the Linux program: the Gui the program loads when it must show something.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <array>
#include <memory>
#include <string>

#include "core/path_syntax.h"
#include "core/rename_preview.h"
#include "ui/gui_posix.h"
#include "ui/qt/main_form.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_run_view.h"
#include "ui/undo_texts.h"

namespace extchanger {
namespace {

class QtGui : public Gui {
 public:
  QtGui(const char* program, const char* title, const GuiLanguage& language)
      : program_(program), argv_{program_.data(), nullptr}, title_(ScreenText(title)) {
    // Only the program's name reaches Qt, so that no path given is read as a Qt option.
    app_ = std::make_unique<QApplication>(argc_, argv_.data());
    SetApplicationIdentity();
    // The module's texts ask the program's catalog, and the windows speak its language: the
    // window's own words, and Qt's (the boxes' buttons).
    UseTextCatalog(language.texts);
    if (!language.language.empty()) {
      const QString name = QString::fromStdString(language.language);
      Translate(&own_words_, QStringLiteral("extchanger"),
                QString::fromStdString(language.folder) + QStringLiteral("/") + name +
                    QStringLiteral("/LC_MESSAGES"));
      Translate(&qt_words_, QStringLiteral("qtbase_") + name,
                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
  }

  std::unique_ptr<RunView> DialogView() override {
    return std::make_unique<QtRunView>(nullptr, nullptr, title_);
  }

  void ShowError(const std::string& message) override { ShowErrorBox(nullptr, title_, message); }

  int RunWithDialogs(FileSystem& file_system, const PathList& paths, const ExtensionFields& fields,
                     const FileRules& rules, JournalWriter* journal) override {
    StandaloneQtRunView view(title_);
    RenamePreview preview;
    view.set_preview(&preview);
    const UndoHint hint(journal);
    const std::string undo_line = DialogsUndoHint(ByteText(title_));
    view.set_undo_hint(hint, undo_line);
    ConversionRun run(file_system, view, NativePathSyntax());
    run.set_rules(rules);
    run.set_journal(journal);
    run.set_preview(&preview);
    const RunOutcome outcome = run.Run(paths, fields);
    // Stopped once it renamed: how far it got, and how to take that back. Stopped while it
    // counted, it renamed nothing, as the user asked.
    if (outcome == RunOutcome::kInterrupted && run.matched() > 0) {
      std::string text = StoppedRunText(run.renamed(), run.matched());
      if (hint.Applies(run.matched())) text += "\n\n" + undo_line;
      view.ShowMessage(text);
    }
    return CommandLineExitCode(outcome, run);
  }

  // The form lives on this stack frame, so it stays valid until the event loop ends, by default
  // once the last window has closed.
  int RunWindow(RegistryRoot& registry, FileSystem& file_system, StartMode mode,
                const ExtensionFields& fields, JournalWriter* journal) override {
    MainForm form(registry, file_system, title_);
    form.set_journal(journal);
    form.Start(mode, fields);
    return app_->exec();
  }

 private:
  std::string program_;
  int argc_ = 1;
  std::array<char*, 2> argv_;
  QString title_;
  std::unique_ptr<QApplication> app_;
  QTranslator own_words_;
  QTranslator qt_words_;

  // A catalog that is missing leaves its texts in English.
  void Translate(QTranslator* translator, const QString& name, const QString& folder) {
    if (translator->load(name, folder)) QCoreApplication::installTranslator(translator);
  }
};

}  // namespace
}  // namespace extchanger

extern "C" __attribute__((visibility("default"))) extchanger::Gui* extchanger_create_gui(
    const char* program, const char* title, const extchanger::GuiLanguage* language) {
  return new extchanger::QtGui(program, title, *language);
}
