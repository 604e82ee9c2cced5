// Duplicate rewiring: candidate groups of duplicate register outputs (from the netlist's duplicate list or from
// equal structural hashes) are refined until every member is proven equal to its group's representative; then
// every load of a group goes to the member nearest to it.

#include "fitter/fenro/h/fenro_dup_rewire.h"

#include <cstdlib>
#include <tuple>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_rdup_keys.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/core/h/gen_profile.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"

namespace
{

constexpr int REWIRE_DONT_TOUCH_OP = 7;
// Hash of an output without fanout; a computed hash that equals it is replaced by the other value.
constexpr std::uint32_t REWIRE_NO_FANOUT_HASH = 1;
// An ordinary output whose hash came out as 1 would otherwise be grouped with the outputs that
// have no loads, so hash_oterm turns 1 into 5.
constexpr std::uint32_t REWIRE_RESERVED_HASH_REPLACEMENT = 5;
// What a tied input contributes to a fan-in hash.
constexpr std::uint32_t REWIRE_GND_HASH = 0x3882835c;
constexpr std::uint32_t REWIRE_VCC_HASH = 0x25ac1fe5;

// The text is formatted first and then passed on through "%s", so a percent sign inside a netlist
// name is not read as a format specifier. Arguments are evaluated at each call, which is why calls
// that look up many names sit behind a verbose check.
template <class... Args>
void rewire_debug(std::string_view format, const Args&... args)
{
    fenro_msg_debug(2, "%s", FENRO::safe_sprintf(format, args...).c_str());
}

std::string rewire_oterm_name(const CDB_ATOM_OTERM* oterm)
{
    return FENRO_DESIGN::Get()->get_oterm_name(oterm);
}

// A profiling bin for the span of a stage, unless fenro_disable_profile_bins is on.
class REWIRE_PROFILE_BIN
{
public:
    // The key is read once, here. A null m_name then stands for "disabled" in both constructor and
    // destructor, so open and close stay paired even if the key changes in between. Only the
    // pointer is kept, so the name must outlive the object; the callers here pass string literals.
    explicit REWIRE_PROFILE_BIN(const char* name)
        : m_name(FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()) ? nullptr : name)
    {
        if (m_name != nullptr)
            GEN_PROFILE_BINS::open_with_tag("FENRO", m_name, 0x7fffffff, "FENRO");
    }
    ~REWIRE_PROFILE_BIN()
    {
        if (m_name != nullptr)
            GEN_PROFILE_BINS::close(m_name);
    }
    // A copy would close the same bin a second time.
    REWIRE_PROFILE_BIN(const REWIRE_PROFILE_BIN&) = delete;
    REWIRE_PROFILE_BIN& operator=(const REWIRE_PROFILE_BIN&) = delete;

private:
    const char* m_name;
};

// Returns false for a terminal without a node, without coordinates or with a negative coordinate.
// Callers may use x and y only after a true result.
bool rewire_location(const CDB_ATOM_ITERM* iterm, int& x, int& y)
{
    return iterm->get_my_node() != nullptr && FENRO_DESIGN::Get()->get_term_xy(iterm, x, y) && x >= 0 && y >= 0;
}

bool rewire_location(const CDB_ATOM_OTERM* oterm, int& x, int& y)
{
    return oterm->get_my_node() != nullptr && FENRO_DESIGN::Get()->get_term_xy(oterm, x, y) && x >= 0 && y >= 0;
}

// The cell's own function, apart from which outputs drive it: kind, LUT mask, power-up value, parameters and,
// per input port, whether it is used, tied to a constant or inverted.
bool rewire_same_cell_function(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b)
{
    if (a->get_basic_type() != b->get_basic_type() || a->get_lutmask() != b->get_lutmask() ||
        a->get_power_up() != b->get_power_up() || a->get_parameters() != b->get_parameters())
        return false;
    // Collecting the inputs in a set makes the comparison independent of the order in which
    // iterms() lists them. Unused inputs are left out. Which output drives an input is left out
    // too, since compare_to_group checks the sources itself.
    const auto inputs = [](const CDB_ATOM_NODE* atom) {
        std::set<std::tuple<int, int, bool, bool, bool>> used;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (iterm != nullptr && (iterm->is_connected() || iterm->is_gnd() || iterm->is_vcc()))
                used.emplace(iterm->get_port_type(), iterm->get_port_index(), iterm->is_gnd(), iterm->is_vcc(),
                             iterm->is_inverted());
        return used;
    };
    return inputs(a) == inputs(b);
}

} // namespace

// ---- the group store ----

DUPLICATE_OTERM_GROUPER::GROUP* DUPLICATE_OTERM_GROUPER::get_group(std::uint32_t id, bool expected_valid)
{
    // With expected_valid false an unknown id simply gives null; with true it is an internal
    // error. The pointer refers to the stored entry, so writes through it change the group store.
    GROUP* ret = is_valid_group_id(id) ? &m_groups[id] : nullptr;
    if (!(!expected_valid || ret != nullptr))
        FENRO_INTERNAL_ERROR("!expected_valid || ret != nullptr");
    return ret;
}

