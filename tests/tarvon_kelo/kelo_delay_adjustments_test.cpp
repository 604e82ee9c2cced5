#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelo_test_support.h"

#include "fitter/tarvon/h/tarvon_router_state.h"
#include "host/netlist/h/cdb_re_routing.h"

using TARVON::KELO_DELAY_ADJUSTMENTS;
using TARVON::MINMAX_DELAY;
using TARVON::NODE_ID;

namespace {

constexpr TARVON::NET_ID NET = TARVON::NET_ID{3};

class KeloDelayAdjustments : public KELO_TEST::KELO_MANAGER_FIXTURE {
protected:
    // The first kelo site of an element.
    int site_of(DEV_ELEMENT_ENUM element, int skip = 0) const
    {
        for (const int gid : m_sites)
            if (m_graph->get_dev_element_enum(m_graph->gid_to_node_id(TARVON::ROUTING_GID{gid})) == element &&
                skip-- == 0)
                return gid;
        ADD_FAILURE() << "no kelo site of element " << element;
        return -1;
    }
    KELO_DELAY_ADJUSTMENTS adjust(int gid) { return m_kelos->get_delay_adjustments(NET, 0, 0, node_of(gid)); }
    int rowclock_of(int gid) const { return m_graph->get_clock_re_gid_for_kelo(gid); }
};

void expect_near(const MINMAX_DELAY& actual, const MINMAX_DELAY& expected)
{
    EXPECT_NEAR(actual.min_rise, expected.min_rise, 1);
    EXPECT_NEAR(actual.min_fall, expected.min_fall, 1);
    EXPECT_NEAR(actual.max_rise, expected.max_rise, 1);
    EXPECT_NEAR(actual.max_fall, expected.max_fall, 1);
}

}  // namespace

TEST_F(KeloDelayAdjustments, OffByDefault)
{
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}, {site_of(273)}));
    const KELO_DELAY_ADJUSTMENTS a = adjust(site_of(294));
    EXPECT_EQ(a.upstream, MINMAX_DELAY::zero());
    EXPECT_EQ(a.downstream, MINMAX_DELAY::zero());
}

TEST_F(KeloDelayAdjustments, RowClockSkewAndLeimLevel)
{
    configure({{"tarvon_enable_skew_aware_routing", "on"}});
    const int wire = site_of(294);
    const int leim = site_of(DEV_ELEMENT_LEIM);
    const int other_leim = site_of(DEV_ELEMENT_LEIM, 1);
    m_lchip->set_rowclock_delay(static_cast<std::uint32_t>(rowclock_of(wire)), 3);

    // Off a LEIM: the row clock's skew, 350 ps at index 3, moves from the arc before to the arc after.
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}, {other_leim}));
    EXPECT_EQ(adjust(wire).upstream, MINMAX_DELAY(-350));
    EXPECT_EQ(adjust(wire).downstream, MINMAX_DELAY(350));
    m_lchip->set_rowclock_delay(static_cast<std::uint32_t>(rowclock_of(leim)), 1);

    // From one LEIM to another, the register's LEIM level adds its step: value 5 is level 4 (475 ps) on
    // top of index 1 (100 ps); value 3 names no level.
    struct CASE {
        long long attribute;
        std::int64_t skew;
    };
    for (const CASE c : {CASE{5, 575}, CASE{4, 450}, CASE{0, 100}, CASE{3, 100}}) {
        atom("kfree")->set_parameter(73, c.attribute);
        EXPECT_EQ(adjust(leim).upstream, MINMAX_DELAY(-c.skew)) << c.attribute;
        EXPECT_EQ(adjust(leim).downstream, MINMAX_DELAY(c.skew)) << c.attribute;
    }
    // A former site that is no LEIM, or none at all, gives no level.
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}, {wire}));
    EXPECT_EQ(adjust(leim).downstream, MINMAX_DELAY(100));
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}));
    EXPECT_EQ(adjust(leim).downstream, MINMAX_DELAY(100));
}

