#pragma once

#include <memory>
#include <string>

#include "core/conversion_run.h"
#include "core/file_system.h"
#include "core/run_view.h"
#include "core/text_catalog.h"
#include "settings/registry.h"
#include "ui/start_mode.h"
#include "undo/journal_writer.h"

namespace extchanger {

// What the Linux program needs of its windows. They live in a module of their own, loaded only
// when something is to be shown: linking Qt into the program would make every command-line
// start pay for loading it.
class Gui {
 public:
  virtual ~Gui() = default;

  // The error box with the store's message.
  virtual void ShowError(const std::string& message) = 0;

  // One conversion whose confirmation and message appear as windows, its files chosen and
  // named by `rules`; its exit code. Renames are written ahead into `journal` (null: none).
  virtual int RunWithDialogs(FileSystem& file_system, const PathList& paths,
                             const ExtensionFields& fields, const FileRules& rules,
                             JournalWriter* journal) = 0;

  // Shows the main window and handles its events until it is closed; the exit code. Each
  // drop's renames are written ahead into `journal`, whose runs the window takes back (null:
  // none).
  virtual int RunWindow(RegistryRoot& registry, FileSystem& file_system, StartMode mode,
                        const ExtensionFields& fields, JournalWriter* journal) = 0;

  // The dialogs of a run as windows, for work other than a conversion (taking one back).
  virtual std::unique_ptr<RunView> DialogView() = 0;
};

// The language the program speaks, for its windows to speak it too.
struct GuiLanguage {
  // The portable texts' catalog (null: English), which the module's texts ask as the program's do.
  const TextCatalog* texts = nullptr;
  // The catalog's language ("de", "pt_BR"); empty for English.
  std::string language;
  // The folder whose LANGUAGE/LC_MESSAGES holds the window's own catalog, extchanger.qm.
  std::string folder;
};

// The module's one entry point, looked up by this name.
using CreateGuiFunction = Gui* (*)(const char* program, const char* title,
                                   const GuiLanguage* language);
inline constexpr char kCreateGuiSymbol[] = "extchanger_create_gui";

}  // namespace extchanger