DUPLICATE_OTERM_GROUPER::OTERM_INFO* DUPLICATE_OTERM_GROUPER::get_oterm_info(std::uint32_t id, bool expected_valid)
{
    OTERM_INFO* ret = is_valid_oterm_id(id) ? &m_infos[id] : nullptr;
    if (!(!expected_valid || ret != nullptr))
        FENRO_INTERNAL_ERROR("!expected_valid || ret != nullptr");
    return ret;
}

// Unlike get_oterm_id, this lookup does not register the output. compare_to_group relies on that:
// null tells it that the source belongs to no candidate group.
DUPLICATE_OTERM_GROUPER::OTERM_INFO* DUPLICATE_OTERM_GROUPER::find_oterm_info(const CDB_ATOM_OTERM* oterm,
                                                                              bool expected_valid)
{
    const auto it = m_ids.find(oterm);
    OTERM_INFO* ret = it != m_ids.end() ? &m_infos[it->second] : nullptr;
    if (!(!expected_valid || ret != nullptr))
        FENRO_INTERNAL_ERROR("!expected_valid || ret != nullptr");
    return ret;
}

CDB_ATOM_OTERM* DUPLICATE_OTERM_GROUPER::get_rep_oterm(std::uint32_t group_id)
{
    if (!is_valid_group_id(group_id))
        FENRO_INTERNAL_ERROR("this->is_valid_group_id(group_id)");
    const std::uint32_t rep_id = m_groups[group_id].rep_id;
    if (!is_valid_oterm_id(rep_id))
        FENRO_INTERNAL_ERROR("this->is_valid_oterm_id(rep_id)");
    return m_infos[rep_id].oterm;
}

// Ids are dense and double as indices into m_infos: the third distinct output gets id 2, and
// asking for it again returns 2. The new entry must be appended right after the map insert, or ids
// and positions would drift apart.
std::uint32_t DUPLICATE_OTERM_GROUPER::get_oterm_id(CDB_ATOM_OTERM* oterm)
{
    const auto [it, created] = m_ids.try_emplace(oterm, static_cast<std::uint32_t>(m_infos.size()));
    if (created)
        m_infos.push_back(OTERM_INFO{.oterm = oterm, .id = it->second, .dependents = {}});
    return it->second;
}

std::string DUPLICATE_OTERM_GROUPER::name_of(std::uint32_t oterm_id) const
{
    return rewire_oterm_name(m_infos[oterm_id].oterm);
}

std::string DUPLICATE_OTERM_GROUPER::rep_name_of_group(std::uint32_t group_id) const
{
    return name_of(m_groups[group_id].rep_id);
}

// Only the group is recorded here. The representative's own current_group stays as it was until
// the caller passes the returned id to set_group.
std::uint32_t DUPLICATE_OTERM_GROUPER::create_group(std::uint32_t rep)
{
    if (!is_valid_oterm_id(rep))
        FENRO_INTERNAL_ERROR("this->is_valid_oterm_id(rep)");
    const auto group_id = static_cast<std::uint32_t>(m_groups.size());
    m_groups.push_back(GROUP{group_id, rep, {}});
    if (get_group(group_id, true)->rep_id != rep)
        FENRO_INTERNAL_ERROR("this->get_group(group_id)->rep_id == rep");
    if (m_verbose)
        rewire_debug("DUP_REWIRE: \tCreating new group, represented by %s", name_of(rep));
    return group_id;
}

// Compares a terminal with a group's representative one level deep: the cells must match, and each
// pair of inputs must have the same source or sources that currently share a group. Sharing a
// group is only an assumption while either source is unvalidated, so such sources are returned in
// depends_on instead of being followed further.
DUP_COMPARE_RESULT DUPLICATE_OTERM_GROUPER::compare_to_group(std::uint32_t oterm_id, std::uint32_t group_id)
{
    if (!is_valid_oterm_id(oterm_id))
        FENRO_INTERNAL_ERROR("this->is_valid_oterm_id(oterm_id)");
    if (!is_valid_group_id(group_id))
        FENRO_INTERNAL_ERROR("this->is_valid_group_id(group_id)");
    DUP_COMPARE_RESULT result;
    const std::uint32_t rep_id = m_groups[group_id].rep_id;
    // The representative needs no comparison with itself, so the default-built result is returned.
    if (oterm_id == rep_id)
        return result;
    const CDB_ATOM_OTERM* oterm = m_infos[oterm_id].oterm;
    const CDB_ATOM_OTERM* rep_oterm = m_infos[rep_id].oterm;
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    const CDB_ATOM_NODE* rep_atom = rep_oterm->get_my_node();
    // Equal sources prove equal functions only for equal cells driving through the same output.
    if (atom == nullptr || rep_atom == nullptr || oterm->get_port_type() != rep_oterm->get_port_type() ||
        oterm->get_port_index() != rep_oterm->get_port_index() || !rewire_same_cell_function(atom, rep_atom))
    {
        result.result = DUP_RESULT::NOT_DUPLICATE;
        return result;
    }
    for (const auto& [mine, theirs] : pair_iterms_by_port(atom, rep_atom))
    {
        const CDB_ATOM_OTERM* source = mine->get_source(CDB_TRAVERSE::LOCAL);
        const CDB_ATOM_OTERM* rep_source = theirs->get_source(CDB_TRAVERSE::LOCAL);
        // Two null sources also pass here. Ties to a constant and inversions need no check at this
        // point because rewire_same_cell_function has already compared them.
        if (source == rep_source)
            continue;
        const OTERM_INFO* a = source != nullptr ? find_oterm_info(source, false) : nullptr;
        const OTERM_INFO* b = rep_source != nullptr ? find_oterm_info(rep_source, false) : nullptr;
        // Different sources can only be equal if both have an id and sit in the same group. In
        // hash mode only hashable register outputs get ids, so registers fed by two separate but
        // identical LUTs are told apart here.
        if (a == nullptr || b == nullptr || a->current_group != b->current_group)
        {
            result.result = DUP_RESULT::NOT_DUPLICATE;
            // Earlier inputs may already have added dependencies, which mean nothing once one
            // input differs.
            result.depends_on.clear();
            return result;
        }
        // Example: r2 is compared with r1, their sources are s2 and s1, and both sources are in
        // one group. If s1 is validated and s2 is not, depends_on becomes {s2} and r2 has to wait
        // for s2.
        for (const OTERM_INFO* info : {a, b})
            if (!info->validated)
                result.depends_on.insert(info->id);
    }
    result.result = result.depends_on.empty() ? DUP_RESULT::DUPLICATE : DUP_RESULT::DEPENDS;
    return result;
}

