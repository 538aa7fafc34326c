#include "core/store/IndexPrefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace pv::store {

namespace {

// SQLite's file format: big-endian integers, varints of up to nine bytes.
std::uint32_t be16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads a varint at p, not past end; the bytes it took, 0 when it runs past end.
int varint(const unsigned char* p, const unsigned char* end, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end)
            return 0;
        if (i == 8) {
            value = (value << 8) | p[i];
            return 9;
        }
        value = (value << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80))
            return i + 1;
    }
    return 0;
}

// The bytes a value of the record serial type takes; -1 for the reserved types.
std::int64_t serialSize(std::uint64_t type)
{
    static constexpr int sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
    if (type < 12)
        return sizes[type];
    return static_cast<std::int64_t>((type - 12) / 2);
}

// A key of an inner page as far as the search needs it: the group it belongs to (the columns
// before the searched one, as stored) and its searched column. Unknown when the key could not be
// read (on an overflow page, or not a number): such a key bounds nothing.
struct Key {
    bool known = false;
    std::string group;
    double value = 0;
};

Key keyOf(const unsigned char* record, std::size_t size, int column)
{
    Key key;
    const unsigned char* end = record + size;
    std::uint64_t headerSize = 0;
    int n = varint(record, end, headerSize);
    if (n == 0 || headerSize > size)
        return key;
    const unsigned char* type = record + n;
    const unsigned char* headerEnd = record + headerSize;
    const unsigned char* body = headerEnd;
    for (int c = 0; c <= column; ++c) {
        std::uint64_t t = 0;
        if (type >= headerEnd || (n = varint(type, headerEnd, t)) == 0)
            return key;
        const std::int64_t bytes = serialSize(t);
        if (bytes < 0 || body + bytes > end)
            return key;
        if (c < column) {
            key.group.append(reinterpret_cast<const char*>(type), static_cast<std::size_t>(n));
            key.group.append(reinterpret_cast<const char*>(body), static_cast<std::size_t>(bytes));
        } else if (t >= 1 && t <= 6) {
            std::int64_t v = (body[0] & 0x80) ? -1 : 0;
            for (std::int64_t i = 0; i < bytes; ++i)
                v = static_cast<std::int64_t>((static_cast<std::uint64_t>(v) << 8) | body[i]);
            key.value = static_cast<double>(v);
        } else if (t == 7) {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | body[i];
            key.value = std::bit_cast<double>(bits);
        } else if (t == 8 || t == 9) {
            key.value = static_cast<double>(t - 8);
        } else {
            return key;
        }
        type += n;
        body += bytes;
    }
    key.known = !std::isnan(key.value);
    return key;
}

// A page to read, with the keys that bound what it holds (none: no bound on that side).
struct Node {
    std::uint32_t page = 0;
    std::optional<Key> lower, upper;
};

// Whether the keys strictly between lower and upper may hold one whose column is at least `from`.
bool mayHold(const std::optional<Key>& lower, const std::optional<Key>& upper, double from)
{
    if (!upper || !lower || !upper->known || !lower->known)
        return true;
    // Across groups the lower key's group goes on to its newest key, which may be late enough.
    return lower->group != upper->group || !(upper->value < from);
}

} // namespace

