#include "host/session/h/design_generator.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/misc/h/acf_variables.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_port_map.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int LUT_SUBLOCATION = 0;
constexpr int FIRST_REGISTER_SUBLOCATION = 4;
constexpr int ROUTING_BOX_MARGIN = 3;
constexpr int LUT_ARITH_PARAMETER = 43;
// The rows of a six-input mask in which DATAC (mask variable 2) is low.
constexpr std::uint64_t ROWS_WITH_DATAC_LOW = 0x0F0F0F0F0F0F0F0FULL;
constexpr std::uint64_t DATAC_BUFFER = ~ROWS_WITH_DATAC_LOW;

// Small portable generator (splitmix64), so one seed gives one design on every standard library.
class RANDOM
{
public:
    explicit RANDOM(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t m_state;
};

struct SITES
{
    std::vector<int> luts;
    std::vector<int> registers;
};

// LUT and register sites of the LAB tiles, in device order.
SITES collect_sites(const DYGR_PLACE_INFO& place, int alms_per_lab)
{
    SITES sites;
    for (const DYGR_PLACE_BLOCK& block : place.get_place_blocks())
    {
        if (block.get_z() / 6 >= alms_per_lab)
            continue;
        const int sub_location = block.get_z() % 6;
        if (block.get_element_enum() == DEV_ELEMENT_LABCELL && sub_location == LUT_SUBLOCATION)
            sites.luts.push_back(block.get_gid());
        else if (block.get_element_enum() == DEV_ELEMENT_FF_SITE && !block.is_lab_kelo() &&
                 sub_location >= FIRST_REGISTER_SUBLOCATION)
        {
            // Only ALMs whose cell is a LAB cell (not MLAB) carry the generator's registers.
            const int cell = place.get_place_block_gid(DEV_ELEMENT_LABCELL, block.get_x(), block.get_y(),
                                                       block.get_z() - sub_location);
            if (cell >= 0)
                sites.registers.push_back(block.get_gid());
        }
    }
    return sites;
}

// The ALM (x, y, index in the LAB) of a placement site.
std::tuple<int, int, int> alm_of(const DYGR_PLACE_INFO& place, int site)
{
    const DYGR_PLACE_BLOCK* block = place.get_place_block(site);
    return {block->get_x(), block->get_y(), block->get_z() / 6};
}

// Truth table over the LUT's data inputs DATAC.. (mask variables 2..), as a six-input mask.
std::uint64_t random_mask(RANDOM& random, int inputs)
{
    const std::uint64_t table = random.next();
    std::uint64_t mask = 0;
    for (int row = 0; row < 64; ++row)
    {
        const int used = (row >> 2) & ((1 << inputs) - 1);
        if ((table >> used) & 1u)
            mask |= std::uint64_t{1} << row;
    }
    return mask;
}

// The atoms placed on each LAB tile, for drawing a sink's sources from its neighbourhood.
class NEARBY_ATOMS
{
public:
    explicit NEARBY_ATOMS(int reach) : m_reach(reach) {}

    void add(CDB_ATOM_NODE* atom) { m_by_tile[tile_of(*atom)].push_back(atom); }

    // The atoms at most `reach` tiles from `atom` in x and in y, tile by tile, each tile's in the order added.
    void collect(const CDB_ATOM_NODE& atom, std::vector<CDB_ATOM_NODE*>& atoms) const
    {
        atoms.clear();
        const auto [x, y] = tile_of(atom);
        for (int dx = -m_reach; dx <= m_reach; ++dx)
            for (int dy = -m_reach; dy <= m_reach; ++dy)
                if (const auto it = m_by_tile.find({x + dx, y + dy}); it != m_by_tile.end())
                    atoms.insert(atoms.end(), it->second.begin(), it->second.end());
    }

private:
    static std::pair<int, int> tile_of(const CDB_ATOM_NODE& atom)
    {
        std::pair<int, int> tile;
        atom.get_eplace_location(tile.first, tile.second);
        return tile;
    }

    int m_reach;
    std::map<std::pair<int, int>, std::vector<CDB_ATOM_NODE*>> m_by_tile;
};

class NETLIST_BUILDER
{
public:
    NETLIST_BUILDER(HOST_DESIGN& design, const DYGR_PLACE_INFO& place) : m_design(design), m_place(place) {}