// Stores the outcome of a comparison and queues whatever it affects for the next pass. The callers
// that seed the groups pass a null pending, as run_passes builds its first queue itself.
void DUPLICATE_OTERM_GROUPER::set_group(std::uint32_t id, std::uint32_t group, std::deque<std::uint32_t>* pending)
{
    OTERM_INFO* info = get_oterm_info(id, true);
    if (!is_valid_group_id(group))
        FENRO_INTERNAL_ERROR(FENRO::safe_sprintf(
            "ERROR: Updating group of oterm %s (currently %s) but has invalid new group (%u)!", name_of(id),
            is_valid_group_id(info->current_group) ? rep_name_of_group(info->current_group) : std::string("N/A"),
            group));
    // Assigning the group a terminal already has is the signal that the assignment was confirmed.
    // A move to another group leaves the flag alone, so an unvalidated terminal is compared again
    // with its new representative.
    if (group == info->current_group)
        info->validated = true;
    else
        info->current_group = group;
    if (pending != nullptr)
    {
        if (!info->validated)
            pending->push_back(id);
        // A dependent was waiting for this terminal to be confirmed or moved. Either event can
        // change its own result, so it is compared again.
        for (const std::uint32_t dependent : info->dependents)
            if (!m_infos[dependent].validated)
                pending->push_back(dependent);
    }
    // Dependents that still have to wait register themselves again through add_dependencies at
    // their next comparison; keeping old entries would only requeue them needlessly.
    info->dependents.clear();
}

// A terminal that already has a group keeps it, which joins chains of duplicates: with the pairs
// (B, A) and then (C, B), asking for B's group returns A's group, so C lands there too.
std::uint32_t DUPLICATE_OTERM_GROUPER::get_or_create_group(std::uint32_t id)
{
    OTERM_INFO* info = get_oterm_info(id, true);
    if (info->current_group != NO_GROUP)
        return info->current_group;
    const std::uint32_t group = create_group(id);
    set_group(id, group, nullptr);
    // set_group only moved the terminal out of NO_GROUP and did not validate it. A representative
    // equals itself by definition, so it is marked here without going through a pass.
    m_infos[id].validated = true;
    return group;
}

// Changes no state apart from the debug output. Returning the current group makes the later
// set_group call see an unchanged group, and that is what sets the validated flag.
std::uint32_t DUPLICATE_OTERM_GROUPER::validate_as_duplicate(std::uint32_t id)
{
    const OTERM_INFO* info = get_oterm_info(id, true);
    if (m_verbose)
    {
        const std::uint32_t rep_id = get_group(info->current_group, true)->rep_id;
        if (rep_id == id)
            rewire_debug("DUP_REWIRE: Validating %s as a duplicate of itself! (Representative of a new group)",
                         name_of(id));
        else
            rewire_debug("DUP_REWIRE: Validating %s as a duplicate of %s", name_of(id), name_of(rep_id));
    }
    return info->current_group;
}

// The link is stored on the dependency, not on the waiting terminal, so set_group can find
// everything that waits for a terminal as soon as that terminal is settled.
void DUPLICATE_OTERM_GROUPER::add_dependencies(const std::set<std::uint32_t>& dependencies, std::uint32_t id)
{
    for (const std::uint32_t dependency : dependencies)
        get_oterm_info(dependency, true)->dependents.insert(id);
    if (m_verbose)
    {
        std::string names;
        for (const std::uint32_t dependency : dependencies)
            names += name_of(dependency) + ";";
        rewire_debug("DUP_REWIRE: %s as a duplicate of %s depends on: %s", name_of(id),
                     rep_name_of_group(m_infos[id].current_group), names);
    }
}

