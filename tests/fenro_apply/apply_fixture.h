#pragma once

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"
#include "tests/fenro_edit/edit_fixture.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

// A solution whose change, estimates and policy answers the test sets.
class TEST_SOLN : public FENRO_APPLY_SOLN
{
public:
    explicit TEST_SOLN(std::function<bool()> change, std::string label = "TEST")
        : m_change(std::move(change)), m_label(std::move(label))
    {
    }
    const char* name() const override { return m_label.c_str(); }
    std::int32_t area() const override { return m_area; }
    std::int32_t margin() const override { return m_margin; }
    std::int32_t type_id() const override { return FENRO_SOLN_MOVE; }
    bool implement() override { return m_change(); }
    void commit() override { ++m_commits; }
    bool accepts_without_local_gain() const override { return m_equal_is_gain; }

    std::function<bool()> m_change;
    std::string m_label;
    std::int32_t m_area = 0;
    std::int32_t m_margin = 0;
    bool m_equal_is_gain = false;
    int m_commits = 0;
};

// A generator with the policy answers the test sets; it proposes nothing.
class TEST_GENERATOR : public FENRO_SOLN_GENERATOR
{
public:
    bool accepts_without_local_gain() const override { return m_equal_is_gain; }
    bool needs_margin_gain() const override { return m_needs_margin_gain; }
    const char* name() const override { return "TEST GEN"; }
    void generate(FENRO_APPLY&, const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>&) override {}

    bool m_equal_is_gain = false;
    bool m_needs_margin_gain = false;
};

// Every timing node's per-domain slack and worst hold slack, one line per node.
inline std::string slack_image(const TDB_NETLIST& tdb)
{
    std::ostringstream out;
    for (int id = 0; id < tdb.get_node_bound(); ++id)
    {
        const TDB_NODE* node = tdb.get_node(id);
        if (node == nullptr)
            continue;
        out << id << ':';
        for (const auto& [domain, values] : sta_get_node_wns_map(node, true))
            out << ' ' << domain.src_clock << '-' << domain.dst_clock << '=' << values.first << '/' << values.second;
        out << " hold " << sta_get_node_worst_hold_slack(node, true) << '\n';
    }
    return out.str();
}
