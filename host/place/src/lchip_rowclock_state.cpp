/*
 * Erases an atom's routed row clock entries when its removal is announced, so no input pointer
 * outlives its atom.
 */
#include "host/place/h/lchip_rowclock_state.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

LCHIP_ROWCLOCK_STATE::LCHIP_ROWCLOCK_STATE()
    : m_atom_removed(CDB_ATOM_NODE::get_notifier().atom_removed.connect([this](CDB_ATOM_NODE* atom) {
          std::erase_if(m_routed_rowclocks, [atom](const auto& entry) { return entry.first->get_my_node() == atom; });
      }))
{
}