// Finds a new group for a terminal that does not match its own representative. Groups split off
// from a group are its children, so the search walks that tree breadth first and creates another
// child of the home group if none fits. The terminal itself moves only when run_passes applies the
// update.
std::uint32_t DUPLICATE_OTERM_GROUPER::join_or_create_group(std::uint32_t id)
{
    const std::uint32_t home = get_oterm_info(id, true)->current_group;
    if (m_verbose)
        rewire_debug("DUP_REWIRE: %s is NOT a duplicate of %s", name_of(id), rep_name_of_group(home));
    std::deque<std::uint32_t> queue(m_groups[home].children.begin(), m_groups[home].children.end());
    std::set<std::uint32_t> seen;
    while (!queue.empty())
    {
        const std::uint32_t child_gid = queue.front();
        queue.pop_front();
        // A child group is attached to one parent, once, at its creation below. Meeting one twice
        // would mean that the tree is damaged and the search might not end.
        if (!seen.insert(child_gid).second)
            FENRO_INTERNAL_ERROR("seen.find(child_gid) == seen.end()");
        // DEPENDS is good enough to join. The terminal stays unvalidated after the move, so the
        // next pass compares it again and records its dependencies then.
        if (compare_to_group(id, child_gid).result != DUP_RESULT::NOT_DUPLICATE)
        {
            if (m_verbose)
                rewire_debug("DUP_REWIRE: \tJoining group %s!", rep_name_of_group(child_gid));
            return child_gid;
        }
        const std::vector<std::uint32_t>& children = m_groups[child_gid].children;
        queue.insert(queue.end(), children.begin(), children.end());
    }
    const std::uint32_t created = create_group(id);
    // The child is linked at once, before the membership update is applied, so another terminal
    // rejected later in the same pass can already find and join it. The home group is indexed
    // afresh because create_group has just appended to m_groups.
    m_groups[home].children.push_back(created);
    return created;
}

void DUPLICATE_OTERM_GROUPER::print_oterm_ids(std::ostream& out) const
{
    for (const OTERM_INFO& info : m_infos)
        out << 'I' << info.id << ',' << rewire_oterm_name(info.oterm) << ",\n";
}

// Prints one column per terminal in id order, matching the header written by run_passes. A star
// marks a group's representative and an exclamation mark another validated member: "0*,0!,0," is
// group 0 with its representative, one confirmed member and one still open.
void DUPLICATE_OTERM_GROUPER::print_pass_row(std::ostream& out) const
{
    for (const OTERM_INFO& info : m_infos)
    {
        out << info.current_group;
        if (is_valid_group_id(info.current_group) && m_groups[info.current_group].rep_id == info.id)
            out << '*';
        else if (info.validated)
            out << '!';
        out << ',';
    }
}

void DUPLICATE_OTERM_GROUPER::echo_pass(unsigned pass)
{
    if (m_echo == nullptr)
        return;
    *m_echo << pass << ',';
    print_pass_row(*m_echo);
    *m_echo << '\n';
}

// Refines the seeded groups step by step. Each pass compares the queued terminals with their
// representatives, gathers the outcomes, and then applies them through set_group, which fills the
// queue for the next pass. Groups must already be seeded, because each queued terminal needs a
// valid current_group.
void DUPLICATE_OTERM_GROUPER::run_passes()
{
    if (m_echo != nullptr)
    {
        *m_echo << "ID,Oterm,\n";
        print_oterm_ids(*m_echo);
        *m_echo << "\nPass,";
        for (const OTERM_INFO& info : m_infos)
            *m_echo << 'I' << info.id << ',';
        *m_echo << '\n';
        // Row 0 shows the seeded groups before any comparison; the passes count from 1.
        echo_pass(0);
    }
    std::deque<std::uint32_t> pending;
    for (const OTERM_INFO& info : m_infos)
        if (!info.validated)
            pending.push_back(info.id);
    struct UPDATE
    {
        std::uint32_t id;
        std::uint32_t group;
    };
    unsigned pass = 0;
    while (!pending.empty())
    {
        ++pass;
        if (m_verbose)
            rewire_debug("DUP_REWIRE: Entered pass %u with oterm %s!", pass, name_of(pending.front()));
        // Changes of membership and validation are held back until the queue is empty, so the
        // comparisons of one pass see the same state whatever the queue order. New child groups
        // are the exception and are visible at once.
        std::vector<UPDATE> updates;
        while (!pending.empty())
        {
            const std::uint32_t id = pending.front();
            pending.pop_front();
            // The reference stays usable through the calls below, since none of them adds an entry
            // to m_infos.
            OTERM_INFO& info = *get_oterm_info(id, true);
            // The queue may hold a terminal more than once, for example as a moved terminal and
            // also as a dependent of another one. The stamp limits it to one comparison per pass.
            if (info.pass == pass)
                continue;
            info.pass = pass;
            if (info.validated)
                continue;
            const DUP_COMPARE_RESULT result = compare_to_group(id, info.current_group);
            switch (result.result)
            {
            case DUP_RESULT::DUPLICATE: updates.push_back({id, validate_as_duplicate(id)}); break;
            // No update is recorded, so the terminal leaves the queue and comes back when
            // set_group handles one of the terminals it depends on.
            case DUP_RESULT::DEPENDS: add_dependencies(result.depends_on, id); break;
            case DUP_RESULT::NOT_DUPLICATE: updates.push_back({id, join_or_create_group(id)}); break;
            default: FENRO_INTERNAL_ERROR("Invalid duplicate-rewiring result!");
            }
        }
        if (updates.empty())
        {
            // A cycle of mutual dependencies: the first unvalidated terminal breaks it as unequal.
            const OTERM_INFO* first = nullptr;
            for (const OTERM_INFO& info : m_infos)
                if (!info.validated)
                {
                    first = &info;
                    break;
                }
            if (first == nullptr)
                break;
            if (m_verbose)
                rewire_debug("DUP_REWIRE: %s was left unvalidated; resolving it as unequal to %s", name_of(first->id),
                             rep_name_of_group(first->current_group));
            // Example: r1 and r2 are alike, each feeds itself, and r1 represents their group. r2
            // then depends on r2 itself, so no comparison can settle it. Treated as unequal, r2
            // becomes the representative of a new child group. Equal registers can thus end up
            // apart.
            const std::uint32_t id = first->id;
            updates.push_back({id, join_or_create_group(id)});
        }
        for (const UPDATE& update : updates)
            set_group(update.id, update.group, &pending);
        echo_pass(pass);
    }
}

