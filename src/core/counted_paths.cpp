/*
 * Flags named paths that share a tree, in two loops over the list. The first indexes each folder
 * by its spelling; the second compares folders by inode and climbs from each path through its
 * parents to the nearest named folder. The index is complete before the climbs start, so a file
 * may be listed ahead of its folder.
 */
#include "core/counted_paths.h"

#include <string_view>
#include <unordered_map>

namespace extchanger {

void MarkOverlappingPaths(const std::vector<std::string>& paths, const PathSyntax& syntax,
                          std::vector<CountedPath>* counted) {
  std::vector<CountedPath>& found = *counted;
  std::unordered_map<std::string_view, std::size_t> folders;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (found[i].kind != PathKind::kFolder) continue;
    const auto [known, added] = folders.emplace(WithoutTrailingSeparators(paths[i], syntax), i);
    if (!added) found[i].overlaps = found[known->second].overlaps = true;
  }
  std::unordered_map<std::uint64_t, std::size_t> by_inode;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (found[i].kind == PathKind::kFolder && found[i].identity.inode != 0) {
      const auto [known, added] = by_inode.emplace(found[i].identity.inode, i);
      if (!added && found[known->second].identity.Matches(found[i].identity))
        found[i].overlaps = found[known->second].overlaps = true;
    }
    for (std::string_view above = WithoutTrailingSeparators(paths[i], syntax);;) {
      const std::size_t length = FolderPartLength(above, syntax);
      if (length == 0) break;
      above = WithoutTrailingSeparators(above.substr(0, length), syntax);
      const auto folder = folders.find(above);
      if (folder != folders.end()) {
        found[i].overlaps = found[folder->second].overlaps = true;
        break;
      }
      // For "/x.img" the folder part "/" is one byte before and after stripping: another round
      // would find it again without end.
      if (above.size() == length) break;  // the root
    }
  }
}

}  // namespace extchanger
