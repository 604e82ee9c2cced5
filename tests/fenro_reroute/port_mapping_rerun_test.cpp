// The port-mapping re-run over the atoms the timing facade saw change: which marked atoms the host's
// director is handed, and that nothing runs without a marked atom.

#include "fitter/fenro/h/fenro_u2b2_ff.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/place/h/u2b2_director.h"
#include "tests/fenro_design/design_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds a sparse table of marks to fenro_u2b2_ff and checks what reaches the host's director. Each
// test builds the design in the fixture, marks atoms by name, makes the call and then reads the
// director's run count, its last atom list and the captured debug messages. The director's record
// is reached through static calls and so outlives a fixture, which is why it is reset on
// construction, on destruction and before each case of a loop.
class PortMappingRerun : public DesignModel {
protected:
    PortMappingRerun()
    {
        create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
        U2B2_DIRECTOR::reset_runs();
    }
    ~PortMappingRerun() override { U2B2_DIRECTOR::reset_runs(); }

    // Sorted because the result is compared element by element with the director's list, so names
    // may be given in any order.
    std::vector<std::uint32_t> ids(std::vector<const char*> names)
    {
        std::vector<std::uint32_t> out;
        for (const char* name : names) out.push_back(atom(name)->get_id());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PortMappingRerun, MarkedLutsAndRegistersGoToOneIncrementalRun)
{
    struct CASE {
        const char* ffs;  // fenro_u2b2_ff
        std::vector<const char*> mapped;
    };
    for (const CASE& c : {CASE{"on", {"lut_a", "reg_a"}}, CASE{"off", {"lut_a"}}}) {
        SCOPED_TRACE(c.ffs);
        // Both cases share one fixture; without this reset the second would count two runs.
        U2B2_DIRECTOR::reset_runs();
        msg_clear_captured();
        cfg_set_value("fenro_u2b2_ff", c.ffs);
        msg_set_tag_level("FENRO", 2);
        AMM_ATOM_ATTR_SPARSE<int> seen("seen", nullptr);
        seen.set(atom("lut_a"), 1);
        // The mark is 3, not 1: a value other than zero is enough.
        seen.set(atom("reg_a"), 3);
        seen.set(atom("lut_b"), 0);  // a zero mark is no mark
        seen.set(atom("din"), 1);    // neither a LUT nor a register
        fenro_u2b2_ff(&seen);
        EXPECT_EQ(U2B2_DIRECTOR::run_count(), 1);
        EXPECT_EQ(U2B2_DIRECTOR::last_run_atoms(), ids(c.mapped));
        const std::vector<MSG_RECORD> debug = msg_captured(MSG_KIND::DEBUG, "FENRO");
        EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [&](const MSG_RECORD& record) {
            return record.text == "Run full u2b2 on " + std::to_string(c.mapped.size()) + " atoms";
        }));
    }
}

TEST_F(PortMappingRerun, NothingMarkedRunsNothing)
{
    // The test above captures the debug line at this level, so an empty capture here means no run
    // was announced.
    msg_set_tag_level("FENRO", 2);
    AMM_ATOM_ATTR_SPARSE<int> seen("seen", nullptr);
    seen.set(atom("lut_b"), 0);
    fenro_u2b2_ff(&seen);
    EXPECT_EQ(U2B2_DIRECTOR::run_count(), 0);
    EXPECT_TRUE(msg_captured(MSG_KIND::DEBUG, "FENRO").empty());
}

}  // namespace
