#pragma once

#include <map>
#include <string>
#include <vector>

namespace extchanger::testing {

// Makes `levels` nested folders named `folder_name` below the folder `top`, and at each depth
// named in `files` (0 is `top` itself) a file of that name holding its name. Everything is made
// with calls relative to folder descriptors, so the tree may be far deeper than PATH_MAX allows.
void MakeDeepTree(const std::string& top, int levels, const std::map<int, std::string>& files,
                  const std::string& folder_name = "d");

// The names of the files at each depth of such a tree below `top`, read the same way.
std::map<int, std::vector<std::string>> FilesInDeepTree(const std::string& top,
                                                        const std::string& folder_name = "d");

// Removes the folder `top` and everything below it, however deep, one level at a time.
void RemoveDeepTree(const std::string& top);

}  // namespace extchanger::testing