IndexPages indexPagesFrom(int fd, std::uint32_t rootPage, int column, double from,
                          const std::function<void(const std::vector<std::uint32_t>&)>& ahead,
                          const std::function<bool()>& stop, bool leavesAhead)
{
    IndexPages found;
    unsigned char header[100];
    if (fd < 0 || rootPage < 2 || ::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0)
        return found;
    const std::uint32_t pageSize = be16(header + 16) == 1 ? 65536 : be16(header + 16);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || header[20] >= pageSize - 480)
        return found;
    const std::uint32_t usable = pageSize - header[20];
    // An index cell's payload beyond this goes on overflow pages: such a key is not read.
    const std::uint64_t maxLocal = (usable - 12) * 64 / 255 - 23;
    std::vector<unsigned char> page(pageSize);
    const auto read = [&](std::uint32_t number) {
        return ::pread(fd, page.data(), pageSize, static_cast<off_t>(number - 1) * pageSize) ==
               static_cast<ssize_t>(pageSize);
    };
    const auto pagesOf = [](const std::vector<Node>& nodes) {
        std::vector<std::uint32_t> pages;
        pages.reserve(nodes.size());
        for (const Node& n : nodes)
            pages.push_back(n.page);
        return pages;
    };
    std::vector<Node> level{{rootPage, std::nullopt, std::nullopt}};
    for (int depth = 0; !level.empty() && depth < 32; ++depth) {
        if (stop && stop())
            return found;
        std::vector<std::uint32_t> pages = pagesOf(level);
        // A b-tree's leaves are all at one depth: one page tells whether this level is theirs.
        const bool first = read(level.front().page);
        const bool leaves = first && page[0] == 0x0a;
        if (ahead && (!leaves || leavesAhead))
            ahead(pages);
        if (!first)
            return found;
        if (leaves) {
            std::vector<std::size_t> order(level.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return level[a].page < level[b].page; });
            for (std::size_t i : order) {
                const std::optional<Key>& lower = level[i].lower;
                found.leaves.push_back(level[i].page);
                found.leafFrom.push_back(lower && lower->known ? lower->value : -HUGE_VAL);
            }
            return found;
        }
        if (page[0] != 0x02) // not an index's inner page: the file is not as expected
            return found;
        std::vector<Node> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const Node& node = level[i];
            if ((i > 0 && !read(node.page)) || page[0] != 0x02)
                continue;
            found.inner.push_back(node.page);
            const unsigned char* p = page.data();
            const std::uint32_t cells = be16(p + 3);
            if (12 + 2 * cells > usable)
                continue;
            std::optional<Key> lower = node.lower;
            for (std::uint32_t c = 0; c <= cells; ++c) {
                std::uint32_t child = 0;
                std::optional<Key> upper;
                if (c == cells) {
                    child = be32(p + 8);
                    upper = node.upper;
                } else {
                    const std::uint32_t at = be16(p + 12 + 2 * c);
                    if (at + 5 > usable)
                        break;
                    child = be32(p + at);
                    std::uint64_t payload = 0;
                    const int n = varint(p + at + 4, p + usable, payload);
                    const std::uint32_t start = at + 4 + static_cast<std::uint32_t>(n);
                    upper = (n == 0 || payload > maxLocal || start + payload > usable)
                                ? Key{}
                                : keyOf(p + start, static_cast<std::size_t>(payload), column);
                }
                if (child >= 2 && mayHold(lower, upper, from))
                    next.push_back({child, lower, upper});
                lower = std::move(upper);
            }
        }
        level = std::move(next);
    }
    return found;
}

