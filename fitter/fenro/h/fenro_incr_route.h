#pragma once
// The generator of the trick word "incr_route": per critical connection of the routed design it decides
// which rerouting moves to try (plain reroute within budgets, rotation of the sink LUT's input, late-arrival
// resynthesis, a change of driver) and in which order. It changes nothing itself.

#include "fitter/fenro/h/fenro_soln_generator.h"

#include <cstdint>
#include <utility>
#include <vector>

class CDB_ATOM_NODE;

// Alternative drivers of a connection: atoms computing the same function of the same inputs (true) or its
// complement (false), in search order.
using FENRO_EQOP_DRIVERS = std::vector<std::pair<CDB_ATOM_NODE*, bool>>;

class FENRO_INCR_ROUTE final : public FENRO_SOLN_GENERATOR
{
public:
    // Reads the generator's keys; on device family 44 the kelo switch is off whatever its key says.
    FENRO_INCR_ROUTE();

    const char* name() const override { return "Incremental Route"; }
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override;

    // A connection from a plain LUT whose late input may be resynthesised into the sink; `dup_only` is set
    // when only a duplicate of the driver can help (the sink cannot take the late signal).
    bool is_resyn_and_reroute_candidate(const FENRO_APPLY_DRIVER& driver, bool& dup_only) const;
    // The atom and the terminal (or the terminal's driver) lie in different netlists.
    static bool crosses_netlists(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm);
    // The other half of the LUT's ALE is empty, with every site of that half: internal error for a non-LUT.
    static bool is_other_half_free(const CDB_ATOM_NODE* lut);
    // Atoms that can drive the connection's load instead of its driver; true when there are any.
    static bool find_eqop_drivers(const FENRO_APPLY_DRIVER& driver, FENRO_EQOP_DRIVERS& out);
    // Both registers or both LUTs, with the same inputs port by port (connection, inversion, global, source).
    static bool have_same_inputs(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b);
    // A LUT that stands for a wire (atom bit 55, or a partial-reconfiguration input wire-LUT).
    static bool is_wirelut_lcell(const CDB_ATOM_NODE* atom);

    bool m_kelo;               // fenro_incr_route_kelo, or the trick's "-kelo"
    bool m_shared_iterms;      // fenro_incr_route_shared_iterms
    bool m_rotate_and_reroute; // fenro_incr_route_rotate_and_reroute
    std::int32_t m_debug_level;
    bool m_resyn_and_reroute;  // fenro_incr_route_resyn_and_reroute
    bool m_change_driver;      // fenro_incr_route_change_driver
    bool m_alm_ff_only_retime; // fenro_enable_alm_ff_only_retime
};