// Call after run_passes. Members are listed in id order, so nothing in the returned lists marks
// the representative.
std::vector<std::vector<CDB_ATOM_OTERM*>> DUPLICATE_OTERM_GROUPER::collect_groups()
{
    std::vector<std::vector<std::uint32_t>> members(m_groups.size());
    for (const OTERM_INFO& info : m_infos)
    {
        if (!is_valid_group_id(info.current_group))
            FENRO_INTERNAL_ERROR("this->is_valid_group_id(info.current_group)");
        members[info.current_group].push_back(info.id);
    }
    std::vector<std::vector<CDB_ATOM_OTERM*>> groups;
    for (std::uint32_t group_id = 0; group_id < members.size(); ++group_id)
    {
        // A lone output has no other member to share its loads with.
        if (members[group_id].size() < 2)
            continue;
        std::vector<CDB_ATOM_OTERM*>& group = groups.emplace_back();
        for (const std::uint32_t id : members[group_id])
        {
            const OTERM_INFO* info = &m_infos[id];
            if (info->current_group != group_id)
                FENRO_INTERNAL_ERROR("info->current_group == group_id");
            group.push_back(info->oterm);
        }
    }
    return groups;
}

// ---- the structural hash ----

DUPLICATE_OTERM_HASHER::DUPLICATE_OTERM_HASHER(CDB_TRAVERSE traverse)
    : m_name_segment(FENRO_KEYS::DUP_REWIRE_HASH_REGNAME_SEGMENT.read()),
      m_min_fanout(FENRO_KEYS::DUP_REWIRE_HASH_MIN_FANOUT.read()), m_traverse(traverse)
{
    if (!m_name_segment.empty())
        rewire_debug("DUP_REWIRE: Only considering registers with \"%s\" in their name as hashable", m_name_segment);
    if (m_min_fanout > 0)
        rewire_debug("DUP_REWIRE: Only considering registers with >%d fanouts as hashable", m_min_fanout);
}

// Decides which outputs become candidates in hash mode: register outputs that the don't-touch
// query does not hold back and that pass the name and fanout filters. An empty name segment or a
// minimum of zero or less turns that filter off. A rejected output gets no id, so it cannot vouch
// for the registers it feeds either.
bool DUPLICATE_OTERM_HASHER::is_hashable(const CDB_ATOM_OTERM* oterm) const
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (atom == nullptr || !atom->is_ff())
        return false;
    const FENRO_DONT_TOUCH_QUERY query{.op = REWIRE_DONT_TOUCH_OP,
                                       .check_placer_fixed = true,
                                       .check_a2c = true,
                                       .check_kelo = true,
                                       .check_flag5 = true,
                                       .strict_timing = true};
    if (FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr))
        return false;
    if (!m_name_segment.empty() && rewire_oterm_name(oterm).find(m_name_segment) == std::string::npos)
        return false;
    // The host netlist is flat: every traversal mode counts the same fanout atoms.
    return m_min_fanout <= 0 || oterm->get_number_of_fanout_nodes() >= m_min_fanout;
}

std::uint32_t DUPLICATE_OTERM_HASHER::hash_oterm(const CDB_ATOM_OTERM* oterm, int depth)
{
    // All outputs without loads share this value, whatever their cell, and so start in the same
    // candidate group; the passes then separate those that differ.
    if (!oterm->has_fanout(m_traverse != CDB_TRAVERSE::LOCAL))
        return REWIRE_NO_FANOUT_HASH;
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    std::uint32_t h =
        fenro_signature_combine(1, static_cast<std::uint32_t>(static_cast<int>(atom->get_basic_type()) + 1));
    h = fenro_signature_combine(h, static_cast<std::uint32_t>(oterm->get_port_type() + 1));
    h = fenro_signature_combine(h, static_cast<std::uint32_t>(oterm->get_port_index() + 1));
    // With depth 1, as run_duplicate_rewiring uses, a register's hash covers its own kind and port
    // plus its inputs, while each source is hashed at depth 0 and adds only its kind and port.
    // Registers fed by different LUTs can therefore share a hash and are told apart later by
    // compare_to_group.
    if (depth > 0)
        h = fenro_signature_combine(h, hash_fanin(atom, depth - 1));
    return h == REWIRE_NO_FANOUT_HASH ? REWIRE_RESERVED_HASH_REPLACEMENT : h;
}

