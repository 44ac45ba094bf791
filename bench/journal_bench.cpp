// The undo journal's cost, apart from the walk: per record written ahead of a rename, and the
// renames of a tree made with and without it, then taken back.
//
//   journal_bench DIR [FILES] [FILES_PER_FOLDER] [ROUNDS]
//
// DIR is on the file system to measure; the journals go to DIR/state, the tree to DIR/tree.
// Prints one line per measure: the median over the rounds, in ns per file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files_posix.h"
#include "core/rename_without_replacing_posix.h"
#include "undo/journal_writer_posix.h"
#include "undo/undo_posix.h"

namespace {

using Clock = std::chrono::steady_clock;
using extchanger::UndoJournalWriter;

// Every folder holds the same number of files under the same names, so a file is fully given by
// its folder and its index, and only the extension changes when it is renamed.
struct Tree {
  std::vector<std::string> dirs;  // each ending with '/'
  std::size_t files_per_folder;
  std::vector<std::uint64_t> inodes;  // as a listing gives them, folder by folder
  std::string Name(std::size_t file, const char* ext) const {
    return "file-" + std::to_string(file) + ext;
  }
};

std::uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) std::abort();
  return info.st_ino;
}

double NsPerFile(Clock::duration elapsed, std::size_t files) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(files);
}

// Takes a copy to sort, so the caller's rounds keep their order. It needs at least one value; for
// an even count it gives the upper of the two middle ones, e.g. the third smallest of four.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// An identity with nothing but the inode filled in, which is all that a listing of the folder
// would give.
extchanger::FileIdentity Inode(std::uint64_t inode) { return {inode, 0, 0, false}; }

// A failed write ends the benchmark, so no timing ever covers renames whose records were not
// written.
void WriteAhead(UndoJournalWriter& journal) {
  std::string error;
  if (!journal.WriteAhead(&error)) std::abort();
}

// Renames every file of the tree from `from` to `to`, telling the journal first when given:
// with one write per rename, or one per folder (`batched`).
void RenameAll(const Tree& tree, const char* from, const char* to, UndoJournalWriter* journal,
               bool batched = false) {
  // Sized once and reused for every folder. The names are built inside the timed span with or
  // without a journal, so that cost is the same on both sides of the comparison.
  std::vector<std::string> names(tree.files_per_folder);
  std::vector<std::string> new_names(tree.files_per_folder);
  for (std::size_t d = 0; d < tree.dirs.size(); ++d) {
    const int fd = ::open(tree.dirs[d].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t f = 0; f < tree.files_per_folder; ++f) {
      names[f] = tree.Name(f, from);
      new_names[f] = tree.Name(f, to);
    }
    // The records of the whole folder go in before its first rename, so a single write covers them
    // all and still comes ahead of every rename it describes.
    if (journal != nullptr && batched) {
      for (std::size_t f = 0; f < tree.files_per_folder; ++f) {
        journal->WillRename(tree.dirs[d], names[f], new_names[f],
                            Inode(tree.inodes[d * tree.files_per_folder + f]),
                            extchanger::FileIdentity{});
      }
      WriteAhead(*journal);
    }
    for (std::size_t f = 0; f < tree.files_per_folder; ++f) {
      // Here the write comes between each record and its own rename, so a folder of 100 files
      // costs 100 writes instead of one.
      if (journal != nullptr && !batched) {
        journal->WillRename(tree.dirs[d], names[f], new_names[f],
                            Inode(tree.inodes[d * tree.files_per_folder + f]),
                            extchanger::FileIdentity{});
        WriteAhead(*journal);
      }
      // Stopping at the first failure keeps the divisor honest: each time is divided by the full
      // number of files.
      if (!extchanger::RenameWithoutReplacing(fd, names[f].c_str(), new_names[f].c_str(),
                                              nullptr)) {
        std::abort();
      }
    }
    ::close(fd);
  }
}

// Lets the undo run unattended: it agrees to every question and drops all output, so no terminal
// writing is timed.
class Yes : public extchanger::RunView {
 public:
  void ShowProgress(const extchanger::ProgressBar&, const extchanger::PassStatus&) override {}
  bool Confirm(const std::string&) override { return true; }
  void ShowMessage(const std::string&) override {}
  void ShowRename(const std::string&, const std::string&, bool) override {}
  void ShowError(const std::string&) override {}
  void ShowFailure(const extchanger::RunFailure&) override {}
  void ShowReport(const extchanger::RunReport&, std::int64_t) override {}
};