TEST_F(KeloDelayAdjustments, RegisterParametersOfTheFormerAndTheNewSite)
{
    // The device's register times at a 273 wire (setup 70, clock-to-out 90) and a 294 wire (40, 120).
    std::ifstream in(TEST_SUPPORT::example_device_path("tiny29"));
    std::stringstream device;
    device << in.rdbuf() << "delay cell 152 70\ndelay cell 153 90\ndelay cell 176 40\ndelay cell 177 120\n";
    std::ofstream("kelo_timing.dev") << device.str();
    m_session.load_device("kelo_timing.dev");
    m_sites = KELO_TEST::kelo_site_gids(*m_session.get_device());
    m_session.install_design(parse_design_text(design_text(), "kelo test", *m_session.get_device()));
    configure({{"tarvon_enable_uparam_adjust", "on"}});

    // Upstream: former setup - new setup = 30 ps; downstream: new clock-to-out - former = 30 ps. The fast
    // point (fields 0, 1) is the slow one scaled by the corner's min scale, 0.85.
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}, {site_of(273)}));
    expect_near(adjust(site_of(294)).upstream, MINMAX_DELAY(25, 25, 30, 30));
    expect_near(adjust(site_of(294)).downstream, MINMAX_DELAY(25, 25, 30, 30));
    expect_near(adjust(site_of(273, 1)).upstream, MINMAX_DELAY::zero());

    // Locked, directed or site-less kelos keep their parameters.
    for (const char* name : {"klock", "kp2c", "kc2p"}) {
        m_kelos->set_constraints(NET, 0, arcs_through({name}, {site_of(273)}));
        EXPECT_EQ(adjust(site_of(294)).upstream, MINMAX_DELAY::zero()) << name;
    }
    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}));
    EXPECT_EQ(adjust(site_of(294)).downstream, MINMAX_DELAY::zero());
}

TEST_F(KeloDelayAdjustments, SpineGuardbandPerClockTreeLevel)
{
    configure({{"tarvon_enable_uparam_adjust", "on"}, {"tarvon_spine_guardband", "10"}});
    const int former_site = site_of(273);
    const int new_site = site_of(273, 1);
    const int third_site = site_of(273, 2);
    const CDB_ATOM_OTERM* clk = clock_of("kfree");
    const CDB_ATOM_OTERM* clk2 = clock_of("kclk2");

    // The clock tree: root - a - b - c - former tap, and a - new tap; the other clock's tree holds a third tap.
    std::vector<int> taps;
    const DEVICE_FABRIC& fabric = m_session.get_device()->get_fabric();
    for (std::uint32_t i = 0; i < fabric.num_route_elements() && taps.size() < 3; ++i)
        if (fabric.route_element[i] == DEV_ELEMENT_SPINE_TAP) taps.push_back(dev_routing_gid_of_index(i));
    ASSERT_EQ(taps.size(), 3u);
    CDB_RE_ROUTING& routing = *m_session.get_routing();
    const int root = routing.insert_source(clk);
    const int a = routing.append_child(root, static_cast<std::uint32_t>(node_of(m_sites[0]).value));
    const int b = routing.append_child(a, static_cast<std::uint32_t>(node_of(m_sites[1]).value));
    const int c = routing.append_child(b, static_cast<std::uint32_t>(node_of(m_sites[2]).value));
    routing.append_child(c, static_cast<std::uint32_t>(node_of(taps[0]).value));
    routing.append_child(a, static_cast<std::uint32_t>(node_of(taps[1]).value));
    routing.append_child(routing.insert_source(clk2), static_cast<std::uint32_t>(node_of(taps[2]).value));
    m_lchip->set_clock_spine_tap(clk, former_site, taps[0]);
    m_lchip->set_clock_spine_tap(clk, new_site, taps[1]);
    m_lchip->set_clock_spine_tap(clk, third_site, taps[2]);

    m_kelos->set_constraints(NET, 0, arcs_through({"kfree"}, {former_site}));
    TARVON::ROUTER_STATE rs;
    m_kelos->prepare_connection_kelos(NET, 0, node_of(new_site), rs);
    EXPECT_EQ(m_kelos->get_constraint(NET, 0, 0).former_spine_tap_gid, taps[0]);
    // Three levels from the former tap up to the common ancestor: 30 ps, widening both arcs' windows.
    for (int repeat = 0; repeat < 2; ++repeat) {  // the second answer comes from the cache
        EXPECT_EQ(adjust(new_site).upstream, MINMAX_DELAY(-30, -30, 30, 30));
        EXPECT_EQ(adjust(new_site).downstream, MINMAX_DELAY(-30, -30, 30, 30));
    }
    // The same tap, or taps of trees that never meet, add nothing.
    m_lchip->set_clock_spine_tap(clk, new_site, taps[0]);
    EXPECT_EQ(adjust(new_site).upstream, MINMAX_DELAY::zero());
    m_kelos->index_spine_tap_res(clk2);
    EXPECT_EQ(adjust(third_site).upstream, MINMAX_DELAY::zero());
    // A clock with no tap at the new site is reported and adds nothing.
    m_lchip->set_clock_spine_tap(clk, new_site, -1);
    EXPECT_EQ(adjust(new_site).downstream, MINMAX_DELAY::zero());
}
