/*
 * Keeps one process-wide set of the atoms marked as not incrementally updatable, with a mutex held
 * for each query, change and clear. An atom is updatable until marked, and repeating a mark or its
 * removal has no effect.
 */
#include "host/place/h/incremental_updatability.h"

#include <mutex>
#include <set>

namespace
{
std::mutex s_mutex;
std::set<const CDB_ATOM_NODE*> s_fixed_atoms;
} // namespace

bool sta_cannot_be_updated_incrementally(const CDB_ATOM_NODE* atom, int /*base_family*/)
{
    const std::lock_guard lock(s_mutex);
    return s_fixed_atoms.contains(atom);
}

void sta_set_cannot_be_updated_incrementally(const CDB_ATOM_NODE* atom, bool cannot)
{
    const std::lock_guard lock(s_mutex);
    if (cannot)
        s_fixed_atoms.insert(atom);
    else
        s_fixed_atoms.erase(atom);
}

void sta_clear_incremental_updatability()
{
    const std::lock_guard lock(s_mutex);
    s_fixed_atoms.clear();
}
