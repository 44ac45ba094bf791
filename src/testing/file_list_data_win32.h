#pragma once

#include <ole2.h>

#include <string>
#include <vector>

namespace extchanger::testing {

// The data of a file manager's drag or of Explorer's verb: the paths (UTF-8) as a CF_HDROP file
// list, in UTF-16 (`wide`, as Explorer gives it) or in the ANSI code page, and nothing else. Its
// one reference is the caller's.
IDataObject* NewFileListData(const std::vector<std::string>& paths, bool wide);

}  // namespace extchanger::testing
