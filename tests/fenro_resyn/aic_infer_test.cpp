#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_aic.h"
#include "fitter/fenro/h/fenro_aic_infer.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_aic_module.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_assignment.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "kcore/h/ktl_internal_error.h"
#include "tests/support/example_files.h"

namespace {

// Masks over the variables of the logic engine (bit k: variable v is bit v of k).
constexpr std::uint64_t AND2 = 0x8888888888888888ULL;
constexpr std::uint64_t AND3 = 0x8080808080808080ULL;
constexpr std::uint64_t AND4 = 0x8000800080008000ULL;
constexpr std::uint64_t AND5 = 0x8000000080000000ULL;

std::string site_of(const CDB_ATOM_NODE* atom)
{
    const auto option = HDB_DERIVED_OPTION::get_single_option(atom->get_instance_name(), AIC_SITE_VARIABLE, false);
    return option ? option->get_value() : std::string();
}

TEST(AicTables, ModuleInputPortTypesAndMasks)
{
    const std::vector<int> ports{3690, 3693, 3696, 3694, 3689, 3697, 3691, 3687};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(aic_input_port_type(k), ports[static_cast<std::size_t>(k)]);
    EXPECT_THROW(aic_input_port_type(8), HOST_INTERNAL_ERROR);
    EXPECT_THROW(aic_input_port_type(-1), HOST_INTERNAL_ERROR);

    cfg_clear_overrides();
    const FENRO_AIC aic(nullptr);
    struct CASE {
        std::vector<std::int32_t> inputs;
        std::uint64_t expected;
    };
    constexpr std::uint64_t WORD = 0x0123456789ABCDEFULL;
    const std::vector<CASE> cases{
        {{0}, WORD},
        {{0, 1}, WORD},
        {{0, 1, -1, 2}, WORD},
        {{0, 1, 2, 3, 4, -1, 5, -1}, 0xEEE00000E0E00000ULL},
        {{0, 1, 2, 3, 4, -1, -1, 5}, 0xEEE00000EEE00000ULL},
        {{0, 1, 2, 3, 4, -1, -1, -1}, WORD},
        // Input 5 used, 6 and 7 not: input 5 and the output inverted.
        {{0, 1, 2, 3, 4, 5, -1, -1}, 0x7654321076543210ULL ^ 0x0000000000000000ULL},
    };
    for (const CASE& c : cases) {
        AIC_INFO info;
        info.m_inputs = c.inputs;
        info.m_tt[0] = WORD;
        const std::uint64_t expected =
            c.inputs.size() == 8 && c.inputs[5] != -1 ? ((~WORD) << 32) | ((~WORD) >> 32) : c.expected;
        EXPECT_EQ(aic.module_lutmask(info), expected) << c.inputs.size();
    }
    AIC_INFO three;
    three.m_inputs = {0, 1, 2};
    EXPECT_THROW(aic.module_lutmask(three), HOST_INTERNAL_ERROR);

    // The cofactors of the in-place split, repeated over the word.
    EXPECT_EQ(aic_cofactor_word(0xFFFF0000AAAA5555ULL, 5, false), 0xAAAA5555AAAA5555ULL);
    EXPECT_EQ(aic_cofactor_word(0xFFFF0000AAAA5555ULL, 5, true), 0xFFFF0000FFFF0000ULL);
    EXPECT_EQ(aic_cofactor_word(0x00000000AAAA5555ULL, 4, true), 0xAAAAAAAAAAAAAAAAULL);
}

// The model design on tiny29 with LUT cones added before timing is built, the optimiser's design and edit
// layer in Post APL-BLE, and the AIC algorithm on a plan of that phase.
class AicDesign : public ::testing::Test {
protected:
    AicDesign()
    {
        cfg_clear_overrides();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.load_design(TEST_SUPPORT::example_design_path("model"));
    }
    ~AicDesign() override
    {
        aic.reset();
        plan.reset();
        if (amu != nullptr) FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        HDB_NAMESPACE::design_namespace()->get_source_component()->clear_assignments();
        cfg_clear_overrides();
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }

