/*
 * Puts single questions to a built design: whether an atom may be touched or modified and why not,
 * which register positions belong to a LUT, a register's pulse width and clock cycle, and the kind
 * of a kelo register. The tests set flags, parameters, locations or switches on the shared model
 * and compare the design's answer under a chosen strategy. Several of these changes are made after
 * the design is built, so the answers have to come from the atom's present state. Where a test
 * needs a second strategy, it deletes the first design before creating the next.
 */
#include "design_fixture.h"

#include "fitter/fenro/h/fenro_settings.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/misc/h/rdb_dup_reasons.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/support/internal_error_expect.h"

#include <set>
#include <vector>

namespace {
// The one is 64 bits wide because flags such as 35 lie beyond the range of an int shift.
constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

// One query with everything it must produce. A row that leaves out the last field expects that no
// tolerated flag is reported.
struct DONT_TOUCH_CASE {
    const char* name;
    const char* atom;
    FENRO_DONT_TOUCH_QUERY query;
    bool dont_touch;
    const char* reason;           // null: no reason
    std::uint64_t tolerated = 0;  // expected tolerated flags out
};

TEST_F(DesignModel, DontTouchVerdictsAndReasons)
{
    FITCC_ATOM_MOD_DRC& drc = *FITCC_ENV::get_env()->get_atom_mod_drc();
    drc.add_flags(atom("lut_a")->get_output_term_by_type(DB_OPORT_COMB_OUT), bit(26));  // never counts for op 7
    // Two flags on one output: a query can tolerate 35, but 17 still refuses. That gives the row
    // in which a tolerated flag is reported although the verdict is true.
    drc.add_flags(atom("sync1")->get_output_term_by_type(DB_OPORT_Q), bit(35) | bit(17));
    // The rows hold a pointer to this mask, so it must live as long as they do.
    static const std::uint64_t synchronizer = bit(35);
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    // Two different timing marks: the lenient one on reg_c blocks only when the query asks for
    // strict timing, while the value 1 on dout blocks a query that does not.
    design.get_tdb()->set_timing_dont_touch(atom("reg_c"), FENRO_TIMING_DONT_TOUCH_LENIENT);
    design.get_tdb()->set_timing_dont_touch(atom("dout"), 1);

    const std::vector<DONT_TOUCH_CASE> cases{
        {"free LUT", "lut_a", {.op = 7}, false, nullptr},
        {"op 7 with only flags 25..29", "lut_a", {.op = 7}, false, nullptr},
        {"op 8 with a raised flag", "lut_a", {.op = 8}, true, RDB_DUP_DT_REASON_OTERM},
        {"op 7 flag text", "sync0", {.op = 7}, true, "Part of a synchronizer chain"},
        {"other op, no tolerance", "sync0", {.op = 5}, true, RDB_DUP_DT_REASON_OTERM},
        {"other op, flag tolerated", "sync0", {.op = 5, .ignored_amm_flags = &synchronizer}, false, nullptr},
        {"op 7, flag tolerated", "sync0", {.op = 7, .ignored_amm_flags = &synchronizer}, false, nullptr, bit(35)},
        {"op 7, tolerated reported though refused",
         "sync1",
         {.op = 7, .ignored_amm_flags = &synchronizer},
         true,
         "Drives an asynchronous control",
         bit(35)},
        {"clock driver", "clk", {.op = 7}, true, "Drives a clock"},
        {"placer fixed, asked", "reg_b", {.op = 5, .check_placer_fixed = true}, true, RDB_DUP_DT_REASON_NODE},
        {"placer fixed, not asked", "reg_b", {.op = 5}, false, nullptr},
        {"lenient timing reason, lenient query", "reg_c", {.op = 5}, false, nullptr},
        {"lenient timing reason, strict query",
         "reg_c",
         {.op = 5, .strict_timing = true},
         true,
         RDB_DUP_DT_REASON_TIMING},
        {"other timing reason", "dout", {.op = 8}, true, RDB_DUP_DT_REASON_TIMING},
        {"held fixed by the LAB manager", "lut_b", {.op = 8}, true, RDB_DUP_DT_REASON_LOCKED},
        {"LUT with a global input", "lut_c", {.op = 8}, true, RDB_DUP_DT_REASON_LOCKED},
        {"input wire LUT of a reconfiguration partition", "pr|wire_in", {.op = 8}, true, RDB_DUP_DT_REASON_LOCKED},
        {"retiming inside a reconfiguration partition", "pr|reg_p", {.op = 5}, true, RDB_DUP_DT_REASON_NODE},
        {"other op inside a reconfiguration partition", "pr|reg_p", {.op = 8}, false, nullptr},
    };
    for (const DONT_TOUCH_CASE& c : cases) {
        // Starts as a non-null text so that a query which leaves the output unwritten is caught:
        // rows without a reason expect null.
        const char* reason = "unset";
        std::uint64_t tolerated = 0;
        EXPECT_EQ(design.is_dont_touch(atom(c.atom), c.query, &reason, &tolerated), c.dont_touch) << c.name;
        if (c.reason == nullptr)
            EXPECT_EQ(reason, nullptr) << c.name;
        else
            EXPECT_STREQ(reason, c.reason) << c.name;
        EXPECT_EQ(tolerated, c.tolerated) << c.name;
        // Optional outputs may be left out.
        EXPECT_EQ(design.is_dont_touch(atom(c.atom), c.query, nullptr, nullptr), c.dont_touch) << c.name;
    }
}

TEST_F(DesignModel, PostQuenchAndPostRouteModifiability)
{
    const FENRO_DESIGN& quench = create(FENRO_STRATEGY_POST_QUENCH);
    const char* reason = nullptr;
    // In the dont-touch set, before the LAB manager's fixed test.
    EXPECT_TRUE(quench.is_dont_touch(atom("lut_b"), {.op = 8}, &reason, nullptr));
    // The reason shows which check answered. Under POST_APL_BLE the same op 8 query on lut_b gives
    // the LOCKED reason; here the set is looked at first and gives NODE.
    EXPECT_STREQ(reason, RDB_DUP_DT_REASON_NODE);
    EXPECT_TRUE(quench.is_atom_lab_modifiable(atom("lut_a")));
    EXPECT_TRUE(quench.is_atom_lab_modifiable(atom("din")));
    // The design is a single shared instance, so it has to go before another strategy is built.
    // The reference quench is invalid from here on.
    fenro_delete_design();

    const FENRO_DESIGN& routed = create(FENRO_STRATEGY_POST_ROUTE_KELO);
    // The key packs a location as x * 65536 + y. reg_c at (3, 5) gives 196608 + 5 = 196613.
    EXPECT_EQ(routed.get_lab_location_key(atom("reg_c")), 3 * 65536 + 5);
    // An atom without a location has no key, so asking for one is an internal error, yet the atom
    // itself still counts as modifiable.
    atom("lut_a")->set_location(CDB_ATOM_UNPLACED);
    EXPECT_TRUE(routed.is_atom_modifiable(atom("lut_a"), false, false, false));
    TEST_SUPPORT::expect_internal_error([&] { routed.get_lab_location_key(atom("lut_a")); },
                                        "gid != DEV_ILLEGAL_GLOBAL_ID", "FENRO");
    // The clock pin's tile is unmodifiable after routing.
    EXPECT_TRUE(routed.is_unmodifiable_lab(3));
    // The pin sits at (0, 3), which gives the key 0 * 65536 + 3 = 3. No optional check is
    // requested here, so the tile alone is enough to refuse.
    EXPECT_FALSE(routed.is_atom_modifiable(atom("clkpin"), false, false, false));
}

TEST_F(DesignModel, AtomModifiabilityChecksOnRequest)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    // The mapping of reg_a's data input to this cell port counts against the register only when
    // the first of the three flags asks for that check.
    A2C_MAPPING mapping;
    mapping.push_back(KSYM::use(KSYM_NAMESPACE::CELL_PORT, "leima"));
    A2C_INTERFACE::get_instance()->set_atom_mapping(
        CDB_ATOM_LOGICAL_PORT(atom("reg_a")->get_input_term_by_type(DB_IPORT_DATA_IN)), true, mapping);
    EXPECT_TRUE(design.is_atom_modifiable(atom("reg_a"), false, false, false));
    EXPECT_FALSE(design.is_atom_modifiable(atom("reg_a"), true, false, false));
    // This parameter is consulted only when the last flag is set, so the same register passes one
    // call and fails the other.
    atom("reg_c")->set_parameter(FENRO_FF_PARAM_FLAG5, 1);
    EXPECT_TRUE(design.is_atom_modifiable(atom("reg_c"), false, false, false));
    EXPECT_FALSE(design.is_atom_modifiable(atom("reg_c"), false, false, true));
    // Unlike the two conditions above, this bit refuses the atom with all three flags off.
    atom("lut_a")->set_bit(CDB_ATOM_BITS_PR_CREATED_LUT);
    EXPECT_FALSE(design.is_atom_modifiable(atom("lut_a"), false, false, false));
    fenro_delete_design();

