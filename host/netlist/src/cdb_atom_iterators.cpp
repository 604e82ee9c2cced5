/*
 * Walks the loads of an output, or the atoms of a netlist, and can go down into nested hierarchy
 * on the way. Both iterators keep a current position plus a stack of positions to return to. An
 * advance moves one place, enters or leaves a level, then skips what the mode doesn't yield. The
 * walk ends when the current list is used up and the stack is empty.
 */
#include "host/netlist/h/cdb_atom_iterators.h"

#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_hierarchy.h"

namespace
{

constexpr const char* MODULE = "FENRO";

// A hierarchy port with contents: its equivalent output inside exists and drives something.
const CDB_ATOM_OTERM* entered_output(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_OTERM* inner = cdb_hier_get_equivalent_oterm(iterm);
    return inner != nullptr && !inner->fanout().empty() ? inner : nullptr;
}

// A blackbox is entered when its child netlist has atoms in the walked list.
bool has_child_atoms(const CDB_ATOM_NODE* atom)
{
    return atom->get_child_netlist() != nullptr && atom->get_child_netlist()->size() != 0;
}

} // namespace

// ---- fanout walk

CDB_ATOM_FANOUT_ITERATOR::CDB_ATOM_FANOUT_ITERATOR(const CDB_ATOM_OTERM* oterm, CDB_TRAVERSE mode, bool include_marked)
    : m_current{oterm, 0}, m_mode(mode), m_include_marked(include_marked)
{
    settle();
    skip_to_yield();
}

CDB_ATOM_ITERM* CDB_ATOM_FANOUT_ITERATOR::operator*() const
{
    // Valid only while at_list_end() is false; the index isn't checked here.
    return m_current.oterm->fanout()[m_current.index];
}

bool CDB_ATOM_FANOUT_ITERATOR::at_list_end() const
{
    return m_current.oterm == nullptr || m_current.index >= m_current.oterm->fanout().size();
}

bool CDB_ATOM_FANOUT_ITERATOR::at_end() const
{
    return at_list_end() && m_stack.empty();
}

bool CDB_ATOM_FANOUT_ITERATOR::crosses_hierarchy() const
{
    return m_mode == CDB_TRAVERSE::FLATTEN || m_mode == CDB_TRAVERSE::LEAVES_AND_CROSSINGS;
}

void CDB_ATOM_FANOUT_ITERATOR::step()
{
    ++m_current.index;
}

void CDB_ATOM_FANOUT_ITERATOR::settle()
{
    if (!crosses_hierarchy())
        return;
    if (at_list_end())
    {
        if (m_stack.empty())
            return;
        // The saved position is the hierarchy port itself, not the one after it. It isn't entered
        // again here, so skip_to_yield decides next whether to yield or pass it. With loads a, h,
        // b, where h leads to c inside, FLATTEN yields a, c, b and LEAVES_AND_CROSSINGS yields a,
        // c, h, b.
        m_current = m_stack.back();
        m_stack.pop_back();
        HOST_ASSERT(!at_list_end(), MODULE);
        return;
    }
    // Repeats because the first load inside may itself be a port with contents.
    while (const CDB_ATOM_OTERM* inner = entered_output(**this))
    {
        m_stack.push_back(m_current);
        m_current = POSITION{inner, 0};
        HOST_ASSERT(!at_list_end(), MODULE);
    }
}

void CDB_ATOM_FANOUT_ITERATOR::skip_to_yield()
{
    // RAW yields each entry of the list, marked ones included.
    while (!at_end() && m_mode != CDB_TRAVERSE::RAW)
    {
        if (!at_list_end())
        {
            const CDB_ATOM_ITERM* iterm = **this;
            const bool passed_over = iterm->is_skip_marked() && !m_include_marked;
            if (!passed_over && m_mode != CDB_TRAVERSE::FLATTEN)
                return;
            // FLATTEN yields leaf loads only; a port with an inner equivalent is passed over even
            // if that equivalent drives nothing.
            if (!passed_over && cdb_hier_get_equivalent_oterm(iterm) == nullptr)
                return;
            step();
        }
        // After the step the position may be at the end of an inner list, and settle then returns
        // to the outer one.
        settle();
    }
}

CDB_ATOM_FANOUT_ITERATOR& CDB_ATOM_FANOUT_ITERATOR::operator++()
{
    step();
    settle();
    skip_to_yield();
    return *this;
}

// ---- atom walk

CDB_ATOM_ITERATOR::CDB_ATOM_ITERATOR(const CDB_ATOM_NETLIST* netlist, CDB_TRAVERSE mode, bool blackboxes_only,
                                     bool include_marked)
    : m_current{netlist, 0}, m_mode(mode), m_blackboxes_only(blackboxes_only), m_include_marked(include_marked)
{
    descend();
    skip_to_yield();
}

const std::vector<CDB_ATOM_NODE*>& CDB_ATOM_ITERATOR::atom_list(const CDB_ATOM_NETLIST* netlist) const
{
    // The choice is made per netlist, so a walk through several levels can use different lists.
    return m_blackboxes_only && !netlist->is_modifiable() ? netlist->blackboxes() : netlist->nodes();
}

CDB_ATOM_NODE* CDB_ATOM_ITERATOR::operator*() const
{
    return atom_list(m_current.netlist)[m_current.index];
}

bool CDB_ATOM_ITERATOR::at_list_end() const
{
    return m_current.netlist == nullptr || m_current.index >= atom_list(m_current.netlist).size();
}

bool CDB_ATOM_ITERATOR::at_end() const
{
    return at_list_end() && m_stack.empty();
}

void CDB_ATOM_ITERATOR::descend()
{
    // LOCAL and RAW stay in the starting netlist.
    if (m_mode == CDB_TRAVERSE::LOCAL || m_mode == CDB_TRAVERSE::RAW)
        return;
    if (at_list_end())
    {
        if (m_stack.empty())
            return;
        // As in the fanout walk, this returns to the blackbox that was entered, so it is judged
        // after its contents.
        m_current = m_stack.back();
        m_stack.pop_back();
        HOST_ASSERT(!at_list_end(), MODULE);
        return;
    }
    for (;;)
    {
        const CDB_ATOM_NODE* atom = **this;
        HOST_ASSERT(atom, MODULE);
        // The walked list is tested too, since entering an empty one would leave no atom to read
        // on the next turn.
        if (!atom->is_blackbox() || !has_child_atoms(atom) || atom_list(atom->get_child_netlist()).empty())
            return;
        m_stack.push_back(m_current);
        m_current = POSITION{atom->get_child_netlist(), 0};
    }
}

bool CDB_ATOM_ITERATOR::is_yielded(const CDB_ATOM_NODE* atom) const
{
    if (atom->is_skip_marked() && !m_include_marked)
        return false;
    if (m_mode != CDB_TRAVERSE::FLATTEN)
        return true;
    // In FLATTEN a blackbox stands for itself only if it has no atoms inside.
    if (atom->is_blackbox())
        return !has_child_atoms(atom);
    // Other hierarchical atoms count only at the starting level, where the stack is empty.
    if (cdb_is_hierarchical(atom))
        return m_stack.empty();
    return true;
}

void CDB_ATOM_ITERATOR::skip_to_yield()
{
    if (m_mode == CDB_TRAVERSE::RAW)
        return;
    while (!at_end())
    {
        if (!at_list_end())
        {
            if (is_yielded(**this))
                return;
            ++m_current.index;
        }
        descend();
    }
}

CDB_ATOM_ITERATOR& CDB_ATOM_ITERATOR::operator++()
{
    ++m_current.index;
    descend();
    skip_to_yield();
    return *this;
}