    void start(FENRO_STRATEGY_TYPE strategy = FENRO_STRATEGY_POST_APL_BLE)
    {
        create_session_timing_netlist(session);
        fenro_create_design(strategy, FENRO_OPTIONS{});
        amu = FENRO_AMU::create(true);
        plan = std::make_unique<FENRO_STGY>(strategy, true);
        aic = std::make_unique<FENRO_AIC>(plan.get());
    }

    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }
    CDB_ATOM_OTERM* out(const CDB_ATOM_NODE* node) { return node->get_output_term_by_type(DB_OPORT_COMB_OUT); }

    // A LUT with no inputs of its own: a signal source.
    CDB_ATOM_NODE* signal(const std::string& name)
    {
        if (CDB_ATOM_NODE* found = netlist().find_atom(name)) return found;
        CDB_ATOM_NODE* node = netlist().create_atom(CDB_ATOM_LCELL_COMB, name);
        netlist().get_or_create_oterm(node, DB_OPORT_COMB_OUT, 0);
        node->set_eplace_location(3.2f, 1.6f);
        return node;
    }
    CDB_ATOM_NODE* lut(const std::string& name, std::uint64_t mask, const std::vector<std::string>& inputs)
    {
        CDB_ATOM_NODE* node = signal(name);
        node->set_lutmask(mask);
        for (std::size_t k = 0; k < inputs.size(); ++k)
            netlist().connect(out(signal(inputs[k])),
                              netlist().get_or_create_iterm(node, DB_IPORT_DATAA + static_cast<int>(k), 0));
        return node;
    }
    // A register loading `name`.
    CDB_ATOM_NODE* load_of(const std::string& name)
    {
        CDB_ATOM_NODE* reg = netlist().create_atom(CDB_ATOM_FF, name + "_q");
        netlist().connect(out(signal(name)), netlist().get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0));
        netlist().get_or_create_oterm(reg, DB_OPORT_Q, 0);
        return reg;
    }
    std::vector<std::string> module_inputs(const CDB_ATOM_NODE* module)
    {
        std::vector<std::string> names;
        for (int k = 0; k < 8; ++k) {
            const CDB_ATOM_ITERM* iterm = module->get_input_term_by_type(aic_input_port_type(k));
            const CDB_ATOM_OTERM* source = iterm != nullptr ? iterm->get_source() : nullptr;
            names.push_back(source != nullptr ? source->get_my_node()->get_string_hpath() : "");
        }
        return names;
    }

    HOST_SESSION session;
    FENRO_AMU* amu = nullptr;
    std::unique_ptr<FENRO_STGY> plan;
    std::unique_ptr<FENRO_AIC> aic;
};

// Only a driver with one fanout and 7 or 8 signals in all (its own output counted) collapses into its load.
TEST_F(AicDesign, CollapseNeedsSevenOrEightSignalsAndASingleFanout)
{
    lut("d8", AND4, {"a", "b", "c", "e"});
    lut("l8", AND4, {"d8", "f", "g", "h"});  // 8 signals
    lut("d7", AND4, {"a", "b", "c", "e"});
    lut("l7", AND2, {"d7", "f"});  // d7, f, a, b, c, e: 6 signals
    lut("d9", AND4, {"a", "b", "c", "e"});
    lut("l9", AND5, {"d9", "f", "g", "h", "i"});  // 9 signals
    lut("d2", AND4, {"a", "b", "c", "e"});
    lut("l2", AND4, {"d2", "f", "g", "h"});
    lut("other", AND2, {"d2", "i"});  // d2 has two fanouts
    lut("dx", AND4, {"a", "b", "c", "e"});
    lut("lx", AND3, {"dx", "f", "g"});  // 7 signals
    start();
    const auto collapses = [&](const char* load) {
        CDB_ATOM_ITERM* found = nullptr;
        return aic->find_collapse_input(netlist().find_atom(load), found) && found->get_port_type() == DB_IPORT_DATAA;
    };
    EXPECT_TRUE(collapses("l8"));
    EXPECT_TRUE(collapses("lx"));
    EXPECT_FALSE(collapses("l7"));
    EXPECT_FALSE(collapses("l9"));
    EXPECT_FALSE(collapses("l2"));
}

