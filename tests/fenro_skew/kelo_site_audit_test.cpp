// The kelo register site audit: which element kinds the cut filters allow, and the report of the
// registers found elsewhere.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_kelo_site_audit.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_fabric.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "tests/fenro_retime/retime_fixture.h"

namespace {

// Settings of the five switches, cleared again at the end of the test.
void set_filters(bool leims, bool ram_leims, bool long_wires, bool short_wires, bool invert)
{
    // Each call writes all five keys, "off" included, so a row of the case table never inherits a
    // switch that an earlier row turned on.
    cfg_set_value("cut_dev_filter_leims", leims ? "on" : "off");
    cfg_set_value("cut_dev_filter_ram_leims", ram_leims ? "on" : "off");
    cfg_set_value("cut_dev_filter_jw_long_wires", long_wires ? "on" : "off");
    cfg_set_value("cut_dev_filter_jw_short_wires", short_wires ? "on" : "off");
    cfg_set_value("cut_dev_invert_filter", invert ? "on" : "off");
}

// The gid of the first routing element of this kind on the current device.
int first_gid_of(DEV_ELEMENT_ENUM element)
{
    // Scans by index and turns the first match into a gid. When nothing matches, the test is
    // marked failed but goes on, and the caller gets -1.
    const DEVICE_FABRIC& fabric = DMGR_UTILITY::get_current_device()->get_fabric();
    for (std::uint32_t i = 0; i < fabric.num_route_elements(); ++i)
        if (fabric.route_element[i] == element) return dev_routing_gid_of_index(i);
    ADD_FAILURE() << "no element " << element;
    return -1;
}

class KELO_SITE_AUDIT_TEST : public RETIME_TEST {
protected:
    // A kelo register at the first element of this kind.
    void kelo_register_on(DEV_ELEMENT_ENUM element)
    {
        // The counter keeps the atom names distinct: kelo1, kelo2 and so on. Registers of one kind
        // all get the same gid, because the search returns the first element each time.
        CDB_ATOM_NODE* reg = session.get_atom_netlist()->create_atom(CDB_ATOM_FF, "kelo" + std::to_string(++made));
        reg->set_physical_implementation(DEV_PHYS_IMPL_KELO_REGISTER);
        reg->set_location(first_gid_of(element));
    }
    int made = 0;
};

}  // namespace

TEST_F(KELO_SITE_AUDIT_TEST, FiltersDecideTheAllowedKinds)
{
    // Element 284 needs both LEIM switches on before it is reported, while 281 is reported with
    // the first one alone. Invert flips the result for these kinds: with all switches off 281
    // becomes reported, and with all on 284 becomes allowed. Element 271 is reported in each of
    // its rows, inverted or not.
    const struct {
        bool leims, ram_leims, long_wires, short_wires, invert;
        int element;
        bool reported;
    } cases[] = {
        {false, false, false, false, false, 281, false}, {false, false, false, false, false, 297, false},
        {false, false, false, false, false, 273, false}, {false, false, false, false, false, 271, true},
        {false, true, false, false, false, 284, false},  // the LEIM row still allows it
        {true, false, false, false, false, 281, true},   {true, false, false, false, false, 284, false},
        {true, true, false, false, false, 281, true},    {true, true, false, false, false, 284, true},
        {false, false, true, false, false, 3240, true},  {false, false, false, true, false, 294, true},
        {false, false, false, false, true, 281, true},   {false, false, false, false, true, 297, true},
        {false, false, false, false, true, 271, true},   {true, true, true, true, true, 284, false},
        {true, true, true, true, true, 274, false},      {true, true, true, true, true, 271, true},
    };
    for (const auto& c : cases) {
        set_filters(c.leims, c.ram_leims, c.long_wires, c.short_wires, c.invert);
        EXPECT_EQ(IsUnexpectedKeloSite(c.element), c.reported)
            << c.element << " filters " << c.leims << c.ram_leims << c.long_wires << c.short_wires << c.invert;
    }
}

TEST_F(KELO_SITE_AUDIT_TEST, ReportsTheFirst31RegistersOnExcludedKinds)
{
    start(FENRO_STRATEGY_POST_ROUTE_SKEW_GLOBAL);
    // One LEIM, one V8 and 33 H2 registers make 35. Under the settings in force here only the H2
    // ones count as unexpected.
    kelo_register_on(DEV_ELEMENT_LEIM);
    kelo_register_on(DEV_ELEMENT_V8);
    for (int i = 0; i < 33; ++i) kelo_register_on(DEV_ELEMENT_H2);
    // Dropping the messages captured so far lets the line counts below cover the audit alone.
    msg_clear_captured();
    // The return value counts all 33 registers even though the printed lines stop at 31.
    EXPECT_EQ(AuditKeloFlopSites(*FENRO_DESIGN::Get(), *session.get_atom_netlist()), 33);
    const std::vector<std::string> lines = channel_texts();
    EXPECT_EQ(count(lines, "Unexpected-KELO-Flop-Type: H2"), 31);
    // The total equals the H2 count, so the audit prints no extra line about the two registers
    // left out.
    EXPECT_EQ(lines.size(), 31u);

    // Inverting with the other four switches off excludes the LEIM and V8 registers too, so the
    // same netlist now gives 33 + 1 + 1 = 35.
    set_filters(false, false, false, false, true);
    msg_clear_captured();
    EXPECT_EQ(AuditKeloFlopSites(*FENRO_DESIGN::Get(), *session.get_atom_netlist()), 35);
    EXPECT_EQ(count(channel_texts(), "Unexpected-KELO-Flop-Type: LEIM"), 1);
}