    CDB_ATOM_NODE* add(CDB_ATOM_BASIC_TYPE type, const std::string& name, int location)
    {
        CDB_ATOM_NODE* atom = m_design.m_netlist->create_atom(type, name);
        if (location >= 0)
        {
            const DYGR_PLACE_BLOCK* block = m_place.get_place_block(location);
            atom->set_location(location);
            atom->set_eplace_location(static_cast<float>(block->get_x()), static_cast<float>(block->get_y()));
        }
        return atom;
    }

    void connect(CDB_ATOM_NODE* driver, int out_port, CDB_ATOM_NODE* sink, int in_port)
    {
        CDB_ATOM_NETLIST& netlist = *m_design.m_netlist;
        netlist.connect(netlist.get_or_create_oterm(driver, out_port, 0),
                        netlist.get_or_create_iterm(sink, in_port, 0));
    }

    void tie_to_gnd(CDB_ATOM_NODE* sink, int in_port)
    {
        m_design.m_netlist->get_or_create_iterm(sink, in_port, 0)->tie_to_gnd();
    }

    // An output terminal that drives nothing yet.
    void add_output(CDB_ATOM_NODE* driver, int out_port)
    {
        m_design.m_netlist->get_or_create_oterm(driver, out_port, 0);
    }

private:
    HOST_DESIGN& m_design;
    const DYGR_PLACE_INFO& m_place;
};

class MAZE_ROUTER
{
public:
    MAZE_ROUTER(const DEV_DEVICE& device, HOST_DESIGN& design)
        : m_fabric(device.get_fabric()), m_ports(device), m_design(design), m_owner(m_fabric.num_route_elements(), -1),
          m_stamp(m_fabric.num_route_elements(), 0), m_parent(m_fabric.num_route_elements(), 0)
    {
    }

    // Routes every net whose terminals all have ports; answers (routable, routed).
    std::pair<int, int> route_all()
    {
        std::vector<const CDB_ATOM_OTERM*> nets;
        for (const CDB_ATOM_OTERM* oterm : m_design.m_netlist->driving_oterms())
            if (is_routable(oterm))
                nets.push_back(oterm);
        std::stable_sort(nets.begin(), nets.end(), [](const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) {
            return a->get_number_of_fanout() > b->get_number_of_fanout();
        });
        for (std::size_t net = 0; net < nets.size(); ++net)
        {
            m_owner[index_of(m_ports.get_oterm_tlp(nets[net]))] = static_cast<int>(net);
            for (const CDB_ATOM_ITERM* iterm : nets[net]->fanout())
                if (m_ports.get_register_wirelut_tlps(iterm).empty())
                    m_owner[index_of(m_ports.get_iterm_tlp(iterm))] = static_cast<int>(net);
        }
        for (std::size_t net = 0; net < nets.size(); ++net)
            for (const CDB_ATOM_ITERM* iterm : nets[net]->fanout())
                if (!m_ports.get_register_wirelut_tlps(iterm).empty())
                    reserve_register_pin(iterm, static_cast<int>(net));
        int routed = 0;
        for (std::size_t net = 0; net < nets.size(); ++net)
            routed += route_net(nets[net], static_cast<int>(net)) ? 1 : 0;
        return {static_cast<int>(nets.size()), routed};
    }

private:
    static std::uint32_t index_of(int gid) { return dev_routing_index_of_gid(gid); }

    // A register's data takes its own LEIM unless another net holds it; then the first free LEIM that feeds the
    // half's wire-LUT, with the wire-LUT use and the LEIM's cell port recorded.
    void reserve_register_pin(const CDB_ATOM_ITERM* iterm, int net)
    {
        const auto is_free = [&](int gid) { return m_owner[index_of(gid)] == -1 || m_owner[index_of(gid)] == net; };
        int pin = m_ports.get_iterm_tlp(iterm);
        if (!is_free(pin))
        {
            const std::vector<int> wirelut_pins = m_ports.get_register_wirelut_tlps(iterm);
            const auto free_pin = std::find_if(wirelut_pins.begin(), wirelut_pins.end(), is_free);
            if (free_pin == wirelut_pins.end())
                return;
            pin = *free_pin;
            m_design.m_a2c->set_atom_metadata(iterm->get_my_node(),
                                              KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "USE_WIRELUT"),
                                              KSYM::use(KSYM_NAMESPACE::A2C_VALUE, "WIRELUT_ENABLE"));
            m_design.m_a2c->set_atom_mapping(iterm, m_ports.get_lab_re_cell_port(pin), false);
        }
        m_owner[index_of(pin)] = net;
        m_sink_pin[iterm] = pin;
    }