int mainFileDescriptor(sqlite3* db)
{
    sqlite3_vfs* vfs = nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs || !vfs->zName ||
        std::strncmp(vfs->zName, "unix", 4) != 0 ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return -1;
    // The unix VFS's file begins with its methods, its VFS, its inode's lock record and then the
    // descriptor. That is taken only when it names the very file the connection opened.
    struct UnixFileStart {
        const sqlite3_io_methods* methods;
        sqlite3_vfs* vfs;
        void* inode;
        int fd;
    };
    const int fd = reinterpret_cast<const UnixFileStart*>(file)->fd;
    const char* path = sqlite3_db_filename(db, "main");
    struct stat opened {}, named {};
    if (fd < 0 || !path || !*path || ::fstat(fd, &opened) != 0 || ::stat(path, &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return -1;
    return fd;
}

std::size_t readIndexAhead(sqlite3* db, const char* index, int column, double from, double firstFrom,
                           std::size_t readers, const std::function<bool()>& stop)
{
    sqlite3_stmt* statement = nullptr;
    std::uint32_t root = 0;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE type IN ('index', 'table') AND name = ?;", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, index, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        root = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    const int fd = mainFileDescriptor(db);
    if (root < 2 || fd < 0)
        return 0;
    unsigned char header[2];
    if (::pread(fd, header, 2, 16) != 2)
        return 0;
    const off_t pageSize = be16(header) == 1 ? 65536 : be16(header);
    // The inner levels are asked for a level at a time, runs of neighbouring pages as one.
    const auto ask = [&](const std::vector<std::uint32_t>& pages) {
        std::vector<std::uint32_t> sorted = pages;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i + 1;
            while (j < sorted.size() && sorted[j] <= sorted[j - 1] + 1)
                ++j;
            ::posix_fadvise(fd, static_cast<off_t>(sorted[i] - 1) * pageSize,
                            static_cast<off_t>(sorted[j - 1] - sorted[i] + 1) * pageSize, POSIX_FADV_WILLNEED);
            i = j;
        }
    };
    const IndexPages pages = indexPagesFrom(fd, root, column, from, ask, stop, false);
    if (pages.leaves.empty())
        return 0;

    // The leaves are shared out by the time their keys begin at: those from `firstFrom` on first,
    // by every reader; then each reader the leaves of one equal stretch of the time before. Each
    // share is read in file order, a run of neighbouring leaves at a time (up to a chunk's size):
    // the pages between them (other tables') are not read.
    readers = std::max<std::size_t>(readers, 1);
    double newest = from;
    for (double t : pages.leafFrom)
        newest = std::max(newest, t);
    const double last = std::min(newest, firstFrom);
    std::vector<std::vector<std::uint32_t>> shares(readers + 1); // [0]: the first share
    for (std::size_t i = 0; i < pages.leaves.size(); ++i) {
        const double t = std::max(pages.leafFrom[i], from);
        std::size_t share = 0;
        if (t < firstFrom)
            share = 1 + std::min(readers - 1, static_cast<std::size_t>(last > from ? (t - from) / (last - from) *
                                                                                          static_cast<double>(readers)
                                                                                    : 0.0));
        shares[share].push_back(pages.leaves[i]);
    }
    struct Chunk {
        off_t offset, bytes;
    };
    constexpr off_t kChunkBytes = 256 * 1024;
    const std::uint32_t chunkPages = static_cast<std::uint32_t>(std::max<off_t>(1, kChunkBytes / pageSize));
    std::vector<std::vector<Chunk>> chunks(shares.size());
    for (std::size_t s = 0; s < shares.size(); ++s) {
        const std::vector<std::uint32_t>& share = shares[s]; // ascending, as the leaves are
        for (std::size_t i = 0; i < share.size();) {
            std::size_t j = i + 1;
            while (j < share.size() && share[j] == share[j - 1] + 1 && share[j] - share[i] < chunkPages)
                ++j;
            chunks[s].push_back({static_cast<off_t>(share[i] - 1) * pageSize,
                                 static_cast<off_t>(share[j - 1] - share[i] + 1) * pageSize});
            i = j;
        }
    }
    std::atomic<std::size_t> nextFirst{0}, read{0};
    const auto readShare = [&](std::size_t reader) {
        std::vector<char> buffer(static_cast<std::size_t>(chunkPages * pageSize));
        const auto readChunk = [&](const Chunk& c) {
            if (::pread(fd, buffer.data(), static_cast<std::size_t>(c.bytes), c.offset) != c.bytes)
                return false;
            read += static_cast<std::size_t>(c.bytes / pageSize);
            return true;
        };
        for (std::size_t i; (i = nextFirst.fetch_add(1)) < chunks[0].size();)
            if ((stop && stop()) || !readChunk(chunks[0][i]))
                return;
        for (const Chunk& c : chunks[1 + reader])
            if ((stop && stop()) || !readChunk(c))
                return;
    };
    std::vector<std::thread> threads;
    for (std::size_t r = 1; r < readers; ++r)
        threads.emplace_back(readShare, r);
    readShare(0);
    for (std::thread& t : threads)
        t.join();
    return read;
}

} // namespace pv::store
