#include "host/session/h/design_generator.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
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
                m_owner[index_of(m_ports.get_iterm_tlp(iterm))] = static_cast<int>(net);
        }
        int routed = 0;
        for (std::size_t net = 0; net < nets.size(); ++net)
            routed += route_net(nets[net], static_cast<int>(net)) ? 1 : 0;
        return {static_cast<int>(nets.size()), routed};
    }

private:
    static std::uint32_t index_of(int gid) { return dev_routing_index_of_gid(gid); }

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
            const std::uint32_t target = index_of(m_ports.get_iterm_tlp(iterm));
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
            routing.insert_sink(element(index_of(m_ports.get_iterm_tlp(iterm))), iterm, false);
    }

    const DEVICE_FABRIC& m_fabric;
    LAB_PORT_MAP m_ports;
    HOST_DESIGN& m_design;
    std::vector<int> m_owner;
    std::vector<std::uint32_t> m_stamp;
    std::vector<std::uint32_t> m_parent;
    std::uint32_t m_current_stamp = 0;
};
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

    if (options.route)
        std::tie(result.routable_nets, result.routed_nets) = MAZE_ROUTER(device, design).route_all();
    return result;
}