// Cached by output and depth, since an output hashes differently at depth 1 and at depth 0. The
// depth drops by one at each step back through the fan-in, so the recursion ends even where
// registers form a loop.
std::uint32_t DUPLICATE_OTERM_HASHER::get_hash(const CDB_ATOM_OTERM* oterm, int depth)
{
    auto& by_depth = m_cache[oterm];
    if (const auto it = by_depth.find(depth); it != by_depth.end())
        return it->second;
    const std::uint32_t h = hash_oterm(oterm, depth);
    // Looked up again because hash_oterm may itself have added entries to m_cache on its way
    // through the fan-in.
    m_cache[oterm][depth] = h;
    return h;
}

std::uint32_t DUPLICATE_OTERM_HASHER::hash_fanin(const CDB_ATOM_NODE* atom, int depth)
{
    std::uint32_t h = 0;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (iterm == nullptr || !(iterm->is_connected() || iterm->is_gnd() || iterm->is_vcc()))
            continue;
        std::uint32_t f = 0;
        // Ties are tested before the source is fetched, because a tied input need not have a
        // driver; an input that gets past both tests must have one.
        if (iterm->is_gnd())
            f = REWIRE_GND_HASH;
        else if (iterm->is_vcc())
            f = REWIRE_VCC_HASH;
        else
        {
            const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
            if (source == nullptr)
                FENRO_INTERNAL_ERROR("src");
            f = get_hash(source, depth);
        }
        // Inversion has to show in the hash. An inverted ground input becomes 0xc77d7ca3, which
        // differs from the VCC value, in line with rewire_same_cell_function, which also keeps the
        // two apart.
        if (iterm->is_inverted())
            f = ~f;
        h = fenro_signature_combine(fenro_signature_combine(fenro_signature_combine(h, f),
                                                            static_cast<std::uint32_t>(iterm->get_port_type() + 1)),
                                    static_cast<std::uint32_t>(iterm->get_port_index() + 1));
    }
    return h;
}

// ---- the three stages ----

std::vector<std::vector<CDB_ATOM_OTERM*>> get_duplicate_oterm_groups(bool use_names, bool verbose, std::ostream* echo,
                                                                     CDB_TRAVERSE traverse, int depth)
{
    const REWIRE_PROFILE_BIN bin("get_duplicate_oterm_groups");
    // Seeding only proposes groups, from the netlist's list or from hashes, and run_passes then
    // tests the proposals. The traverse and depth arguments matter only when seeding by hash.
    DUPLICATE_OTERM_GROUPER grouper(echo, verbose);
    if (verbose)
        rewire_debug("DUP_REWIRE: Initialized DUPLICATE_OTERM_GROUPER...");
    if (echo != nullptr)
        rewire_debug("DUP_REWIRE: Dumping DUPLICATE_OTERM_GROUPER echo info...");
    rewire_debug("DUP_REWIRE: Collecting duplicate oterm groups...");
    const CDB_ATOM_NETLIST& netlist = *FENRO_DESIGN::Get()->get_atom_netlist();
    if (use_names)
    {
        for (const auto& [duplicate, primary] : netlist.build_list_of_duplicate_oterms())
        {
            if (duplicate == nullptr)
                FENRO_INTERNAL_ERROR("duplicate_oterm != nullptr");
            if (primary == nullptr)
            {
                rewire_debug("\t%s is a duplicate, but the original has been lost...", rewire_oterm_name(duplicate));
                continue;
            }
            rewire_debug("\t%s is a duplicate of %s", rewire_oterm_name(duplicate), rewire_oterm_name(primary));
            // The primary is registered first, so that it has a group for the duplicate to enter.
            // The duplicate stays unvalidated until a pass has compared the two cells.
            const std::uint32_t group = grouper.get_or_create_group(grouper.get_oterm_id(primary));
            grouper.set_group(grouper.get_oterm_id(duplicate), group, nullptr);
        }
    }
    else
    {
        DUPLICATE_OTERM_HASHER hasher(traverse);
        std::unordered_map<std::uint32_t, std::uint32_t> group_of_hash;
        for (const CDB_ATOM_NODE* atom : netlist.nodes(static_cast<int>(traverse)))
            for (CDB_ATOM_OTERM* oterm : atom->oterms())
            {
                if (!hasher.is_hashable(oterm))
                    continue;
                // Each hashable output is registered, even if its hash turns out to be unique,
                // because compare_to_group can only relate sources that have an id.
                const std::uint32_t id = grouper.get_oterm_id(oterm);
                const std::uint32_t hash = hasher.get_hash(oterm, depth);
                const auto it = group_of_hash.find(hash);
                // The first output with a given hash becomes the representative and later ones
                // join it unvalidated. Three registers with hashes h, h and k give groups 0, 0 and
                // 1. Equal hashes from unequal cells are sorted out in the passes.
                if (it == group_of_hash.end())
                    group_of_hash.emplace(hash, grouper.get_or_create_group(id));
                else
                    grouper.set_group(id, it->second, nullptr);
            }
    }
    grouper.run_passes();
    return grouper.collect_groups();
}