// After a collapse whose driver fed only the collapsing input, both LUTs are gone and one module drives the
// load's former loads from the seven signals, at the module site.
TEST_F(AicDesign, CollapseReplacesLoadAndDriverByOneModule)
{
    lut("d", AND4, {"a", "b", "c", "e"});
    lut("l", AND4, {"d", "f", "g", "h"});
    load_of("l");
    start();
    msg_set_tag_level("FENRO", 2);
    CDB_ATOM_NODE* module = aic->collapse_to_aic8(netlist().find_atom("l"), 0);
    EXPECT_EQ(netlist().find_atom("l"), nullptr);
    EXPECT_EQ(netlist().find_atom("d"), nullptr);
    ASSERT_TRUE(module->is_logic_module());
    EXPECT_EQ(module->get_lutmask(), 0xEEE00000EEE00000ULL);
    const CDB_ATOM_OTERM* module_out = module->get_output_term_by_type(AIC_OPORT_AIC8);
    ASSERT_NE(module_out, nullptr);
    ASSERT_EQ(module_out->get_number_of_fanout(), 1);
    EXPECT_EQ(module_out->get_first_fanout()->get_my_node()->get_string_hpath(), "l_q");
    std::vector<std::string> inputs = module_inputs(module);
    std::erase(inputs, "");
    std::sort(inputs.begin(), inputs.end());
    EXPECT_EQ(inputs, (std::vector<std::string>{"a", "b", "c", "e", "f", "g", "h"}));
    EXPECT_EQ(site_of(module), "LCB_AIC_LOGIC_MODULE");
    int lines = 0;
    for (const auto& m : msg_captured()) lines += m.text.find("Can collapsed to AIC8 : ") == 0 ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

// Real modules (map-to-LUT off): a two-input function converts to an "aic4" module with its table word; a
// merged pair of two-input functions takes module inputs 6 and 1 and 0 and 7, both outputs used.
TEST_F(AicDesign, ConvertAndMergeBuildModules)
{
    lut("x", AND2, {"a", "b"});
    lut("p", AND2, {"a", "c"});
    lut("q", AND2, {"e", "f"});
    load_of("x");
    load_of("p");
    load_of("q");
    cfg_set_value("fenro_aic_map_to_lut", "off");
    start();
    AIC_INFO info;
    ASSERT_TRUE(aic->manager().get_aic_info(AND2, info));
    CDB_ATOM_NODE* converted = aic->convert_lut(netlist().find_atom("x"));
    EXPECT_EQ(netlist().find_atom("x"), nullptr);
    ASSERT_NE(converted->get_output_term_by_type(AIC_OPORT_AIC4_A), nullptr);
    EXPECT_EQ(converted->get_lutmask(), info.m_tt[0]);
    EXPECT_EQ(
        converted->get_output_term_by_type(AIC_OPORT_AIC4_A)->get_first_fanout()->get_my_node()->get_string_hpath(),
        "x_q");

    FENRO_AIC::AIC_PAIR pair;
    pair.m_a = netlist().find_atom("p");
    pair.m_b = netlist().find_atom("q");
    CDB_ATOM_NODE* merged = aic->merge_luts(pair);
    EXPECT_EQ(netlist().find_atom("p"), nullptr);
    EXPECT_EQ(netlist().find_atom("q"), nullptr);
    const std::vector<std::string> inputs = module_inputs(merged);
    for (const int unused : {2, 3, 4, 5}) EXPECT_EQ(inputs[static_cast<std::size_t>(unused)], "") << unused;
    EXPECT_NE(inputs[6], "");
    EXPECT_NE(inputs[1], "");
    EXPECT_NE(inputs[0], "");
    EXPECT_NE(inputs[7], "");
    EXPECT_EQ(merged->get_output_term_by_type(AIC_OPORT_AIC4_A)->get_first_fanout()->get_my_node()->get_string_hpath(),
              "p_q");
    EXPECT_EQ(merged->get_output_term_by_type(AIC_OPORT_AIC4_B)->get_first_fanout()->get_my_node()->get_string_hpath(),
              "q_q");
    EXPECT_EQ(site_of(merged), "LCB_AIC_LOGIC_MODULE");
}

// The six-input mask whose bit k is `f`(k).
template <class F>
std::uint64_t table_of(F f)
{
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < 64; ++k) mask |= f(k) ? std::uint64_t{1} << k : 0;
    return mask;
}

// A LUT as written before its rewrite: its mask and the signal on each input.
struct LUT_FUNCTION {
    std::string name;
    std::uint64_t mask;
    std::vector<std::string> inputs;
};