// Tallies the outcome of the undo, so that main can check that every file came back.
class Count : public extchanger::UndoReport {
 public:
  void Restored(const std::string&, const std::string&) override { ++restored; }
  void NotRestored(const std::string&, const std::string&, const std::string&) override {
    ++failed;
  }
  std::size_t restored = 0;
  std::size_t failed = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: journal_bench DIR [FILES] [FILES_PER_FOLDER] [ROUNDS]\n");
    return 2;
  }
  const std::string root = std::filesystem::absolute(argv[1]).string();
  const std::size_t files = argc > 2 ? std::stoul(argv[2]) : 100000;
  const std::size_t per_folder = argc > 3 ? std::stoul(argv[3]) : 100;
  const int rounds = argc > 4 ? std::stoi(argv[4]) : 5;
  const std::string state = root + "/state";

  Tree tree{{}, per_folder, {}};
  // The division rounds down: 1050 files at 100 per folder make 10 folders and 1000 files, which
  // is why the total is taken from the folders made and not from the argument.
  for (std::size_t d = 0; d < files / per_folder; ++d) {
    tree.dirs.push_back(root + "/tree/folder-" + std::to_string(d) + "/");
    std::filesystem::create_directories(tree.dirs.back());
    for (std::size_t f = 0; f < per_folder; ++f) {
      const std::string path = tree.dirs.back() + tree.Name(f, ".img");
      std::fclose(std::fopen(path.c_str(), "w"));
      // Pushed in the order of the two loops, so file f of folder d is at d * per_folder + f: with
      // 100 per folder, file 5 of folder 2 is entry 205.
      tree.inodes.push_back(InodeOf(path));
    }
  }
  const std::size_t total = tree.dirs.size() * per_folder;

  std::vector<double> record, record_batched, finish, plain, journalled, journalled_batched, undo;
  for (int round = 0; round < rounds; ++round) {
    for (const bool batched : {false, true}) {  // The journal alone: renames that are not made.
      UndoJournalWriter writer(state);
      if (!writer.Start(".IMG", ".dcm").empty()) std::abort();
      const Clock::time_point start = Clock::now();
      // Made-up inodes, a different one for each record, as no file is touched in this part.
      std::uint64_t inode = 1;
      for (const std::string& dir : tree.dirs) {
        for (std::size_t f = 0; f < per_folder; ++f) {
          writer.WillRename(dir, tree.Name(f, ".img"), tree.Name(f, ".dcm"), Inode(++inode),
                            extchanger::FileIdentity{});
          if (!batched) WriteAhead(writer);
        }
        // The one write of the folder when batched; otherwise each record has already been written
        // and nothing new is waiting.
        WriteAhead(writer);
      }
      const Clock::time_point written = Clock::now();
      if (!writer.Finish(total).empty()) std::abort();
      (batched ? record_batched : record).push_back(NsPerFile(written - start, total));
      if (!batched) finish.push_back(NsPerFile(Clock::now() - written, total));
    }
    // Clears away the journals of renames that were never made before the real runs begin.
    std::filesystem::remove_all(state);

    Clock::time_point start = Clock::now();
    RenameAll(tree, ".img", ".dcm", nullptr);
    plain.push_back(NsPerFile(Clock::now() - start, total));
    // Put back outside the timed span, so the next measure finds the .img names again.
    RenameAll(tree, ".dcm", ".img", nullptr);

    // The per-rename run must come last: its renames are left in place for the undo below, while
    // the batched run is reversed by hand.
    for (const bool batched : {true, false}) {
      start = Clock::now();
      {
        // The inner block destroys the writer before the clock is read, so its cleanup counts as
        // part of the journal's cost.
        UndoJournalWriter writer(state);
        if (!writer.Start(".IMG", ".dcm").empty()) std::abort();
        RenameAll(tree, ".img", ".dcm", &writer, batched);
        if (!writer.Finish(total).empty()) std::abort();
      }
      (batched ? journalled_batched : journalled).push_back(NsPerFile(Clock::now() - start, total));
      if (batched) RenameAll(tree, ".dcm", ".img", nullptr);
    }

    Yes yes;
    Count count;
    start = Clock::now();
    extchanger::UndoLastRun(state, false, yes, count);
    undo.push_back(NsPerFile(Clock::now() - start, total));
    // An undo that missed a file would give a meaningless time and leave the next round without
    // its .img names.
    if (count.restored != total || count.failed != 0) std::abort();
    std::filesystem::remove_all(state);
  }
  std::printf("files %zu in %zu folders, %d rounds, median ns per file\n", total, tree.dirs.size(),
              rounds);
  std::printf("journal only, a write per record     %8.0f\n", Median(record));
  std::printf("journal only, a write per folder     %8.0f\n", Median(record_batched));
  std::printf("journal finish (fsync)               %8.0f\n", Median(finish));
  std::printf("rename, no journal                   %8.0f\n", Median(plain));
  std::printf("rename, journal written per rename   %8.0f\n", Median(journalled));
  std::printf("rename, journal written per folder   %8.0f\n", Median(journalled_batched));
  std::printf("undo of the per-rename run           %8.0f\n", Median(undo));
  std::filesystem::remove_all(root + "/tree");
  return 0;
}