    // The pin a sink is routed to: its port map's, or the LEIM a register takes to its wire-LUT.
    int sink_pin(const CDB_ATOM_ITERM* iterm) const
    {
        const auto it = m_sink_pin.find(iterm);
        return it != m_sink_pin.end() ? it->second : m_ports.get_iterm_tlp(iterm);
    }

    bool is_routable(const CDB_ATOM_OTERM* oterm) const
    {
        if (m_ports.get_oterm_tlp(oterm) == -1)
            return false;
        return std::all_of(oterm->fanout().begin(), oterm->fanout().end(), [&](const CDB_ATOM_ITERM* iterm) {
            return !iterm->is_global() && m_ports.get_iterm_tlp(iterm) != -1;
        });
    }

    bool route_net(const CDB_ATOM_OTERM* oterm, int net)
    {
        const std::uint32_t root = index_of(m_ports.get_oterm_tlp(oterm));
        std::vector<std::uint32_t> tree{root};
        std::unordered_map<std::uint32_t, std::uint32_t> tree_parent{{root, root}};
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
        {
            const std::uint32_t target = index_of(sink_pin(iterm));
            if (tree_parent.count(target) != 0)
                continue;
            if (!search(tree, target, net, true) && !search(tree, target, net, false))
            {
                release(tree, net);
                return false;
            }
            // Walk back from the target to the tree, claiming the path.
            for (std::uint32_t node = target; tree_parent.count(node) == 0; node = m_parent[node])
            {
                tree_parent.emplace(node, m_parent[node]);
                tree.push_back(node);
                m_owner[node] = net;
            }
        }
        commit(oterm, root, tree_parent);
        return true;
    }

    // Breadth-first search from the whole tree to `target` over free nodes, optionally kept inside the
    // box around the tree and the target. Fills m_parent along the way.
    bool search(const std::vector<std::uint32_t>& tree, std::uint32_t target, int net, bool bounded)
    {
        int xl = m_fabric.route_x[target], xh = xl, yl = m_fabric.route_y[target], yh = yl;
        for (const std::uint32_t node : tree)
        {
            xl = std::min<int>(xl, m_fabric.route_x[node]);
            xh = std::max<int>(xh, m_fabric.route_x[node]);
            yl = std::min<int>(yl, m_fabric.route_y[node]);
            yh = std::max<int>(yh, m_fabric.route_y[node]);
        }
        xl -= ROUTING_BOX_MARGIN, yl -= ROUTING_BOX_MARGIN, xh += ROUTING_BOX_MARGIN, yh += ROUTING_BOX_MARGIN;
        ++m_current_stamp;
        std::vector<std::uint32_t> frontier;
        for (const std::uint32_t node : tree)
        {
            m_stamp[node] = m_current_stamp;
            frontier.push_back(node);
        }
        for (std::size_t head = 0; head < frontier.size(); ++head)
        {
            const std::uint32_t node = frontier[head];
            for (const std::uint32_t next : m_fabric.fanouts(node))
            {
                if (m_stamp[next] == m_current_stamp || (m_owner[next] != -1 && m_owner[next] != net))
                    continue;
                if (bounded && (m_fabric.route_x[next] < xl || m_fabric.route_x[next] > xh ||
                                m_fabric.route_y[next] < yl || m_fabric.route_y[next] > yh))
                    continue;
                m_stamp[next] = m_current_stamp;
                m_parent[next] = node;
                if (next == target)
                    return true;
                frontier.push_back(next);
            }
        }
        return false;
    }

    // Frees the nodes a failed net claimed, except the reserved ports of its terminals.
    void release(const std::vector<std::uint32_t>& tree, int net)
    {
        for (std::size_t i = 1; i < tree.size(); ++i)
            if (m_owner[tree[i]] == net && !is_reserved_port(tree[i]))
                m_owner[tree[i]] = -1;
    }

    bool is_reserved_port(std::uint32_t node) const { return m_fabric.route_element[node] == DEV_ELEMENT_LAB_RE; }

    void commit(const CDB_ATOM_OTERM* oterm, std::uint32_t root,
                const std::unordered_map<std::uint32_t, std::uint32_t>& tree_parent)
    {
        CDB_RE_ROUTING& routing = *m_design.m_routing;
        std::unordered_map<std::uint32_t, int> element_of;
        element_of.emplace(root, routing.append_child(routing.insert_source(oterm), root));
        std::vector<std::uint32_t> pending;
        const auto element = [&](std::uint32_t node) {
            for (std::uint32_t walk = node; element_of.count(walk) == 0; walk = tree_parent.at(walk))
                pending.push_back(walk);
            for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                element_of.emplace(*it, routing.append_child(element_of.at(tree_parent.at(*it)), *it));
            pending.clear();
            return element_of.at(node);
        };
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout())
            routing.insert_sink(element(index_of(sink_pin(iterm))), iterm, false);
    }

    const DEVICE_FABRIC& m_fabric;
    LAB_PORT_MAP m_ports;
    HOST_DESIGN& m_design;
    std::unordered_map<const CDB_ATOM_ITERM*, int> m_sink_pin; // registers' data pins, chosen before routing
    std::vector<int> m_owner;
    std::vector<std::uint32_t> m_stamp;
    std::vector<std::uint32_t> m_parent;
    std::uint32_t m_current_stamp = 0;
};