// Every rewrite with new modules computes what its LUTs computed, for every value of their signals, under the
// host's module model (cdb_aic_module.h): single conversions of two to six inputs (trees reaching module inputs 6
// and 7 are left out, their mask being a fixed one), and merged pairs, also where one LUT's signal reaches the
// other's function through the shared module inputs 0 and 1.
TEST_F(AicDesign, ModulesKeepTheFunctionOfTheirLuts)
{
    const std::vector<std::vector<LUT_FUNCTION>> rewrites{
        {{"and2", AND2, {"a", "b"}}},
        {{"or3", ~AND3, {"a", "b", "c"}}},
        {{"and4", AND4, {"a", "b", "c", "d"}}},
        {{"and5", AND5, {"a", "b", "c", "d", "e"}}},
        {{"mix5", table_of([](unsigned v) { return (v & 3U) == 3U || (v & 28U) == 28U; }), {"a", "b", "c", "d", "e"}}},
        {{"mix6",
          table_of([](unsigned v) { return (v & 7U) == 7U || (v & 56U) == 0U; }),
          {"a", "b", "c", "d", "e", "f"}}},
        {{"p0", AND2, {"a", "c"}}, {"q0", AND2, {"e", "f"}}},
        {{"p1", AND3, {"a", "b", "c"}}, {"q1", ~AND2, {"a", "d"}}},
        {{"p2", AND4, {"c", "d", "e", "f"}}, {"q2", AND2 ^ ~0ULL, {"g", "d"}}},
    };
    for (const std::vector<LUT_FUNCTION>& rewrite : rewrites)
        for (const LUT_FUNCTION& f : rewrite) {
            lut(f.name, f.mask, f.inputs);
            load_of(f.name);
        }
    cfg_set_value("fenro_aic_map_to_lut", "off");
    start();
    int modules = 0;
    for (const std::vector<LUT_FUNCTION>& rewrite : rewrites) {
        AIC_INFO info;
        ASSERT_TRUE(aic->manager().get_aic_info(rewrite[0].mask, info)) << rewrite[0].name;
        if (rewrite.size() == 1 && !aic->module_mask_holds_function(info)) continue;
        FENRO_AIC::AIC_PAIR pair;
        pair.m_a = netlist().find_atom(rewrite[0].name);
        pair.m_b = rewrite.size() > 1 ? netlist().find_atom(rewrite[1].name) : nullptr;
        const CDB_ATOM_NODE* module = pair.m_b != nullptr ? aic->merge_luts(pair) : aic->convert_lut(pair.m_a);
        ++modules;
        // The module's timing cell: each function's own inputs reach it, with the four- or eight-input delay.
        const TDB_NETLIST* timing = FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist();
        int edges = 0;
        for (const int output : timing->get_cell_from_atom_id(module->get_id())->output_range()) {
            const int function = timing->get_node(output)->get_oterm()->get_port_type();
            for (const TDB_EDGE* edge : timing->get_node(output)->get_fanin_edges()) {
                EXPECT_EQ(edge->get_max_delay(), function == DB_OPORT_AIC8 ? 130 : 90) << rewrite[0].name;
                const int input = db_aic_data_input_index(edge->get_src_node()->get_iterm()->get_port_type());
                EXPECT_TRUE(cdb_aic_function_reads(function, input)) << rewrite[0].name << " input " << input;
                ++edges;
            }
        }
        EXPECT_GT(edges, 0) << rewrite[0].name;
        const std::vector<std::string> inputs = module_inputs(module);
        unsigned connected = 0;
        for (std::size_t k = 0; k < inputs.size(); ++k) connected |= inputs[k].empty() ? 0U : 1U << k;
        const std::vector<std::string> signals{"a", "b", "c", "d", "e", "f", "g"};
        for (unsigned values = 0; values < (1U << signals.size()); ++values) {
            std::map<std::string, unsigned> value;
            for (std::size_t i = 0; i < signals.size(); ++i) value[signals[i]] = (values >> i) & 1U;
            unsigned levels = 0;
            for (std::size_t k = 0; k < inputs.size(); ++k)
                if (!inputs[k].empty()) levels |= value[inputs[k]] << k;
            for (std::size_t f = 0; f < rewrite.size(); ++f) {
                unsigned lut_levels = 0;
                for (std::size_t k = 0; k < rewrite[f].inputs.size(); ++k)
                    lut_levels |= value[rewrite[f].inputs[k]] << k;
                // The LUT's load now reads the module's function that took its place.
                const CDB_ATOM_OTERM* driver =
                    netlist().find_atom(rewrite[f].name + "_q")->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source();
                ASSERT_EQ(driver->get_my_node(), module) << rewrite[f].name;
                const int function = driver->get_port_type();
                ASSERT_EQ(cdb_aic_function_value(module->get_lutmask(), function, levels, connected),
                          CDB_LUTMASK::lut_output(rewrite[f].mask, 6, lut_levels))
                    << rewrite[f].name << " at signal values " << values;
            }
        }
    }
    EXPECT_GE(modules, 6);
}

