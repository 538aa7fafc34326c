#pragma once
// Keeps a published list to its newest entries.

#include <cstddef>
#include <vector>

namespace pv {

// Drops the oldest entries beyond `limit`; whether any went.
template <typename T> bool trimToNewest(std::vector<T>& list, std::size_t limit)
{
    if (list.size() <= limit)
        return false;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
    return true;
}

} // namespace pv
