/*
 * Keeps constraints grouped by kind together with a reverse index from each target to the keys of
 * its constraints. add_constraint fills both sides and remove_target empties both, so the two must
 * be changed together. A separate process-wide log collects reported deletions until it is
 * cleared, and the netlist creates its manager on first request.
 */
#include "host/netlist/h/cdb_constraints_mgr.h"

#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_netlist.h"

namespace
{
// The removal checks stand for the checks of the host's inline header code, which reports as the caller.
constexpr const char* CONSTRAINTS_MODULE = "FENRO";
constexpr const char* SOURCE = "h/cdb_constraints_mgr_sys";

// The function-local static is built on first use and shared by every report, read and clear.
std::vector<CONSTRAINTS_REPORT_INTERFACE::DELETION>& deletion_log()
{
    static std::vector<CONSTRAINTS_REPORT_INTERFACE::DELETION> log;
    return log;
}
} // namespace

const std::set<CDB_CONSTRAINT_KEY> CDB_CONSTRAINTS_MGR::s_no_keys;

CDB_CONSTRAINTS_MGR& CDB_ATOM_NETLIST::get_constraints_mgr()
{
    if (m_constraints == nullptr)
        m_constraints = std::make_unique<CDB_CONSTRAINTS_MGR>();
    return *m_constraints;
}

CDB_CONSTRAINTS_MGR& CDB_CONSTRAINTS_MGR::get(CDB_ATOM_NETLIST* netlist)
{
    return netlist->get_constraints_mgr();
}

CDB_CONSTRAINT_KEY CDB_CONSTRAINTS_MGR::add_constraint(
    std::int32_t kind, std::string text, const std::vector<std::pair<CDB_CONSTRAINT_TARGET, int>>& targets)
{
    std::vector<CDB_CONSTRAINT>& of_kind = m_constraints[kind];
    // The second half of the key is the position within the kind, taken before the append: the
    // first constraint of kind 3 gets {3, 0}, the next {3, 1}. Removing an element from the middle
    // would make later keys name the wrong constraint.
    const CDB_CONSTRAINT_KEY key{kind, static_cast<std::int32_t>(of_kind.size())};
    CDB_CONSTRAINT& constraint = of_kind.emplace_back(kind, std::move(text));
    for (const auto& [target, argument] : targets)
    {
        constraint.targets().emplace(target, argument);
        m_target_to_constraints[target].insert(key);
    }
    return key;
}

// Searches by name first, so asking again for a known name returns the existing clock.
const CDB_CONSTRAINTS_CLK* CDB_CONSTRAINTS_MGR::get_or_create_clock(const std::string& name)
{
    for (const auto& clock : m_clocks)
        if (clock->get_name() == name)
            return clock.get();
    return m_clocks.emplace_back(std::make_unique<CDB_CONSTRAINTS_CLK>(name)).get();
}

void CDB_CONSTRAINTS_MGR::remove_target(const CDB_CONSTRAINT_KEY& key, const CDB_CONSTRAINT_TARGET& target)
{
    // Both lookups use at(), so an unknown kind or position throws instead of creating an empty
    // constraint.
    CDB_CONSTRAINT::TARGETS& targets = m_constraints.at(key.first).at(static_cast<std::size_t>(key.second)).targets();
    const auto itr = targets.find(target);
    if (!(itr != targets.end() && itr->first == target))
        MSG_INTERNAL_ERROR::report("itr!=targets.end() && itr->first==target", CONSTRAINTS_MODULE, SOURCE, __LINE__);
    targets.erase(itr);

    const auto itr2 = m_target_to_constraints.find(target);
    if (!(itr2 != m_target_to_constraints.end()))
        MSG_INTERNAL_ERROR::report("itr2!=m_target_to_constraints.end()", CONSTRAINTS_MODULE, SOURCE, __LINE__);
    const std::size_t erased = itr2->second.erase(key);
    if (!(erased == 1))
        MSG_INTERNAL_ERROR::report("erased==1", CONSTRAINTS_MODULE, SOURCE, __LINE__);
    // Dropping the emptied set keeps the rule that a target in the index has at least one key.
    if (itr2->second.empty())
        m_target_to_constraints.erase(itr2);
}

// remove_target does not call this; a deletion is logged only by reporting it separately.
void CONSTRAINTS_REPORT_INTERFACE::report_constraint_deleted(const CDB_CONSTRAINT& constraint,
                                                             const CDB_CONSTRAINT_TARGET& target, int report_argument)
{
    deletion_log().push_back({constraint.get_kind(), constraint.get_text(), target, report_argument});
}

const std::vector<CONSTRAINTS_REPORT_INTERFACE::DELETION>& CONSTRAINTS_REPORT_INTERFACE::deletions()
{
    return deletion_log();
}

void CONSTRAINTS_REPORT_INTERFACE::clear_deletions()
{
    deletion_log().clear();
}
