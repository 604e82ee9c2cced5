#pragma once
// The kelo and timing utility of incremental retiming: which gids are kelo locations, the LAB kelo in front
// of a control input, whether a LUT or arithmetic cell may be retimed across, the names the debug prints
// use, the timing corners, the smallest LUT delay of the design and the clock-to-output delay of kelo registers
// per kind of location. One exists for the life of an
// incremental-retiming manager, which owns it; the subsystem reaches it through irtm_util().

#include "host/dygr/h/kelo_util.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_DESIGN;

// A kelo site's element and LAB kelo type.
using IRTM_KELO_LOCATION_KIND = std::pair<std::uint16_t, std::int32_t>;

class IRTM_KELO_UTIL final : public KELO::UTIL
{
public:
    // LUT delay before a sample LUT is measured, and when the design has none.
    static constexpr int DEFAULT_LUT_DELAY = 50;

    // Bound to the current device; reads fenro_kelo_skip_load_all_corners and fenro_kelo_skip_hold_analysis.
    explicit IRTM_KELO_UTIL(const FENRO_DESIGN& design);
    // At debug level 2 prints the LUT delay and the clock-to-output table.
    ~IRTM_KELO_UTIL() override;
    IRTM_KELO_UTIL(const IRTM_KELO_UTIL&) = delete;
    IRTM_KELO_UTIL& operator=(const IRTM_KELO_UTIL&) = delete;

    // ---- timing ----
    // Loads the timing corners once; the current corner's position becomes the current corner index.
    void load_corners();
    // The loaded corners (timing-database corner indexes).
    const std::vector<int>& corners() const { return m_corner_vec; }
    int current_corner_index() const { return m_current_corner; }
    bool hold_analysis() const { return m_hold_analysis; }
    // Measures the LUT delay on the first qualifying 6-input LUT of the netlist (DEFAULT_LUT_DELAY without one).
    void init_netlist(const CDB_ATOM_NETLIST& netlist);
    int lut_delay() const { return m_lut_delay; }
    // Measures the clock-to-output delay of a register at a kelo location once per location kind (the largest
    // over the loaded corners); nothing for other atoms, and no entry when the register is not timed.
    void record_kelo_tco(const CDB_ATOM_NODE* atom);
    const boost::unordered_flat_map<IRTM_KELO_LOCATION_KIND, int>& kelo_tco_table() const { return m_kelo_tco; }
    // A register's clock-to-output delay (the largest over the loaded corners; 0 without corners); internal
    // errors for a non-register or an untimed output.
    int get_ff_tco(const CDB_ATOM_NODE* atom) const;
    // The recorded clock-to-output delay of a kelo register at the gid's kind of site; a kind not recorded
    // yet costs MISSING_KELO_TCO (with a debug line).
    int get_kelo_tco(int gid) const;
    static constexpr int MISSING_KELO_TCO = 400;

    // ---- kelo locations ----
    // Internal errors "route_info" and "place_info" when the die lacks them.
    bool is_kelo_gid(int gid) const;
    // Internal error "place_info" when the die has no place info.
    bool is_lab_kelo_gid(int gid) const;
    // What a kelo register's clock-to-output delay depends on: the site's element and, for register sites, its
    // LAB kelo type (3 for any other element).
    IRTM_KELO_LOCATION_KIND get_kelo_location_kind(int gid) const;
    // The gid of the LAB kelo serving a register's port-30 or port-8 input, or a LUT RAM's port-6 or port-42
    // input, at the atom's LAB; -1 for any other terminal.
    int get_lab_kelo_gid(const CDB_ATOM_ITERM* iterm) const;

    // ---- cells retiming may cross ----
    bool is_retimeable_lut(const CDB_ATOM_NODE* atom);
    bool is_retimeable_arith(const CDB_ATOM_NODE* atom);
    // Some load of the output sits in another parent netlist; decided by the first output asked per atom.
    bool fans_out_across_hierarchy(const CDB_ATOM_OTERM* oterm);

    // ---- names ----
    // "?" for -1, else the die's name of the gid.
    std::string get_gid_name(int gid) const;
    // Empty for null; with the path the atom's hierarchical path and "|" first; the port name is left out
    // for hierarchy nodes.
    static std::string get_iterm_name(const CDB_ATOM_ITERM* iterm, bool with_path);
    static std::string get_oterm_name(const CDB_ATOM_OTERM* oterm, bool with_path);

private:
    // The largest delay over the loaded corners of the first fanin edge of a register's output; false when
    // the output has no timing node or edge.
    bool measure_tco(const CDB_ATOM_NODE& atom, int& delay) const;
    // The dont-touch and cell-kind tests both combinational tests start with.
    bool is_touchable_comb(const CDB_ATOM_NODE* atom) const;

    const FENRO_DESIGN& m_design;
    bool m_hold_analysis;
    int m_current_corner = -1;
    std::vector<int> m_corner_vec;
    int m_lut_delay = DEFAULT_LUT_DELAY;
    boost::unordered_flat_map<std::uint32_t, bool> m_fans_out_across_hierarchy;
    boost::unordered_flat_map<IRTM_KELO_LOCATION_KIND, int> m_kelo_tco;
};

// The utility of the running incremental-retiming manager; null outside a run.
IRTM_KELO_UTIL* irtm_util();
// The manager installs its utility for its life (null to remove it).
void set_irtm_util(IRTM_KELO_UTIL* util);