// Returns a separate list of the current loads, grouped by driver in the order of the members.
std::vector<CDB_ATOM_ITERM*> collect_group_loads(const std::vector<CDB_ATOM_OTERM*>& oterms, CDB_TRAVERSE traverse)
{
    std::vector<CDB_ATOM_ITERM*> loads;
    for (const CDB_ATOM_OTERM* oterm : oterms)
    {
        const std::vector<CDB_ATOM_ITERM*>& fanout = oterm->fanout(traverse);
        loads.insert(loads.end(), fanout.begin(), fanout.end());
    }
    return loads;
}

// Measures Manhattan distance from the load to each placed member. Example: the load is at
// (10,10), its driver at (2,10) and another member at (10,5); the distances are 8 and 5, so the
// other member is returned as the new driver.
DUP_REWIRE_NEAREST find_nearest_group_oterm(CDB_ATOM_ITERM* iterm, const std::vector<CDB_ATOM_OTERM*>& group)
{
    CDB_ATOM_OTERM* old_driver = iterm->get_source(CDB_TRAVERSE::LOCAL);
    // Used when the load or its driver has no usable location. Naming the old driver as the new
    // one makes the caller leave the load where it is, and the distance of -1 keeps it out of the
    // totals.
    const DUP_REWIRE_NEAREST unknown{-1, old_driver, -1, old_driver};
    int x = -1;
    int y = -1;
    int old_x = -1;
    int old_y = -1;
    if (!rewire_location(iterm, x, y) || old_driver == nullptr || !rewire_location(old_driver, old_x, old_y))
        return unknown;
    const int old_distance = std::abs(old_x - x) + std::abs(old_y - y);
    // The search starts from the present driver and accepts only a strictly smaller distance, so a
    // tie does not move a load. Among equally near members the first in the group wins.
    DUP_REWIRE_NEAREST nearest{old_distance, old_driver, old_distance, old_driver};
    for (CDB_ATOM_OTERM* member : group)
    {
        int mx = -1;
        int my = -1;
        if (!rewire_location(member, mx, my))
            continue;
        const int distance = std::abs(mx - x) + std::abs(my - y);
        if (distance < nearest.new_distance)
        {
            nearest.new_distance = distance;
            nearest.new_driver = member;
        }
    }
    return nearest;
}

// Only plans the moves and leaves the netlist untouched. The result has one record per adopting
// output, with the loads it should take over.
std::vector<DUP_REWIRE_ADOPTION> redistribute_loads(const std::vector<std::vector<CDB_ATOM_OTERM*>>& groups,
                                                    bool verbose)
{
    rewire_debug("DUP_REWIRE: Redistributing among %lu duplicate oterm groups...",
                 static_cast<unsigned long>(groups.size()));
    std::vector<DUP_REWIRE_ADOPTION> adoptions;
    for (std::size_t k = 0; k < groups.size(); ++k)
    {
        const std::vector<CDB_ATOM_OTERM*>& group = groups[k];
        const auto gk = static_cast<unsigned long>(k);
        if (group.size() <= 1)
            FENRO_INTERNAL_ERROR("oterm_vec.size() > 1");
        rewire_debug("DUP_REWIRE: Processing group %lu...", gk);
        if (verbose)
            for (const CDB_ATOM_OTERM* member : group)
                rewire_debug("DUP_REWIRE: \t%s", rewire_oterm_name(member));
        // One member that is not a register rules out the whole group. This matters for groups
        // seeded from the netlist's duplicate list, as the hasher admits registers only.
        bool registers_only = true;
        for (const CDB_ATOM_OTERM* member : group)
            registers_only = registers_only && member->get_my_node() != nullptr && member->get_my_node()->is_ff();
        if (!registers_only)
        {
            rewire_debug("DUP_REWIRE: [%lu] Skipping group for containing one or more invalid atom types", gk);
            continue;
        }
        const std::vector<CDB_ATOM_ITERM*> loads = collect_group_loads(group, CDB_TRAVERSE::LOCAL);
        rewire_debug("DUP_REWIRE: [%lu] Redistributing %lu iterms among %lu oterms...", gk,
                     static_cast<unsigned long>(loads.size()), static_cast<unsigned long>(group.size()));
        int old_total = 0;
        int new_total = 0;
        unsigned long adopting = 0;
        unsigned long moved = 0;
        // The adoption record of each member that adopts in this group.
        std::map<const CDB_ATOM_OTERM*, std::size_t> record_of;
        for (CDB_ATOM_ITERM* load : loads)
        {
            const DUP_REWIRE_NEAREST nearest = find_nearest_group_oterm(load, group);
            if (nearest.new_driver == nullptr)
                FENRO_INTERNAL_ERROR("new_oterm != nullptr");
            // Unknown distances are -1 and would distort the sums.
            if (nearest.old_distance >= 0 && nearest.new_distance >= 0)
            {
                old_total += nearest.old_distance;
                new_total += nearest.new_distance;
            }
            // Covers loads that are already best placed as well as those whose location is
            // unknown.
            if (nearest.new_driver == nearest.old_driver)
                continue;
            if (verbose)
                rewire_debug("DUP_REWIRE: \t\tIterm: %s, Old: %s (%d), New: %s (%d)",
                             FENRO_DESIGN::Get()->get_iterm_name(load), rewire_oterm_name(nearest.old_driver),
                             nearest.old_distance, rewire_oterm_name(nearest.new_driver), nearest.new_distance);
            // find_nearest_group_oterm names a different driver only after measuring both
            // distances and finding a real gain, so these two checks guard that contract.
            if (!(nearest.old_distance >= 0 && nearest.new_distance >= 0))
                FENRO_INTERNAL_ERROR("old_dist >= 0 && new_dist >= 0");
            if (!(nearest.old_distance > nearest.new_distance))
                FENRO_INTERNAL_ERROR("old_dist > new_dist");
            // The map holds an index, not a pointer, because adoptions grows and may relocate its
            // records. Its size before the push is the position the new record will take.
            const auto [it, first] = record_of.try_emplace(nearest.new_driver, adoptions.size());
            if (first)
            {
                adoptions.push_back({nearest.new_driver, {}});
                ++adopting;
            }
            adoptions[it->second].iterms.push_back(load);
            ++moved;
        }
        rewire_debug("DUP_REWIRE: \t%lu of %lu oterms will adopt %lu of %lu iterms, reducing overall distance by %d "
                     "(%d -> %d)",
                     adopting, static_cast<unsigned long>(group.size()), moved,
                     static_cast<unsigned long>(loads.size()), old_total - new_total, old_total, new_total);
    }
    return adoptions;
}