    // This is a reference to the live setting, not a copy. The loaded value is kept aside and
    // written back at the end, because later tests in the process read the same setting.
    bool& skip_global = fenro_settings().fenro_skip_global_signal_driven_lut;
    const bool loaded = skip_global;
    skip_global = false;
    EXPECT_TRUE(create(FENRO_STRATEGY_POST_APL_BLE).is_atom_modifiable(atom("lut_c"), false, false, false));
    skip_global = loaded;
}

TEST_F(DesignModel, LutRegisterPositionsInAleAndLab)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    const CDB_ATOM_OTERM* comb = atom("lut_a")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    const CDB_ATOM_OTERM* sum = netlist.get_or_create_oterm(atom("lut_a"), DB_SUM_OUT, 0);
    struct CASE {
        const CDB_ATOM_OTERM* output;
        int frag;
        int expected;
    };
    // No case expects -9, so an output that the call fails to write shows up as a mismatch.
    int first = -9;
    int second = -9;
    // In the lower half of the ALE the combinational output leads to position 2 and the sum output
    // to position 1. Fragment 3 starts the upper half and shifts both by 3, to 5 and 4. Both
    // results are the same position in these cases.
    for (const CASE& c : std::vector<CASE>{{comb, 0, 2}, {comb, 3, 5}, {sum, 0, 1}, {sum, 3, 4}}) {
        design.get_lut_ff_positions(c.output, c.frag, &first, &second);
        EXPECT_EQ(std::pair(first, second), std::pair(c.expected, c.expected)) << c.frag;
    }
    // Slots count through the whole LAB with six to an ALE. Slot 9 is 6 + 3, so ALE 1, fragment 3;
    // its register position 5 becomes slot 6 + 5 = 11. The second output may be null.
    design.get_lut_ff_slots(comb, 9, &first, nullptr);
    EXPECT_EQ(first, 6 + 5);

    // Six connected data inputs: both positions are 4.
    for (int port = DB_IPORT_DATAB; port <= DB_IPORT_DATAF; ++port)
        netlist.connect(atom("din")->get_output_term_by_type(DB_OPORT_COMB_OUT),
                        netlist.get_or_create_iterm(atom("lut_a"), port, 0));
    // The loop adds DATAB to DATAF, five inputs, to the one lut_a already has. With all six in use
    // the result for fragment 0 changes from 2 to 4, so the positions depend on the connections at
    // the time of the call.
    EXPECT_EQ(design.num_connected_lut_inputs(atom("lut_a")), 6);
    design.get_lut_ff_positions(comb, 0, &first, &second);
    EXPECT_EQ(std::pair(first, second), std::pair(4, 4));

    // A LUT starts at the beginning of an ALE half, so the fragment must be 0 or 3.
    TEST_SUPPORT::expect_internal_error([&] { design.get_lut_ff_positions(comb, 1, &first, &second); },
                                        "(lut_frag == 0) || (lut_frag == 3)", "FENRO");
    TEST_SUPPORT::expect_internal_error(
        [&] { design.get_lut_ff_positions(atom("reg_a")->oterms().front(), 0, &first, &second); },
        "lut->is_lcell_comb()", "FENRO");
    // The same rule in LAB numbering: a slot has to be a multiple of 3, and 1 % 3 leaves 1.
    TEST_SUPPORT::expect_internal_error([&] { design.get_lut_ff_slots(comb, 1, &first, &second); },
                                        "(lut_slot % (frag_per_ale / 2)) == 0", "FENRO");
    // 60 is a multiple of 3 and so passes the alignment rule; it is refused by the range check
    // alone.
    TEST_SUPPORT::expect_internal_error([&] { design.get_lut_ff_slots(comb, 60, &first, &second); },
                                        "(lut_slot >= 0) && (lut_slot < (int)m_lab_mgr->num_bles_per_lab())", "FENRO");
}

