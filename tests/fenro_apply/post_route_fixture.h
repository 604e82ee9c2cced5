#pragma once

#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_incr_skew.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_apply/apply_fixture.h"
#include "tests/support/netlist_snapshot.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

// A post-route solution whose staged connection-manager change the test sets; it judges itself.
class TEST_PR_SOLN : public FENRO_APPLY_POST_ROUTE_SOLN {
public:
    explicit TEST_PR_SOLN(std::function<void()> stage) : m_stage(std::move(stage)) {}
    const char* name() const override { return "TEST PR"; }
    std::int32_t type_id() const override { return m_type_id; }
    std::int32_t area() const override { return m_area; }
    std::int32_t margin() const override { return m_margin; }
    bool implement() override
    {
        save_timing_state(true);
        m_stage();
        FENRO_DESIGN::Get()->get_tdb()->set_has_vcm_pending_changes(true);
        return check_timing_cost(nullptr, m_with_soft_fail ? &m_soft_fail : nullptr, nullptr);
    }

    std::function<void()> m_stage;
    std::int32_t m_type_id = FENRO_SOLN_INCR_ROUTE;
    std::int32_t m_area = 0;
    std::int32_t m_margin = 0;
    bool m_with_soft_fail = false;
    bool m_soft_fail = false;
};

// The model design after routing, in a post-route strategy, at a 300 ps clock: edits go through the
// connection manager, which reroutes what they touch when implemented.
class PostRouteDesign : public DesignModel {
protected:
    explicit PostRouteDesign(FENRO_STRATEGY_TYPE strategy)
    {
        msg_set_tag_level("FENRO", 2);
        create(strategy);
        amu = FENRO_AMU::create(true);
        vcm = amu->get_vcm();
        tdb = FENRO_DESIGN::Get()->get_tdb();
        // Every connection timed from its route as the facade times it, so that an undone change finds
        // the delays it left; and hold met everywhere, so that only a change can break it.
        for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) tdb->note_oterm_changed(oterm);
        tdb->update_timing_netlist();
        TDB_NETLIST& timing_netlist = *tdb->get_timing_netlist();
        for (int id = 0; id < timing_netlist.get_node_bound(); ++id)
            if (TDB_NODE* node = timing_netlist.get_node(id))
                for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
                    node->set_micro_delay(TDB_HOLD_MICRO_DELAY, corner, -200);
        timing_netlist.set_clock_period(0, 300);
        sta_full_update_timing(true);
    }
    // The incremental skew set is process-wide and ordered through its atoms: what a costing left in it
    // must not outlive this design's netlist.
    ~PostRouteDesign() override
    {
        ReleaseSkewCore();
        FENRO_AMU::destroy();
    }

    CDB_ATOM_ITERM* in(const char* name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const char* name, int port) { return atom(name)->get_output_term_by_type(port); }
    std::unique_ptr<TEST_PR_SOLN> soln(std::function<void()> stage)
    {
        auto made = std::make_unique<TEST_PR_SOLN>(std::move(stage));
        made->m_iterm = in("lut_b", DB_IPORT_DATAC);
        made->m_oterm = out("sync1", DB_OPORT_Q);
        return made;
    }
    std::unique_ptr<FENRO_APPLY> new_engine()
    {
        auto made = std::make_unique<FENRO_APPLY>();
        made->m_wns_map = tdb->get_wns_map();
        return made;
    }
    // The critical pin moves to reg_a.Q in its own LAB.
    void shorten_critical_path()
    {
        VCM_CONNECTION connection = vcm->disconnect(in("lut_b", DB_IPORT_DATAC), false);
        connection.set_source(out("reg_a", DB_OPORT_Q));
        vcm->connect(connection);
    }
    void harmless_change() { vcm->set_lutmask(atom("lut_a"), 0x55); }
    std::string state()
    {
        tdb->update_timing_netlist();
        std::ostringstream routing;
        session.get_routing()->debug_dump(routing);
        return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()) + routing.str() +
               slack_image(*tdb->get_timing_netlist());
    }
    static bool logged(const std::string& prefix)
    {
        const auto records = msg_captured(MSG_KIND::DEBUG, "FENRO");
        return std::any_of(records.begin(), records.end(),
                           [&](const MSG_RECORD& record) { return record.text.rfind(prefix, 0) == 0; });
    }

    FENRO_AMU* amu = nullptr;
    VCM* vcm = nullptr;
    FENRO_TDB_API* tdb = nullptr;
};