// ---- the algorithm ----

FENRO_DUP_REWIRE::FENRO_DUP_REWIRE(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_ALGORITHM_BASE(stgy, domain, "Flow Duplicate Rewire"),
      m_skip_modification(FENRO_KEYS::DUP_REWIRE_SKIP_MODIFICATION.read()),
      m_use_names(FENRO_KEYS::DUP_REWIRE_USE_NAMES.read()), m_verbose(FENRO_KEYS::DUP_REWIRE_VERBOSITY.read())
{
    if (FENRO_KEYS::DUP_REWIRE_ECHO.read())
    {
        m_echo = std::make_unique<velmar_ofstream>(ECHO_FILE, std::ios_base::out | std::ios_base::trunc);
        if (!m_echo->is_open())
        {
            msg_post_warning("FENRO", std::string("fenro_dup_rewire_echo: cannot open \"") + ECHO_FILE +
                                          "\" for writing; the pass runs without its echo file");
            // A null stream is how the grouper knows that no echo is wanted, so a failed open
            // costs only the echo file.
            m_echo.reset();
        }
    }
}

// Returns true whether or not any load was moved.
bool FENRO_DUP_REWIRE::Run()
{
    run_duplicate_rewiring();
    return true;
}

// Plans all groups before changing the first driver, so loads and distances are read from the
// netlist as it was at the start.
void FENRO_DUP_REWIRE::run_duplicate_rewiring()
{
    const REWIRE_PROFILE_BIN bin("run_duplicate_rewiring");
    const std::vector<std::vector<CDB_ATOM_OTERM*>> groups =
        get_duplicate_oterm_groups(m_use_names, m_verbose, m_echo.get(), CDB_TRAVERSE::FLATTEN, 1);
    const std::vector<DUP_REWIRE_ADOPTION> adoptions = redistribute_loads(groups, m_verbose);
    if (m_verbose)
        rewire_debug("DUP_REWIRE: \tPerforming rewiring...");
    unsigned long oterms = 0;
    unsigned long iterms = 0;
    for (const DUP_REWIRE_ADOPTION& adoption : adoptions)
    {
        if (m_verbose)
            rewire_debug("DUP_REWIRE: \t\tOterm %s adopting %lu iterms...", rewire_oterm_name(adoption.oterm),
                         static_cast<unsigned long>(adoption.iterms.size()));
        // With modification skipped the planning, counting and messages still run, which gives a
        // trial run with the same figures.
        if (!m_skip_modification)
            FENRO_AMU::Get()->change_iterms_driver(adoption.iterms, adoption.oterm);
        ++oterms;
        iterms += adoption.iterms.size();
    }
    // The average is an integer division, so 7 iterms over 2 oterms is reported as 3. The test for
    // zero avoids a division by zero when nothing was adopted.
    rewire_debug("DUP_REWIRE: %lu oterms adopted a total of %lu iterms (%lu per oterm on average)%s", oterms, iterms,
                 oterms == 0 ? 0UL : iterms / oterms, m_skip_modification ? " - SKIPPED" : "");
}