// An ALM the base design leaves free: its LAB cell and its first register site.
struct FREE_ALM
{
    int lut = -1;
    int reg = -1;
};

// The ALMs (of the first `alms_per_lab` of each LAB) whose LAB cell and first register site exist, and which hold
// none of the base design's atoms, in device order.
std::vector<FREE_ALM> collect_free_alms(const DYGR_PLACE_INFO& place, int alms_per_lab,
                                        const std::set<std::tuple<int, int, int>>& used)
{
    std::map<std::tuple<int, int, int>, FREE_ALM> alms;
    std::vector<std::tuple<int, int, int>> order;
    for (const DYGR_PLACE_BLOCK& block : place.get_place_blocks())
    {
        if (block.get_z() / 6 >= alms_per_lab)
            continue;
        const std::tuple<int, int, int> alm{block.get_x(), block.get_y(), block.get_z() / 6};
        const int sub_location = block.get_z() % 6;
        if (block.get_element_enum() == DEV_ELEMENT_LABCELL && sub_location == LUT_SUBLOCATION)
        {
            alms[alm].lut = block.get_gid();
            order.push_back(alm);
        }
        else if (block.get_element_enum() == DEV_ELEMENT_FF_SITE && !block.is_lab_kelo() &&
                 sub_location == FIRST_REGISTER_SUBLOCATION)
            alms[alm].reg = block.get_gid();
    }
    std::vector<FREE_ALM> free;
    for (const auto& key : order)
        if (const FREE_ALM& alm = alms[key]; !used.contains(key) && alm.reg >= 0)
            free.push_back(alm);
    return free;
}

// Hands out the free ALMs: in order for the structures that keep their logic together, evenly spread for the
// loads of the spread high-fanout registers.
class ALM_POOL
{
public:
    explicit ALM_POOL(std::vector<FREE_ALM> alms) : m_alms(std::move(alms)), m_taken(m_alms.size(), false) {}

    const FREE_ALM& next(const char* what) { return take(first_free(0, what)); }
    const FREE_ALM& last(const char* what)
    {
        for (std::size_t i = m_alms.size(); i-- > 0;)
            if (!m_taken[i])
                return take(i);
        throw std::invalid_argument(std::string("no free ALM left for ") + what);
    }
    // The `j`-th of `count` ALMs spread evenly over the free ones.
    const FREE_ALM& spread(int j, int count, const char* what)
    {
        return take(first_free(m_alms.size() * static_cast<std::size_t>(j) / static_cast<std::size_t>(count), what));
    }

private:
    std::size_t first_free(std::size_t from, const char* what) const
    {
        for (std::size_t k = 0; k < m_alms.size(); ++k)
            if (const std::size_t i = (from + k) % m_alms.size(); !m_taken[i])
                return i;
        throw std::invalid_argument(std::string("no free ALM left for ") + what);
    }
    const FREE_ALM& take(std::size_t i)
    {
        m_taken[i] = true;
        return m_alms[i];
    }

    std::vector<FREE_ALM> m_alms;
    std::vector<bool> m_taken;
};

// Adds the optional structures of the options to the base design.
class STRUCTURE_BUILDER
{
public:
    STRUCTURE_BUILDER(NETLIST_BUILDER& builder, ALM_POOL& pool, RANDOM& random, CDB_ATOM_NODE* clock,
                      CDB_ATOM_NODE* feed)
        : m_builder(builder), m_pool(pool), m_random(random), m_clock(clock), m_feed(feed)
    {
    }

    void spread_fanout(int count, int fanout)
    {
        for (int k = 0; k < count; ++k)
        {
            const std::string name = "hfs" + std::to_string(k);
            CDB_ATOM_NODE* driver = add_register(name, m_pool.next("a spread high-fanout register").reg);
            capture(m_feed, driver);
            for (int j = 0; j < fanout; ++j)
            {
                CDB_ATOM_NODE* load =
                    add_register(name + "_load" + std::to_string(j), m_pool.spread(j, fanout, "a spread load").reg);
                m_builder.connect(driver, DB_OPORT_Q, load, DB_IPORT_DATA_IN);
            }
        }
    }

