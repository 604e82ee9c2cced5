// The skew value of a clock input: the register's own step from its setting plus the step of its delayed
// row clock, by cell mode and device.

#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

namespace {
// Checks how the skew of a clock input is put together from the register's stored setting and the
// delay of the row clock routed to it. The cell mode, the tables and the cascading flag of the
// context decide which parts count. The last test covers the store that keeps computed values per
// clock input, where a value must be set before it is read.
constexpr int ROW_CLOCK = 4242;

struct NETLIST {
    CDB_ATOM_NETLIST atoms;
    CDB_ATOM_ITERM* clock_input(CDB_ATOM_BASIC_TYPE type, const char* name, long long setting)
    {
        CDB_ATOM_NODE* atom = atoms.create_atom(type, name);
        // A zero setting leaves the parameter unset, so these inputs also cover atoms that carry
        // no skew parameter at all.
        if (setting != 0) atom->set_parameter(CDB_FF_PARAM_CLOCK_SKEW, setting);
        return atoms.get_or_create_iterm(atom, DB_IPORT_CLK, 0);
    }
};
}  // namespace

TEST(SkewClockValues, RegisterAndRowClockParts)
{
    NETLIST n;
    LCHIP_KELO_MANAGER kelo;
    // The delay belongs to the row clock, not to an input, so both inputs routed to it below get
    // the same step: delay 2 counts as 200.
    kelo.set_rowclock_delay(ROW_CLOCK, 2);
    CDB_ATOM_ITERM* reg = n.clock_input(CDB_ATOM_FF, "reg", cdb_clock_skew_value_of_step(3));
    CDB_ATOM_ITERM* ram = n.clock_input(CDB_ATOM_RAM_BLOCK, "ram", 0);
    kelo.set_routed_rowclock(reg, ROW_CLOCK);
    kelo.set_routed_rowclock(ram, ROW_CLOCK);

    const FENRO_SKEW_TABLES three({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false});
    const FENRO_SKEW_TABLES four({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true, false, true, true});
    const FENRO_SKEW_VALUE_CONTEXT plain{three, &kelo, false};
    const FENRO_SKEW_VALUE_CONTEXT cascading{four, &kelo, true};
    const struct {
        const char* what;
        CDB_ATOM_ITERM* input;
        int mode;
        const FENRO_SKEW_VALUE_CONTEXT& context;
        std::int32_t value;
    } cases[] = {
        {"3-step register", reg, ALM_FF, plain, 350},
        {"4-skew kind on a four-step device, plus its row clock while cascading", reg, ALM_FF, cascading, 150 + 200},
        {"IO_LEIM is no 4-skew kind", reg, IO_LEIM, cascading, 350},
        {"DIM_FF takes only its row clock", reg, DIM_FF, plain, 200},
        {"a block takes its row clock", ram, VLT_RAM, plain, 200},
    };
    // The three results of 350 arise differently. The plain register reads step 3 as 350 and
    // leaves out its row clock, cascading ALM_FF adds 150 and 200, and IO_LEIM reads 350 alone,
    // since adding the row clock would give 550.
    for (const auto& c : cases)
        EXPECT_EQ(FENRO_SKEW_CLOCK_VALUES::ComputeClockInputSkew(c.input, c.mode, c.context), c.value) << c.what;

    const FENRO_SKEW_VALUE_CONTEXT no_row_clocks{three, nullptr, false};
    // Without a row-clock manager a block has no source of skew, which counts as 0 and not as an
    // error.
    EXPECT_EQ(FENRO_SKEW_CLOCK_VALUES::ComputeClockInputSkew(ram, VLT_RAM, no_row_clocks), 0);
    // Step 3 is the last one these tables accept for a register; step 4 raises an internal error
    // instead of being clamped.
    CDB_ATOM_ITERM* beyond = n.clock_input(CDB_ATOM_FF, "beyond", cdb_clock_skew_value_of_step(4));
    TEST_SUPPORT::internal_error_text(
        [&] { FENRO_SKEW_CLOCK_VALUES::ComputeClockInputSkew(beyond, ALM_FF, no_row_clocks); }, "FENRO");
}

TEST(SkewClockValues, RecordedValues)
{
    NETLIST n;
    CDB_ATOM_ITERM* reg = n.clock_input(CDB_ATOM_FF, "reg", 0);
    FENRO_SKEW_CLOCK_VALUES values;
    // Reading an input that was never recorded is an error, not a zero skew. HasClockSkewValue is
    // the way to ask first.
    TEST_SUPPORT::expect_internal_error([&] { values.GetClockSkewValue(reg); },
                                        "value_iter != m_clock_skew_values.end()", "FENRO");
    values.SetClockSkewValue(reg, 225);
    EXPECT_EQ(values.GetClockSkewValue(reg), 225);
    values.Clear();
    EXPECT_FALSE(values.HasClockSkewValue(reg));
}
