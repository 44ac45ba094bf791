#include "app/gui_loader_posix.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "core/text_catalog.h"

namespace extchanger {

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

std::unique_ptr<Gui> LoadGui(const std::string& program, const std::string& title,
                             const GuiLanguage& language, std::string* error) {
  const std::string folder = ProgramFolder();
  // Beside the program in the build tree; in the library folder once installed.
  const std::string candidates[] = {folder + "/" EXTCHANGER_GUI_MODULE,
                                    folder + "/" EXTCHANGER_GUI_INSTALLED_MODULE};
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      *error = dlerror();
      return nullptr;
    }
    auto create = reinterpret_cast<CreateGuiFunction>(dlsym(module, kCreateGuiSymbol));
    if (create == nullptr) {
      *error = dlerror();
      return nullptr;
    }
    // The module stays loaded for the life of the process: Qt cannot be unloaded cleanly.
    return std::unique_ptr<Gui>(create(program.c_str(), title.c_str(), &language));
  }
  // TRANSLATORS: the module's file name, then the path it is installed under.
  *error = Formatted(Localized("the window module %s is neither beside the program nor in %s"),
                     {EXTCHANGER_GUI_MODULE, folder + "/" EXTCHANGER_GUI_INSTALLED_MODULE});
  return nullptr;
}

}  // namespace extchanger