    void emulation_writeback(int fanout, HOST_DESIGN& design)
    {
        if (fanout == 0)
            return;
        CDB_ATOM_NODE* driver = add_register("wb", m_pool.next("the writeback register").reg);
        capture(m_feed, driver);
        design.m_options.push_back({driver->get_string_hpath(), ACF_EMULATION_WRITEBACK_REGISTER, "ON"});
        for (int j = 0; j < fanout; ++j)
            m_builder.connect(
                driver, DB_OPORT_Q,
                add_register("wb_load" + std::to_string(j), m_pool.spread(j, fanout, "a writeback load").reg),
                DB_IPORT_DATA_IN);
    }

    void deep_paths(int count, int depth)
    {
        for (int k = 0; k < count; ++k)
        {
            const std::string name = "deep" + std::to_string(k);
            const FREE_ALM& first = m_pool.next("a deep path");
            CDB_ATOM_NODE* source = add_register(name + "_src", first.reg);
            capture(m_feed, source);
            CDB_ATOM_NODE* previous = source;
            for (int j = 0; j < depth; ++j)
            {
                const FREE_ALM& alm = j == 0 ? first : m_pool.next("a deep path");
                previous = add_lut(name + "_lut" + std::to_string(j), alm.lut, {previous, source});
            }
            capture(previous, add_register(name + "_dst", m_pool.next("a deep path").reg));
            const FREE_ALM& side = m_pool.next("a deep path");
            capture(add_lut(name + "_short", side.lut, {source}), add_register(name + "_near", side.reg));
        }
    }

    void carry_chains(int count, int length)
    {
        for (int k = 0; k < count; ++k)
        {
            const std::string name = "carry" + std::to_string(k);
            CDB_ATOM_NODE* source = add_register(name + "_src", m_pool.next("a carry chain").reg);
            capture(m_feed, source);
            CDB_ATOM_NODE* previous = nullptr;
            for (int j = 0; j < length; ++j)
            {
                const FREE_ALM& alm = m_pool.next("a carry chain");
                CDB_ATOM_NODE* input = add_register(name + "_in" + std::to_string(j), alm.reg);
                capture(source, input);
                CDB_ATOM_NODE* bit = add_lut(name + "_bit" + std::to_string(j), alm.lut, {input});
                // 0 wherever DATAC is high: the chain keeps its power-up state when its registers move across it
                // without an inverter, which the phases after placement cannot add.
                bit->set_lutmask(bit->get_lutmask() & ROWS_WITH_DATAC_LOW);
                bit->set_parameter(LUT_ARITH_PARAMETER, 1);
                m_builder.add_output(bit, DB_SUM_OUT);
                if (previous != nullptr)
                    m_builder.connect(previous, DB_OPORT_CARRY_OUT, bit, DB_IPORT_CARRY_IN);
                else
                    m_builder.tie_to_gnd(bit, DB_IPORT_CARRY_IN);
                previous = bit;
            }
            if (previous != nullptr)
                m_builder.connect(previous, DB_SUM_OUT, add_register(name + "_out", m_pool.last("a carry chain").reg),
                                  DB_IPORT_DATA_IN);
        }
    }

    // Answers the capture registers "xdom<k>_c".
    std::vector<CDB_ATOM_NODE*> cross_clock_paths(int count, CDB_ATOM_NODE* other_clock)
    {
        std::vector<CDB_ATOM_NODE*> captures;
        for (int k = 0; k < count; ++k)
        {
            const std::string name = "xdom" + std::to_string(k);
            const FREE_ALM& launch = m_pool.next("a cross-clock path");
            CDB_ATOM_NODE* a = add_register(name + "_a", launch.reg);
            capture(m_feed, a);
            const FREE_ALM& middle = m_pool.next("a cross-clock path");
            CDB_ATOM_NODE* b = add_register(name + "_b", middle.reg, other_clock);
            capture(add_lut(name + "_ab", launch.lut, {a}), b);
            CDB_ATOM_NODE* c = add_register(name + "_c", m_pool.next("a cross-clock path").reg);
            capture(add_lut(name + "_bc", middle.lut, {b, a}), c);
            captures.push_back(c);
        }
        return captures;
    }

