/*
 * Reorders fanout candidates by who drives whom: a record's output is followed to the registers
 * and combinational cells whose own single output is also a record, and order_after_driven turns
 * those index lists into the output order.
 */
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_drive_order.h"
#include "fitter/fenro/h/fenro_hfs.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <unordered_map>

void order_by_fanout(const std::vector<FENRO_HFS_CANDIDATE>& records, std::vector<FENRO_HFS_CANDIDATE>& result)
{
    // The two arguments must be different vectors, because clearing an alias of records would
    // empty the input before it is read.
    result.clear();
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    std::unordered_map<const CDB_ATOM_OTERM*, std::size_t> index_of;
    for (std::size_t i = 0; i < records.size(); ++i)
        index_of.emplace(records[i].oterm, i);
    std::vector<std::vector<std::size_t>> drives(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        for (const CDB_ATOM_ITERM* load : records[i].oterm->fanout())
        {
            const CDB_ATOM_NODE* atom = load->get_my_node();
            if (!atom->is_ff() && !atom->is_lcell_comb())
                continue;
            if (const auto it = index_of.find(design.single_oterm(atom)); it != index_of.end())
                drives[i].push_back(it->second);
        }
    for (const std::size_t i : order_after_driven(drives))
        result.push_back(records[i]);
}