TEST_F(DesignModel, PulseWidthAndClockCycles)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    // A register without the parameter reports the NONE value; once the parameter is set, the same
    // design returns it without being rebuilt.
    EXPECT_EQ(design.get_ff_pulse_width(atom("reg_a")).get_value(), TDC_PULSE_WIDTH_NONE);
    atom("reg_a")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 3);
    EXPECT_EQ(design.get_ff_pulse_width(atom("reg_a")).get_int_value(), 3);
    TEST_SUPPORT::expect_internal_error([&] { design.get_ff_pulse_width(atom("lut_a")); }, "ff->is_ff()", "FENRO");
    EXPECT_EQ(design.get_ccycle(atom("reg_a"), 0), 0);
}
TEST_F(DesignModel, KeloRegisterKindsBySite)
{
    const DEV_DEVICE* device = session.get_device();
    const DYGR_ROUTE_INFO& route = *device->get_dygr_die_info()->get_route_info();
    const DYGR_PLACE_INFO& place = *device->get_dygr_die_info()->get_place_info();
    const KELO::UTIL kelo(device);
    // One register is moved from site to site while the design stays the same, so its kind has to
    // be worked out from its current location on each call.
    CDB_ATOM_NODE* reg = atom("reg_c");
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_ROUTE_KELO);

    reg->set_location(place.get_location_index(3, 5, 60));  // a LAB kelo site
    EXPECT_EQ(design.get_kelo_reg_kind(reg), FENRO_KELO_LAB_KELO);
    // Every routing kelo site gives the kind its element and first fanout call for.
    std::set<int> kinds;
    const DYGR_ROUTE_GRAPH& graph = *route.get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    // Walks the whole routing graph and skips elements that are not kelo sites. The expected kind
    // is worked out here from the device data, independently of the design.
    for (int index = 0; index < graph.get_num_elements(); ++index) {
        const int gid = dev_routing_gid_of_index(static_cast<std::uint32_t>(index));
        if (!kelo.is_kelo(gid, &route, &place)) continue;
        const DEV_ELEMENT_ENUM element = route.get_element_enum(gid);
        // Flavour 0 means a wire kelo and any other flavour no kind. This is only the starting
        // value: for the two LEIM elements it is replaced below.
        int expected = kelo.get_kelo_flavour(gid) ? FENRO_KELO_NONE : FENRO_KELO_WIRE;
        if (element == DEV_ELEMENT_LEIM || element == DEV_ELEMENT_LEIM_WB) {
            // A LEIM is classed by what its first fanout leads into: LAB_RE gives the LAB kind, H0
            // the WB kind, and any other element the IO kind.
            const DEV_ELEMENT_ENUM next = route.get_element_enum(*route.begin_fanout_gids(gid));
            expected = next == DEV_ELEMENT_LAB_RE ? FENRO_KELO_LAB_LEIM
                       : next == DEV_ELEMENT_H0   ? FENRO_KELO_WB_LEIM
                                                  : FENRO_KELO_IO_LEIM;
        }
        reg->set_location(gid);
        EXPECT_EQ(design.get_kelo_reg_kind(reg), expected) << gid;
        kinds.insert(expected);
    }
    // The loop would also pass on a device that has no site of some kind, so these lines make sure
    // that four of the outcomes were really met. The IO kind is not demanded.
    EXPECT_TRUE(kinds.contains(FENRO_KELO_LAB_LEIM));
    EXPECT_TRUE(kinds.contains(FENRO_KELO_WB_LEIM));
    EXPECT_TRUE(kinds.contains(FENRO_KELO_WIRE));
    EXPECT_TRUE(kinds.contains(FENRO_KELO_NONE));

    EXPECT_EQ(design.get_kelo_reg_kind(atom("reg_a")), FENRO_KELO_NONE);  // an ALM register
    EXPECT_EQ(design.get_kelo_reg_kind(nullptr), FENRO_KELO_NONE);
    fenro_delete_design();
    EXPECT_EQ(create(FENRO_STRATEGY_POST_APL_BLE).get_kelo_reg_kind(reg), FENRO_KELO_NONE);  // no routing info
}
}  // namespace
