#pragma once

#include <map>
#include <string>

namespace extchanger::testing {

// Makes `levels` nested folders named "d" below the folder `top`, and at each depth named in
// `files` (0 is `top` itself) a file of that name holding its name. Everything is made with
// calls relative to folder descriptors, so the tree may be far deeper than PATH_MAX allows.
void MakeDeepTree(const std::string& top, int levels, const std::map<int, std::string>& files);

}  // namespace extchanger::testing
