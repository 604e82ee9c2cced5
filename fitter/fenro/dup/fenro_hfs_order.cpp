#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_hfs.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <unordered_map>
#include <utility>

void order_by_fanout(const std::vector<FENRO_HFS_CANDIDATE>& records, std::vector<FENRO_HFS_CANDIDATE>& result)
{
    result.clear();
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    std::unordered_map<const CDB_ATOM_OTERM*, std::size_t> index_of;
    for (std::size_t i = 0; i < records.size(); ++i)
        index_of.emplace(records[i].oterm, i);
    std::vector<std::vector<std::size_t>> edges(records.size());
    std::vector<bool> fed(records.size(), false);
    for (std::size_t i = 0; i < records.size(); ++i)
        for (const CDB_ATOM_ITERM* load : records[i].oterm->fanout())
        {
            const CDB_ATOM_NODE* atom = load->get_my_node();
            if (!atom->is_ff() && !atom->is_lcell_comb())
                continue;
            const auto it = index_of.find(design.single_oterm(atom));
            if (it == index_of.end())
                continue;
            edges[i].push_back(it->second);
            fed[it->second] = true;
        }
    // Iterative post-order walk: a record is emitted once all its edges were followed.
    std::vector<bool> visited(records.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> stack; // record, next edge to follow
    for (std::size_t start = 0; start < records.size(); ++start)
    {
        if (fed[start] || visited[start])
            continue;
        visited[start] = true;
        stack.emplace_back(start, 0);
        while (!stack.empty())
        {
            auto& [record, next] = stack.back();
            if (next < edges[record].size())
            {
                const std::size_t to = edges[record][next++];
                if (!visited[to])
                {
                    visited[to] = true;
                    stack.emplace_back(to, 0);
                }
                continue;
            }
            result.push_back(records[record]);
            stack.pop_back();
        }
    }
}