// In map-to-LUT mode without strict mapping a conversion and a merge only assign the site; with strict
// mapping a function of input 5 reads it on port 19 and the LUT takes atom bit 44.
TEST_F(AicDesign, MapToLutKeepsTheLuts)
{
    CDB_ATOM_NODE* x = lut("x", AND2, {"a", "b"});
    CDB_ATOM_NODE* p = lut("p", AND2, {"a", "c"});
    CDB_ATOM_NODE* q = lut("q", AND2, {"e", "f"});
    CDB_ATOM_NODE* wide = lut("wide", 0x8000000000000000ULL, {"a", "b", "c", "e", "f", "g"});
    start();
    EXPECT_EQ(aic->convert_lut(x), x);
    FENRO_AIC::AIC_PAIR pair;
    pair.m_a = p;
    pair.m_b = q;
    EXPECT_EQ(aic->merge_luts(pair), p);
    for (const CDB_ATOM_NODE* atom : {x, p, q}) EXPECT_EQ(site_of(atom), "LCB_AIC_LOGIC_MODULE");
    EXPECT_EQ(x->get_lutmask(), AND2);
    EXPECT_EQ(x->get_input_term_by_type(DB_IPORT_DATAA)->get_source(), out(signal("a")));
    EXPECT_FALSE(is_lut_with_bit_44(x));

    cfg_set_value("fenro_strict_aic_lut", "on");
    aic = std::make_unique<FENRO_AIC>(plan.get());
    EXPECT_EQ(aic->convert_lut(wide), wide);
    EXPECT_TRUE(is_lut_with_bit_44(wide));
    EXPECT_EQ(wide->get_input_term_by_type(DB_IPORT_DATAH)->get_source(), out(signal("g")));
    // Only the upper half reads C and D: they move to their twins F and G.
    EXPECT_EQ(wide->get_input_term_by_type(DB_IPORT_DATAF)->get_source(), out(signal("c")));
    EXPECT_EQ(wide->get_input_term_by_type(DB_IPORT_DATAG)->get_source(), out(signal("e")));
    EXPECT_FALSE(wide->get_input_term_by_type(DB_IPORT_DATAA + 2)->is_connected());
    EXPECT_FALSE(wide->get_input_term_by_type(DB_IPORT_DATAA + 3)->is_connected());
    CDB_ATOM_ITERM* found = nullptr;
    EXPECT_FALSE(aic->is_aic_candidate(wide, true));
    EXPECT_FALSE(aic->find_collapse_input(wide, found));
}

