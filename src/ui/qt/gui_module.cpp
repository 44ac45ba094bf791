// The window module of the Linux program: the Gui the program loads when it must show something.
#include <QApplication>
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
  QtGui(const char* program, const char* title)
      : program_(program), argv_{program_.data(), nullptr}, title_(ScreenText(title)) {
    // Only the program's name reaches Qt, so that no path given is read as a Qt option.
    app_ = std::make_unique<QApplication>(argc_, argv_.data());
    SetApplicationIdentity();
  }

  std::unique_ptr<RunView> DialogView() override {
    return std::make_unique<QtRunView>(nullptr, nullptr, title_);
  }

  void ShowError(const std::string& message) override { ShowErrorBox(nullptr, title_, message); }

  int RunWithDialogs(FileSystem& file_system, const PathList& paths, const ExtensionFields& fields,
                     const FileRules& rules, JournalWriter* journal) override {
    QtRunView view(nullptr, nullptr, title_);
    RenamePreview preview;
    view.set_preview(&preview);
    view.set_undo_hint(UndoHint(journal), DialogsUndoHint(ByteText(title_)));
    ConversionRun run(file_system, view, NativePathSyntax());
    run.set_rules(rules);
    run.set_journal(journal);
    run.set_preview(&preview);
    return CommandLineExitCode(run.Run(paths, fields), run);
  }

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
};

}  // namespace
}  // namespace extchanger

extern "C" __attribute__((visibility("default"))) extchanger::Gui* extchanger_create_gui(
    const char* program, const char* title) {
  return new extchanger::QtGui(program, title);
}
