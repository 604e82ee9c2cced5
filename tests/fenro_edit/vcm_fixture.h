#pragma once
// The model design after routing (Post Route Wirelut Removal) with the atom-modification layer in
// connection-manager mode, and images of the state a checkpoint restore must bring back.

#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_edit/edit_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

class VcmMode : public DesignModel {
protected:
    VcmMode()
    {
        create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
        amu = FENRO_AMU::create(true);
        vcm = amu->get_vcm();
    }
    ~VcmMode() override { FENRO_AMU::destroy(); }

    std::string snapshot() { return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()); }
    std::string routing_image()
    {
        std::ostringstream out;
        session.get_routing()->debug_dump(out);
        return out.str();
    }
    // Kelo placements, row-clock delays and the row clocks of the registers' clock inputs.
    std::string kelo_image()
    {
        const LCHIP_KELO_MANAGER& kelo = *vcm->get_kelo_legality().get_kelo_manager();
        std::ostringstream out;
        for (const LCHIP_KELO_PLACEMENT& placed : kelo.get_placements())
            out << "kelo " << placed.m_gid << ' ' << placed.m_clock << ' ' << placed.m_inverted << '\n';
        for (const int rowclock : {ROWCLOCK_A, ROWCLOCK_B})
            out << "delay " << kelo.get_delay_from_rowclk_gid(static_cast<std::uint32_t>(rowclock)) << '\n';
        for (const char* name : {"reg_a", "reg_b", "reg_c"})
            out << name << ' ' << kelo.get_routed_rowclock(in(name, DB_IPORT_CLK)) << '\n';
        return out.str();
    }
    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    // Legal routing: no routing node serves two drivers.
    void expect_no_node_shared_between_drivers()
    {
        const CDB_RE_ROUTING& routing = *session.get_routing();
        std::map<std::uint32_t, const CDB_ATOM_OTERM*> owner;
        for (const CDB_ATOM_OTERM* driver : session.get_atom_netlist()->driving_oterms()) {
            const int root = routing.get_valid_source_re(driver);
            if (root == -1) continue;
            for (const int re : routing.get_subtree_preorder(root))
                if (!routing.is_erased(re) && routing.is_routing_re(re)) {
                    const auto [it, fresh] = owner.emplace(routing.get_node_id(re), driver);
                    EXPECT_TRUE(fresh || it->second == driver) << "node " << routing.get_node_id(re) << " shared";
                }
        }
    }
    CDB_ATOM_OTERM* out(const std::string& name, int port) { return atom(name)->get_output_term_by_type(port); }
    // A free register site of the tile holding reg_a.
    int free_register_site(const CDB_ATOM_NODE* reg) { return vcm->find_location_at_xy(reg, {2, 2}); }

    static constexpr int ROWCLOCK_A = static_cast<int>(0x80000100u);
    static constexpr int ROWCLOCK_B = static_cast<int>(0x80000101u);
    // Every edit marks the timing facade as waiting for an implement.
    void edited() { FENRO_DESIGN::Get()->get_tdb()->set_has_vcm_pending_changes(true); }

    FENRO_AMU* amu = nullptr;
    VCM* vcm = nullptr;
};
