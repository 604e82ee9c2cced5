#pragma once
// The timing cell of one atom: its input nodes (one per connected input terminal), output nodes (one per
// output terminal) and keepers.

#include <algorithm>
#include <vector>

class CDB_ATOM_NODE;

class TDB_NETLIST_CELL
{
public:
    TDB_NETLIST_CELL() = default;
    TDB_NETLIST_CELL(int id, const CDB_ATOM_NODE* atom) : m_id(id), m_atom(atom) {}

    int get_id() const { return m_id; }
    const CDB_ATOM_NODE* get_atom() const { return m_atom; }
    // Node ids.
    const std::vector<int>& input_range() const { return m_inputs; }
    const std::vector<int>& output_range() const { return m_outputs; }
    const std::vector<int>& keeper_range() const { return m_keepers; }
    const std::vector<int>& buried_range() const { return m_buried; }
    // Every node of the cell, in id order.
    std::vector<int> total_range() const
    {
        std::vector<int> ids(m_inputs);
        ids.insert(ids.end(), m_outputs.begin(), m_outputs.end());
        ids.insert(ids.end(), m_keepers.begin(), m_keepers.end());
        ids.insert(ids.end(), m_buried.begin(), m_buried.end());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private:
    friend class TDB_NETLIST;

    int m_id = -1;
    const CDB_ATOM_NODE* m_atom = nullptr;
    std::vector<int> m_inputs;
    std::vector<int> m_outputs;
    std::vector<int> m_keepers;
    std::vector<int> m_buried;
};
