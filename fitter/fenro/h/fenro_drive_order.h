#pragma once
// Orders items so that each comes after every item it drives: a depth-first post-order over a drives relation,
// started, in index order, from the items no other item drives. Items reachable only through a cycle of driven
// items are not emitted.

#include <cstddef>
#include <utility>
#include <vector>

// drives[i] lists the items item i drives; the result holds item indices.
inline std::vector<std::size_t> order_after_driven(const std::vector<std::vector<std::size_t>>& drives)
{
    const std::size_t count = drives.size();
    std::vector<bool> driven(count, false);
    for (const std::vector<std::size_t>& loads : drives)
        for (const std::size_t load : loads)
            driven[load] = true;
    std::vector<std::size_t> order;
    std::vector<bool> visited(count, false);
    std::vector<std::pair<std::size_t, std::size_t>> stack; // item, next load to follow
    for (std::size_t start = 0; start < count; ++start)
    {
        if (driven[start] || visited[start])
            continue;
        visited[start] = true;
        stack.emplace_back(start, 0);
        while (!stack.empty())
        {
            auto& [item, next] = stack.back();
            if (next < drives[item].size())
            {
                const std::size_t load = drives[item][next++];
                if (!visited[load])
                {
                    visited[load] = true;
                    stack.emplace_back(load, 0);
                }
                continue;
            }
            order.push_back(item);
            stack.pop_back();
        }
    }
    return order;
}