    // Captures the Q of each of `registers` (clk) through a buffer LUT "<name>_use" by a register "<name>_next"
    // (clk), both in the next free ALM: a design keeps no register whose Q drives nothing (synthesis removes it),
    // and the optimisers leave such a register alone. The buffer leaves the random masks of the other LUTs as they
    // were.
    void add_q_loads(const std::vector<CDB_ATOM_NODE*>& registers)
    {
        for (CDB_ATOM_NODE* reg : registers)
        {
            const std::string name = reg->get_string_hpath();
            const FREE_ALM& alm = m_pool.next("a register's load");
            capture(add_lut(name + "_use", alm.lut, {reg}, DATAC_BUFFER), add_register(name + "_next", alm.reg));
        }
    }

    void kelo_routes(int count)
    {
        for (int k = 0; k < count; ++k)
        {
            const std::string name = "kelo" + std::to_string(k);
            CDB_ATOM_NODE* source = add_register(name + "_src", m_pool.next("a kelo route").reg);
            capture(m_feed, source);
            capture(source, add_register(name + "_dst", m_pool.last("a kelo route").reg));
        }
    }

private:
    CDB_ATOM_NODE* add_register(const std::string& name, int site, CDB_ATOM_NODE* clock = nullptr)
    {
        CDB_ATOM_NODE* reg = m_builder.add(CDB_ATOM_FF, name, site);
        m_builder.connect(clock != nullptr ? clock : m_clock, DB_OPORT_COMB_OUT, reg, DB_IPORT_CLK);
        reg->get_input_term_by_type(DB_IPORT_CLK)->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_GLOBAL);
        return reg;
    }

    // A LUT beside registers reads at most three inputs, DATAC to DATAE.
    CDB_ATOM_NODE* add_lut(const std::string& name, int site, const std::vector<CDB_ATOM_NODE*>& sources)
    {
        return add_lut(name, site, sources, random_mask(m_random, static_cast<int>(sources.size())));
    }

    CDB_ATOM_NODE* add_lut(const std::string& name, int site, const std::vector<CDB_ATOM_NODE*>& sources,
                           std::uint64_t mask)
    {
        CDB_ATOM_NODE* lut = m_builder.add(CDB_ATOM_LCELL_COMB, name, site);
        lut->set_lutmask(mask);
        for (std::size_t k = 0; k < sources.size(); ++k)
            m_builder.connect(sources[k], sources[k]->is_ff() ? DB_OPORT_Q : DB_OPORT_COMB_OUT, lut,
                              DB_IPORT_DATAC + static_cast<int>(k));
        return lut;
    }

    void capture(CDB_ATOM_NODE* source, CDB_ATOM_NODE* reg)
    {
        m_builder.connect(source, source->is_ff() ? DB_OPORT_Q : DB_OPORT_COMB_OUT, reg, DB_IPORT_DATA_IN);
    }

    NETLIST_BUILDER& m_builder;
    ALM_POOL& m_pool;
    RANDOM& m_random;
    CDB_ATOM_NODE* m_clock;
    CDB_ATOM_NODE* m_feed; // the base design's LUT the launch registers capture
};

// The ALMs that hold the base design's LUTs and registers.
std::set<std::tuple<int, int, int>> used_alms(const DYGR_PLACE_INFO& place, const SITES& sites,
                                              const DESIGN_GENERATOR_OPTIONS& options)
{
    std::set<std::tuple<int, int, int>> used;
    for (int i = 0; i < options.luts; ++i)
        used.insert(alm_of(place, sites.luts[static_cast<std::size_t>(i)]));
    for (int i = 0; i < options.registers; ++i)
        used.insert(alm_of(place, sites.registers[static_cast<std::size_t>(i)]));
    return used;
}

void check_structure_options(const DEV_DEVICE& device, const DESIGN_GENERATOR_OPTIONS& options)
{
    for (const int count : {options.spread_fanout_registers, options.deep_paths, options.carry_chains,
                            options.cross_clock_paths, options.kelo_routes, options.emulation_writeback_loads})
        if (count < 0)
            throw std::invalid_argument("a structure count cannot be negative");
    if (options.spread_fanout < 1 || options.deep_path_depth < 1 || options.carry_chain_length < 2)
        throw std::invalid_argument("spread fanout and deep path depth must be at least 1, carry chains at least 2 "
                                    "LUTs long");
    if (options.cross_clock_paths > 0 && options.cross_clock_period_ps < 1)
        throw std::invalid_argument("the cross-clock paths need a positive period for xclk");
    if (options.kelo_routes > 0 && !KELO::is_core_kelo_support_family(device.get_basic_info()->get_base_family_enum()))
        throw std::invalid_argument("kelo routes need a device family whose core has kelo sites");
}