// The selection of one LAB: the margin threshold and the LAB limit stop the walk, merge candidates do not count,
// wide LUTs count one each, small LUTs pair by shared drivers (a pair without any still forms), never with a LUT
// they feed or are fed by.
TEST_F(AicDesign, LabSelectionLimitsAndPairs)
{
    CDB_ATOM_NODE* wide = lut("wide", AND5, {"a", "b", "c", "e", "f"});
    CDB_ATOM_NODE* merge = lut("merge", AND4, {"a", "b", "c", "e"});
    CDB_ATOM_NODE* s1 = lut("s1", AND2, {"a", "b"});
    CDB_ATOM_NODE* s2 = lut("s2", AND2, {"e", "f"});
    CDB_ATOM_NODE* s3 = lut("s3", AND2, {"a", "g"});
    CDB_ATOM_NODE* late = lut("late", AND2, {"a", "h"});
    cfg_set_int_value("fenro_min_aic_margin", 10);
    start();
    const std::vector<FENRO_AIC::LUT_CANDIDATE> sorted{{wide, 90, -1}, {merge, 80, 0}, {s1, 70, -1},
                                                       {s2, 60, -1},   {s3, 50, -1},   {late, 5, -1}};
    std::vector<FENRO_AIC::AIC_PAIR> selected;
    int count = 0;
    aic->select_lab_candidates(sorted, selected, count);
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[0].m_a, wide);
    EXPECT_EQ(selected[1].m_a, merge);
    EXPECT_EQ(selected[1].merge_input, 0);
    // s1 and s3 share driver a; s2's partner is s3 without a shared driver, already taken.
    EXPECT_EQ(selected[2].m_a, s1);
    EXPECT_EQ(selected[2].m_b, s3);
    EXPECT_EQ(selected[2].shared, 1);
    EXPECT_EQ(count, 2);

    // Two small LUTs without a shared driver still pair when nothing better exists.
    selected.clear();
    count = 0;
    aic->select_lab_candidates({{s1, 70, -1}, {s2, 60, -1}}, selected, count);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].m_b, s2);
    EXPECT_EQ(selected[0].shared, 0);

    // A LUT and the LUT it feeds never share a module: the module would feed itself.
    CDB_ATOM_NODE* fed = lut("fed", AND2, {"s1", "g"});
    selected.clear();
    count = 0;
    aic->select_lab_candidates({{s1, 70, -1}, {fed, 60, -1}}, selected, count);
    EXPECT_TRUE(selected.empty());
    selected.clear();
    count = 0;
    aic->select_lab_candidates({{fed, 70, -1}, {s1, 60, -1}, {s2, 50, -1}}, selected, count);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].m_a, fed);
    EXPECT_EQ(selected[0].m_b, s2);

    // A LAB at its limit takes nothing, merge candidates included.
    selected.clear();
    count = 1000;
    aic->select_lab_candidates(sorted, selected, count);
    EXPECT_TRUE(selected.empty());

    cfg_set_value("fenro_aic_to_lut_121", "on");
    aic = std::make_unique<FENRO_AIC>(plan.get());
    selected.clear();
    count = 0;
    aic->select_lab_candidates(sorted, selected, count);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(count, 1);
}

// Run: nothing without fenro_enable_aic; in Post APL-BLE the LUTs of the model design that fit are chosen and
// (map-to-LUT) assigned to the module site, and the counts are printed.
TEST_F(AicDesign, RunInfersOnlyWhenEnabled)
{
    lut("x", AND2, {"a", "b"});
    lut("y", AND2, {"a", "c"});
    cfg_set_int_value("fenro_min_aic_margin", -1000000000);
    start();
    msg_set_tag_level("FENRO", 2);
    EXPECT_TRUE(aic->Run());
    EXPECT_TRUE(HDB_NAMESPACE::design_namespace()->get_source_component()->get_assignments().empty());

    cfg_set_value("fenro_enable_aic", "on");
    EXPECT_TRUE(aic->Run());
    std::string inferred;
    for (const auto& m : msg_captured())
        if (m.text.find("AIC: Num AIC Inferred: ") == 0) inferred = m.text;
    EXPECT_NE(inferred, "");
    EXPECT_NE(inferred, "AIC: Num AIC Inferred: 0\n");
    EXPECT_FALSE(HDB_NAMESPACE::design_namespace()->get_source_component()->get_assignments().empty());
    for (const auto& assignment : HDB_NAMESPACE::design_namespace()->get_source_component()->get_assignments()) {
        EXPECT_EQ(assignment->get_variable(), 1297);
        EXPECT_EQ(assignment->get_string_value(), "LCB_AIC_LOGIC_MODULE");
        EXPECT_TRUE(assignment->test_flag(5));
    }
}

