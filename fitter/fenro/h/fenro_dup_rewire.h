#pragma once
// Duplicate rewiring: groups of register outputs proven to compute the same function (copies left by earlier
// duplication, or registers equal by structure) share their loads so that every load is driven by the member
// nearest to it. Nothing is created or deleted; only input terminals change driver.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "host/core/h/velmar_fstream.h"
#include "host/netlist/h/cdb_atom_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

enum class DUP_RESULT : int
{
    DUPLICATE = 0,
    DEPENDS = 1, // equal as long as the listed, not yet validated, sources stay in their groups
    NOT_DUPLICATE = 2,
};

struct DUP_COMPARE_RESULT
{
    DUP_RESULT result = DUP_RESULT::DUPLICATE;
    std::set<std::uint32_t> depends_on; // filled for DEPENDS only
};

// The group store of the refinement: every output terminal that entered it has a dense id and a group; a
// group is represented by one of its members and remembers the groups split off it.
class DUPLICATE_OTERM_GROUPER
{
public:
    static constexpr std::uint32_t NO_GROUP = 0xFFFFFFFF;

    struct GROUP
    {
        std::uint32_t id;
        std::uint32_t rep_id;
        std::vector<std::uint32_t> children; // groups split off this one, in creation order
    };
    struct OTERM_INFO
    {
        CDB_ATOM_OTERM* oterm;
        std::uint32_t id;
        std::set<std::uint32_t> dependents; // re-examined when this one changes group
        unsigned pass = 0;                  // the last pass that examined it; 0: never
        std::uint32_t current_group = NO_GROUP;
        bool validated = false;
    };

    // `echo` may be null.
    DUPLICATE_OTERM_GROUPER(std::ostream* echo, bool verbose) : m_echo(echo), m_verbose(verbose) {}

    bool is_valid_group_id(std::uint32_t id) const { return id < m_groups.size(); }
    bool is_valid_oterm_id(std::uint32_t id) const { return id < m_infos.size(); }
    // With `expected_valid`, a missing record is an internal error; else null.
    GROUP* get_group(std::uint32_t id, bool expected_valid);
    OTERM_INFO* get_oterm_info(std::uint32_t id, bool expected_valid);
    OTERM_INFO* find_oterm_info(const CDB_ATOM_OTERM* oterm, bool expected_valid);
    CDB_ATOM_OTERM* get_rep_oterm(std::uint32_t group_id);
    // The terminal's id; a terminal met for the first time gets a new record without group.
    std::uint32_t get_oterm_id(CDB_ATOM_OTERM* oterm);
    std::size_t oterm_count() const { return m_infos.size(); }
    std::size_t group_count() const { return m_groups.size(); }

    std::uint32_t create_group(std::uint32_t rep);
    // Whether the terminal computes the function of the group's representative under the current grouping.
    DUP_COMPARE_RESULT compare_to_group(std::uint32_t oterm_id, std::uint32_t group_id);
    // The current group; a terminal without one becomes the validated representative of a new group.
    std::uint32_t get_or_create_group(std::uint32_t id);
    // Moves the terminal into `group` (validates it when it is there already); with `pending`, queues it and its
    // unvalidated dependents again.
    void set_group(std::uint32_t id, std::uint32_t group, std::deque<std::uint32_t>* pending);
    std::uint32_t validate_as_duplicate(std::uint32_t id);
    void add_dependencies(const std::set<std::uint32_t>& dependencies, std::uint32_t id);
    // The first group split off the terminal's group (breadth first) that it may belong to; else a new one
    // split off its group, represented by it.
    std::uint32_t join_or_create_group(std::uint32_t id);
    // Refines the groups until every terminal is validated.
    void run_passes();
    // The groups of two or more members in group-id order, members in terminal-id order.
    std::vector<std::vector<CDB_ATOM_OTERM*>> collect_groups();

    // Echo rows.
    void print_oterm_ids(std::ostream& out) const;
    void print_pass_row(std::ostream& out) const;
    void echo_pass(unsigned pass);

private:
    std::string name_of(std::uint32_t oterm_id) const;
    std::string rep_name_of_group(std::uint32_t group_id) const;

    std::vector<GROUP> m_groups;
    std::vector<OTERM_INFO> m_infos;
    std::map<const CDB_ATOM_OTERM*, std::uint32_t> m_ids;
    std::ostream* m_echo;
    bool m_verbose;
};

// The structural hash of register outputs with the filter of which outputs take part.
class DUPLICATE_OTERM_HASHER
{
public:
    // Reads the name segment and minimum fanout and reports them.
    explicit DUPLICATE_OTERM_HASHER(CDB_TRAVERSE traverse);

    bool is_hashable(const CDB_ATOM_OTERM* oterm) const;
    // The uncached hash: atom kind, port and index, and at depth above 0 the fan-in one level down; 1 for an
    // output without fanout, and never 1 otherwise.
    std::uint32_t hash_oterm(const CDB_ATOM_OTERM* oterm, int depth);
    std::uint32_t get_hash(const CDB_ATOM_OTERM* oterm, int depth);
    std::uint32_t hash_fanin(const CDB_ATOM_NODE* atom, int depth);

private:
    std::unordered_map<const CDB_ATOM_OTERM*, std::unordered_map<int, std::uint32_t>> m_cache;
    std::string m_name_segment;
    int m_min_fanout;
    CDB_TRAVERSE m_traverse;
};

// A group member's new loads.
struct DUP_REWIRE_ADOPTION
{
    CDB_ATOM_OTERM* oterm;
    std::vector<CDB_ATOM_ITERM*> iterms;
};

// The distances of a load from its driver and from the nearest group member (-1 when unknown).
struct DUP_REWIRE_NEAREST
{
    int old_distance;
    CDB_ATOM_OTERM* old_driver;
    int new_distance;
    CDB_ATOM_OTERM* new_driver;
};

// The groups of duplicate register outputs, each of two or more members.
std::vector<std::vector<CDB_ATOM_OTERM*>> get_duplicate_oterm_groups(bool use_names, bool verbose, std::ostream* echo,
                                                                     CDB_TRAVERSE traverse, int depth);
std::vector<CDB_ATOM_ITERM*> collect_group_loads(const std::vector<CDB_ATOM_OTERM*>& oterms, CDB_TRAVERSE traverse);
DUP_REWIRE_NEAREST find_nearest_group_oterm(CDB_ATOM_ITERM* iterm, const std::vector<CDB_ATOM_OTERM*>& group);
std::vector<DUP_REWIRE_ADOPTION> redistribute_loads(const std::vector<std::vector<CDB_ATOM_OTERM*>>& groups,
                                                    bool verbose);

// "Flow Duplicate Rewire" (type id 15): the whole-design pass, run by the Post Quench flow.
class FENRO_DUP_REWIRE : public FENRO_ALGORITHM_BASE
{
public:
    static constexpr int TYPE_ID = 15;
    static constexpr const char* ECHO_FILE = "fenro_dup_rewire.echo";

    FENRO_DUP_REWIRE(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);

    int GetAlgType() const override { return TYPE_ID; }
    bool Run() override;
    void run_duplicate_rewiring();

private:
    std::unique_ptr<velmar_ofstream> m_echo; // null unless echo is on
    bool m_skip_modification;
    bool m_use_names;
    bool m_verbose;
};