void add_structures(const DYGR_PLACE_INFO& place, const DESIGN_GENERATOR_OPTIONS& options,
                    const std::set<std::tuple<int, int, int>>& used, NETLIST_BUILDER& builder, RANDOM& random,
                    HOST_DESIGN& design, CDB_ATOM_NODE* clock, CDB_ATOM_NODE* feed)
{
    if (options.spread_fanout_registers + options.deep_paths + options.carry_chains + options.cross_clock_paths +
            options.kelo_routes + options.emulation_writeback_loads ==
        0)
        return;
    ALM_POOL pool(collect_free_alms(place, options.alms_per_lab, used));
    STRUCTURE_BUILDER structures(builder, pool, random, clock, feed);
    structures.spread_fanout(options.spread_fanout_registers, options.spread_fanout);
    structures.deep_paths(options.deep_paths, options.deep_path_depth);
    structures.carry_chains(options.carry_chains, options.carry_chain_length);
    std::vector<CDB_ATOM_NODE*> cross_clock_captures;
    if (options.cross_clock_paths > 0)
    {
        CDB_ATOM_NODE* other_clock = builder.add(CDB_ATOM_CLKBUF, "xclk", -1);
        design.m_clocks.push_back({"xclk", options.cross_clock_period_ps, other_clock});
        cross_clock_captures = structures.cross_clock_paths(options.cross_clock_paths, other_clock);
    }
    structures.kelo_routes(options.kelo_routes);
    structures.emulation_writeback(options.emulation_writeback_loads, design);
    // Last, in ALMs the other structures leave, which keep their places and nets as they were without the loads.
    structures.add_q_loads(cross_clock_captures);
}

} // namespace

