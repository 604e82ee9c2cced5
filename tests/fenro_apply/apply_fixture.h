#pragma once

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"
#include "tests/fenro_edit/edit_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A solution whose change, estimates and policy answers the test sets.
class TEST_SOLN : public FENRO_APPLY_SOLN {
public:
    explicit TEST_SOLN(std::function<bool()> change, std::string label = "TEST")
        : m_change(std::move(change)), m_label(std::move(label))
    {
    }
    const char* name() const override { return m_label.c_str(); }
    std::int32_t area() const override { return m_area; }
    std::int32_t margin() const override { return m_margin; }
    std::int32_t type_id() const override { return FENRO_SOLN_MOVE; }
    std::int32_t dest_lab_id() const override { return m_dest_lab; }
    std::vector<std::int32_t> affected_lab_ids() const override { return m_affected_labs; }
    bool implement() override { return m_change(); }
    void commit() override { ++m_commits; }
    bool accepts_without_local_gain() const override { return m_equal_is_gain; }

    std::function<bool()> m_change;
    std::string m_label;
    std::int32_t m_area = 0;
    std::int32_t m_margin = 0;
    bool m_equal_is_gain = false;
    int m_commits = 0;
    std::int32_t m_dest_lab = -1;
    std::vector<std::int32_t> m_affected_labs;
};

// A generator with the policy answers the test sets; it proposes nothing.
class TEST_GENERATOR : public FENRO_SOLN_GENERATOR {
public:
    bool accepts_without_local_gain() const override { return m_equal_is_gain; }
    bool needs_margin_gain() const override { return m_needs_margin_gain; }
    const char* name() const override { return "TEST GEN"; }
    void generate(FENRO_APPLY&, const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>&) override {}

    bool m_equal_is_gain = false;
    bool m_needs_margin_gain = false;
};

// A generator whose proposals the test scripts; it counts the drivers it was asked for.
class SCRIPTED_GENERATOR : public FENRO_SOLN_GENERATOR {
public:
    using PROPOSE = std::function<void(const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>&)>;
    explicit SCRIPTED_GENERATOR(PROPOSE propose) : m_propose(std::move(propose)) {}
    bool accepts_without_local_gain() const override { return m_equal_is_gain; }
    bool marks_before_try() const override { return m_marks_before_try; }
    const char* name() const override { return "SCRIPTED"; }
    void generate(FENRO_APPLY&, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override
    {
        ++m_generated;
        m_propose(driver, out);
    }

    PROPOSE m_propose;
    bool m_equal_is_gain = false;
    bool m_marks_before_try = true;
    int m_generated = 0;
};

// Every timing node's per-domain slack and worst hold slack, one line per node.
inline std::string slack_image(const TDB_NETLIST& tdb)
{
    std::ostringstream out;
    for (int id = 0; id < tdb.get_node_bound(); ++id) {
        const TDB_NODE* node = tdb.get_node(id);
        if (node == nullptr) continue;
        out << id << ':';
        for (const auto& [domain, values] : sta_get_node_wns_map(node, true))
            out << ' ' << domain.src_clock << '-' << domain.dst_clock << '=' << values.first << '/' << values.second;
        out << " hold " << sta_get_node_worst_hold_slack(node, true) << '\n';
    }
    return out.str();
}

// The model design in Post Quench at a 300 ps clock. Critical path: sync1.Q -> lut_b.DATAC -> reg_b.D.
// Every edge carries the annotator's estimate, so that an undone edit re-estimates exactly what it found.
class ApplyStep : public EditLayer {
protected:
    ApplyStep()
    {
        msg_set_tag_level("FENRO", 2);
        tdb = FENRO_DESIGN::Get()->get_tdb();
        // An undone connection leaves its terminal and timing node in place: lengthen_a_path's terminal
        // exists from the start.
        connect_sync1_to_lut_a();
        amu->disconnect_iterm(in("lut_a", DB_IPORT_DATAB), nullptr, false);
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes()) {
            tdb->get_anno()->annotate_input_edges(node, nullptr);
            tdb->get_anno()->annotate_output_edges(node, nullptr, nullptr);
        }
        tdb->get_timing_netlist()->set_clock_period(0, 300);
        sta_full_update_timing();
        engine = new_engine();
    }

    std::unique_ptr<FENRO_APPLY> new_engine()
    {
        auto made = std::make_unique<FENRO_APPLY>();
        made->m_wns_map = tdb->get_wns_map();
        made->m_generator = &generator;
        return made;
    }
    CDB_ATOM_ITERM* in(const char* name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const char* name, int port) { return atom(name)->get_output_term_by_type(port); }
    // A solution for the critical pin lut_b.DATAC.
    std::unique_ptr<TEST_SOLN> soln(std::function<bool()> change, std::string label = "TEST")
    {
        auto made = std::make_unique<TEST_SOLN>(std::move(change), std::move(label));
        made->m_iterm = in("lut_b", DB_IPORT_DATAC);
        made->m_oterm = out("sync1", DB_OPORT_Q);
        return made;
    }
    // Moves the critical pin onto reg_a.Q in its own LAB.
    bool shorten_critical_path()
    {
        amu->change_iterms_driver({in("lut_b", DB_IPORT_DATAC)}, out("reg_a", DB_OPORT_Q));
        return true;
    }
    // Puts a second LUT level behind the far register sync1.
    bool lengthen_a_path()
    {
        connect_sync1_to_lut_a();
        return true;
    }
    void connect_sync1_to_lut_a()
    {
        session.get_atom_netlist()->get_or_create_iterm(atom("lut_a"), DB_IPORT_DATAB, 0);
        FENRO_AMU_CONNECTION connection;
        connection.oterm = out("sync1", DB_OPORT_Q);
        connection.iterm = in("lut_a", DB_IPORT_DATAB);
        amu->connect_iterm(connection, true);
    }
    int cost() const { return FENRO_TDB_API::get_wns_cost(engine->m_wns_map); }
    // Netlist, placement and every slack.
    std::string state()
    {
        tdb->update_timing_netlist();
        return snapshot() + slack_image(*tdb->get_timing_netlist());
    }
    // A scripted solution that notes its label and the state it found before making its change.
    std::unique_ptr<TEST_SOLN> scripted(std::string label, std::function<bool()> change, std::int32_t margin = 0)
    {
        auto made = std::make_unique<TEST_SOLN>(
            [this, label, change = std::move(change)] {
                tried.push_back(label);
                found.push_back(state());
                return change();
            },
            label);
        made->m_margin = margin;
        return made;
    }
    static int count(const std::string& prefix)
    {
        const auto records = msg_captured(MSG_KIND::DEBUG, "FENRO");
        return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const MSG_RECORD& record) {
            return record.text.rfind(prefix, 0) == 0;
        }));
    }

    FENRO_TDB_API* tdb = nullptr;
    TEST_GENERATOR generator;
    std::unique_ptr<FENRO_APPLY> engine;
    std::vector<std::string> tried;  // labels of the scripted solutions, in try order
    std::vector<std::string> found;  // the state each found
};
