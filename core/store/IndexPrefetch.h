#pragma once
// Reading one index's pages ahead without stepping through it: the index's inner pages are read
// level by level, and the system is asked for the leaf pages that hold the wanted keys all at once,
// so that the disk serves them side by side instead of one after the other as a walk asks for them.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace pv::store {

struct IndexPages {
    std::vector<std::uint32_t> inner; // every inner page read, root first
    std::vector<std::uint32_t> leaves; // the leaf pages that may hold a wanted key, ascending
    // For each leaf, the searched column of the key before its first (in its parent or higher up);
    // -HUGE_VAL where that key is not known or the leaf is the index's first.
    std::vector<double> leafFrom;
};

// The pages of the index b-tree at `rootPage` of an SQLite file (descriptor `fd`) that may hold a key
// whose column `column` (counted from 0) is at least `from`; the columns before it group the keys
// (a group's keys ascend in that column). A page holding no such key may be given, a page holding one
// never left out. `ahead` is handed each level's pages before they are read (all but the level's
// first, which tells whether the level is the leaves'), the leaves' too (which are not read but
// one). The file is read as it stands on disk: pages whose newest version is still
// in the write-ahead log are taken as they were, so the answer is a guess, good for reading ahead and
// for nothing else. Stops early and gives what it has when `stop` says so. Without `leavesAhead`
// only the inner levels are handed to `ahead`.
IndexPages indexPagesFrom(int fd, std::uint32_t rootPage, int column, double from,
                          const std::function<void(const std::vector<std::uint32_t>&)>& ahead = {},
                          const std::function<bool()>& stop = {}, bool leavesAhead = true);

// The descriptor SQLite reads the main file of `db` with, when that is a file of the unix VFS; -1
// otherwise. It stays SQLite's: never closed here, since closing any descriptor of the file would
// drop every lock this process holds on it.
int mainFileDescriptor(sqlite3* db);

// Reads into the system's file cache the leaf pages of `index` (an index, or a table without rowid:
// its rows are kept as an index's keys) that may hold a key whose column `column` is at least
// `from` (see indexPagesFrom), in large chunks on `readers` threads at once, and returns when they
// are read; how many leaf pages were read. The leaves whose keys begin at `firstFrom` or later are
// read first; the others are shared out among the readers by equal stretches of time, so that
// readers of the rows split the same way find their pages read in step with them.
std::size_t readIndexAhead(sqlite3* db, const char* index, int column, double from, double firstFrom,
                           std::size_t readers, const std::function<bool()>& stop = {});

} // namespace pv::store