DESIGN_GENERATOR_RESULT generate_design(const DEV_DEVICE& device, const DESIGN_GENERATOR_OPTIONS& options)
{
    const DYGR_PLACE_INFO& place = *device.get_dygr_die_info()->get_place_info();
    const SITES sites = collect_sites(place, options.alms_per_lab);
    if (options.luts < 1 || options.max_lut_inputs < 2 || options.max_lut_inputs > 4)
        throw std::invalid_argument("the generator needs at least one LUT of 2 to 4 inputs");
    if (options.chain_length < 0 || options.registers < options.chain_length + 1 || options.high_fanout < 0)
        throw std::invalid_argument("the registers must hold the chain and the high-fanout register");
    if (static_cast<std::size_t>(options.luts) > sites.luts.size() ||
        static_cast<std::size_t>(options.registers) > sites.registers.size())
        throw std::invalid_argument("the device has " + std::to_string(sites.luts.size()) + " LUT and " +
                                    std::to_string(sites.registers.size()) + " register sites");
    check_structure_options(device, options);

    DESIGN_GENERATOR_RESULT result{std::make_unique<HOST_DESIGN>()};
    HOST_DESIGN& design = *result.design;
    design.m_name = options.name;
    NETLIST_BUILDER builder(design, place);
    RANDOM random(options.seed);

    CDB_ATOM_NODE* clock = builder.add(CDB_ATOM_CLKBUF, "clk", -1);
    design.m_clocks.push_back({"clk", options.clock_period_ps, clock});

    std::vector<CDB_ATOM_NODE*> registers;
    for (int i = 0; i < options.registers; ++i)
    {
        const std::string name = i == 0                      ? "hf"
                                 : i <= options.chain_length ? "chain" + std::to_string(i - 1)
                                                             : "reg" + std::to_string(i - 1 - options.chain_length);
        registers.push_back(builder.add(CDB_ATOM_FF, name, sites.registers[static_cast<std::size_t>(i)]));
    }
    std::set<std::tuple<int, int, int>> register_alms;
    for (int i = 0; i < options.registers; ++i)
        register_alms.insert(alm_of(place, sites.registers[static_cast<std::size_t>(i)]));
    CDB_ATOM_NODE* const high_fanout = registers[0];
    const auto chain_begin = registers.begin() + 1;
    const auto chain_end = chain_begin + options.chain_length;

    // Sources near a sink: the registers, and the LUTs as they are made (so a LUT reads only earlier ones).
    const bool local = options.input_reach > 0;
    NEARBY_ATOMS nearby(options.input_reach);
    if (local)
        for (CDB_ATOM_NODE* reg : registers)
            nearby.add(reg);
    std::vector<CDB_ATOM_NODE*> candidates;

    // LUT cones over the registers and earlier LUTs; the first LUTs all read the high-fanout register.
    std::vector<CDB_ATOM_NODE*> luts;
    for (int i = 0; i < options.luts; ++i)
    {
        const int lut_site = sites.luts[static_cast<std::size_t>(i)];
        CDB_ATOM_NODE* lut = builder.add(CDB_ATOM_LCELL_COMB, "lut" + std::to_string(i), lut_site);
        const int drawn = 2 + random.below(options.max_lut_inputs - 1);
        // A LUT reading DATAF runs as one six-input LUT and takes both wire-LUTs of its ALM, so the registers
        // beside it could take at most one routed signal per half (their bypass LEIM). Beside registers a LUT
        // stays a fractured half of at most three inputs: DATAA and DATAB are the registers' LEIMs. Its sources
        // are still drawn for the drawn count, so that the rest of a seed's design stays as it was.
        const int inputs = register_alms.contains(alm_of(place, lut_site)) ? std::min(drawn, 3) : drawn;
        lut->set_lutmask(random_mask(random, inputs));
        std::vector<CDB_ATOM_NODE*> chosen;
        if (i < options.high_fanout)
            chosen.push_back(high_fanout);
        if (i == options.luts - 1 && options.chain_length > 0)
            chosen.push_back(*(chain_end - 1));
        if (local)
            nearby.collect(*lut, candidates);
        while (static_cast<int>(chosen.size()) < drawn)
        {
            const int pool = local ? static_cast<int>(candidates.size()) : options.registers + i;
            if (pool == 0)
                break;
            const int pick = random.below(pool);
            CDB_ATOM_NODE* source = local ? candidates[static_cast<std::size_t>(pick)]
                                    : pick < options.registers
                                        ? registers[static_cast<std::size_t>(pick)]
                                        : luts[static_cast<std::size_t>(pick - options.registers)];
            if (std::find(chosen.begin(), chosen.end(), source) == chosen.end())
                chosen.push_back(source);
            else if (pool <= static_cast<int>(chosen.size()))
                break;
        }
        chosen.resize(std::min(chosen.size(), static_cast<std::size_t>(inputs)));
        for (std::size_t k = 0; k < chosen.size(); ++k)
            builder.connect(chosen[k], chosen[k]->is_ff() ? DB_OPORT_Q : DB_OPORT_COMB_OUT, lut,
                            DB_IPORT_DATAC + static_cast<int>(k));
        luts.push_back(lut);
        if (local)
            nearby.add(lut);
    }

    CDB_ATOM_NODE* second_clock = nullptr;
    if (options.second_clock_period_ps > 0)
    {
        second_clock = builder.add(CDB_ATOM_CLKBUF, "clk2", -1);
        design.m_clocks.push_back({"clk2", options.second_clock_period_ps, second_clock});
    }

    // A register outside the chain captures a LUT near it (any LUT where none is near), or one spread over the
    // design.
    const auto register_source = [&](const CDB_ATOM_NODE* reg, std::size_t i) {
        if (local)
        {
            nearby.collect(*reg, candidates);
            std::erase_if(candidates, [](const CDB_ATOM_NODE* atom) { return atom->is_ff(); });
            if (!candidates.empty())
                return candidates[static_cast<std::size_t>(random.below(static_cast<int>(candidates.size())))];
        }
        return luts[(i * 7) % luts.size()];
    };

    // Register inputs: the chain shifts from the first LUT, the others capture LUT outputs.
    for (std::size_t i = 0; i < registers.size(); ++i)
    {
        CDB_ATOM_NODE* reg = registers[i];
        const auto position = registers.begin() + static_cast<std::ptrdiff_t>(i);
        if (position > chain_begin && position < chain_end)
            builder.connect(*(position - 1), DB_OPORT_Q, reg, DB_IPORT_DATA_IN);
        else
            builder.connect(register_source(reg, i), DB_OPORT_COMB_OUT, reg, DB_IPORT_DATA_IN);
        const bool on_second = second_clock != nullptr && position >= chain_end && i % 2 == 1;
        builder.connect(on_second ? second_clock : clock, DB_OPORT_COMB_OUT, reg, DB_IPORT_CLK);
        reg->get_input_term_by_type(DB_IPORT_CLK)->set_global(CDB_ATOM_ITERM_GLOBAL_TYPE_GLOBAL);
    }

    add_structures(place, options, used_alms(place, sites, options), builder, random, design, clock, luts.back());

    if (options.route)
        std::tie(result.routable_nets, result.routed_nets) = MAZE_ROUTER(device, design).route_all();
    return result;
}