// The AIC usage of one ALM and the AIC size of its LUTs, from the "is_aic" marks.
TEST_F(AicDesign, AlmUsageCounts)
{
    CDB_ATOM_NODE* a = lut("la", AND2, {"a", "b"});
    CDB_ATOM_NODE* b = lut("lb", AND2, {"c", "e"});
    CDB_ATOM_NODE* r = load_of("la");
    start();
    FENRO_AIC::ALM_SLOTS slots;
    slots.halves[0][0] = a;
    aic->is_aic_attr().set(a, 4);
    EXPECT_EQ(aic->count_alm_aic(slots), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(aic->get_aic_size(a), 4);
    EXPECT_EQ(aic->get_aic_size(b), 0);
    // A register fed by its own half's LUT keeps that half's AIC4 in the ALM; two registers too.
    slots.halves[0][1] = r;
    EXPECT_FALSE(FENRO_AIC::alm_half_needs_aic4(slots, 0));
    EXPECT_EQ(aic->count_alm_aic(slots), (std::pair<int, int>{0, 0}));
    // An AIC8 in an ALM without registers; with an AIC4 beside it the ALM counts one AIC4.
    slots = {};
    slots.halves[0][0] = a;
    slots.halves[1][0] = b;
    aic->is_aic_attr().set(a, 8);
    aic->is_aic_attr().set(b, 0);
    EXPECT_EQ(aic->count_alm_aic(slots), (std::pair<int, int>{1, 0}));
    aic->is_aic_attr().set(b, 2);
    EXPECT_EQ(aic->count_alm_aic(slots), (std::pair<int, int>{0, 1}));
    EXPECT_THROW(FENRO_AIC::alm_half_needs_aic4(slots, 2), HOST_INTERNAL_ERROR);
}

// The delay annotation sets the edges into the LUT's outputs to the AIC4 or AIC8 delay.
TEST_F(AicDesign, DelayAnnotation)
{
    CDB_ATOM_NODE* x = lut("x", AND2, {"a", "b"});
    cfg_set_int_value("fenro_aic4_delay", 71);
    cfg_set_int_value("fenro_aic8_delay", 33);
    start();
    const TDB_NETLIST* timing = FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist();
    const auto delays = [&] {
        std::vector<int> values;
        for (const int output : timing->get_cell_from_atom_id(x->get_id())->output_range())
            for (const TDB_EDGE* edge : timing->get_node(output)->get_fanin_edges())
                values.push_back(edge->get_max_delay());
        return values;
    };
    aic->annotate_aic_delay(x, 4);
    ASSERT_FALSE(delays().empty());
    for (const int d : delays()) EXPECT_EQ(d, 71);
    aic->annotate_aic_delay(x, 8);
    for (const int d : delays()) EXPECT_EQ(d, 33);
    EXPECT_THROW(aic->annotate_aic_delay(x, 5), HOST_INTERNAL_ERROR);
    EXPECT_THROW(aic->annotate_aic_delay(x, 9), HOST_INTERNAL_ERROR);
}

// Register packing of a real module: the one register on the AIC8 output, clocked and without clear or enable,
// moves to the output register site; a second load on the output keeps it where it is.
TEST_F(AicDesign, RegisterPackingOfAnAic8Output)
{
    CDB_ATOM_NODE* x = lut("x", AND5, {"a", "b", "c", "e", "f"});
    CDB_ATOM_NODE* reg = load_of("x");
    const CDB_ATOM_NODE* clock = netlist().find_atom("clk");
    ASSERT_NE(clock, nullptr);
    netlist().connect(clock->oterms().front(), netlist().get_or_create_iterm(reg, DB_IPORT_CLK, 0));
    reg->set_eplace_location(4.0f, 3.0f);
    cfg_set_value("fenro_aic_map_to_lut", "off");
    cfg_set_int_value("fenro_min_aic_pack_margin", -1000000000);
    start();
    CDB_ATOM_NODE* module = aic->convert_lut(x);
    ASSERT_NE(module->get_output_term_by_type(AIC_OPORT_AIC8), nullptr);
    const FENRO_WNS_MAP map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    EXPECT_TRUE(aic->regpack_aic_outputs(module, map));
    EXPECT_EQ(site_of(reg), "LCB_AIC_OUTPUT_FF1");

    HDB_NAMESPACE::design_namespace()->get_source_component()->clear_assignments();
    netlist().connect(module->get_output_term_by_type(AIC_OPORT_AIC8),
                      netlist().get_or_create_iterm(signal("other"), DB_IPORT_DATAA, 0));
    EXPECT_FALSE(aic->regpack_aic_outputs(module, map));
    EXPECT_EQ(site_of(reg), "");
}

}  // namespace
