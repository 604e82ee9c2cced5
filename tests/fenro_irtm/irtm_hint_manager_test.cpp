#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_hint_manager.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_call_log.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"

namespace {

using FITTER::FFV::RTM_FV_HINT_MANAGER;

// lut1 (fed by a and b) drives the ALM register r1, the kelo register k1 and `made`, a LUT the retimer
// is told it created, which drives r2; k1 feeds the bypassed kelo register k2, which feeds r3. lut2
// drives r4.
class IrtmHints : public ::testing::Test {
protected:
    IrtmHints()
    {
        cfg_clear_overrides();
        msg_clear_captured();
        msg_set_tag_level("FENRO", 2);
        host().reset();
        host().set_enabled(true);
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.install_design(parse_design_text("design hints\n"
                                                 "atom a ff\natom b ff\n"
                                                 "atom lut1 lut 0x8888888888888888\natom lut2 lut 0xAAAAAAAAAAAAAAAA\n"
                                                 "atom made lut 0xAAAAAAAAAAAAAAAA\n"
                                                 "atom r1 ff\natom r2 ff\natom r3 ff\natom r4 ff\n"
                                                 "atom k1 ff kelo\natom k2 ff kelo bypass\n"
                                                 "net a.Q -> lut1.DATAA lut2.DATAA\nnet b.Q -> lut1.DATAB\n"
                                                 "net lut1.COMBOUT -> r1.D k1.D made.DATAA\n"
                                                 "net made.COMBOUT -> r2.D\nnet k1.Q -> k2.D\nnet k2.Q -> r3.D\n"
                                                 "net lut2.COMBOUT -> r4.D\n",
                                                 "hints", *session.get_device()));
    }
    ~IrtmHints() override
    {
        host().reset();
        host().set_enabled(false);
        host_call_log_enable(false);
        host_call_log_clear();
        cfg_clear_overrides();
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }
    static RTM_FV_HINT_MANAGER& host() { return *RTM_FV_HINT_MANAGER::get_instance(); }
    CDB_ATOM_NODE* atom(const char* name) { return session.get_atom_netlist()->find_atom(name); }
    std::string key(const char* lut)
    {
        return "validate_key " + std::to_string(atom(lut)->get_id()) + "." + std::to_string(DB_OPORT_COMB_OUT);
    }
    void move(IRTM_HINT_MANAGER& hints, const char* lut, bool forward)
    {
        CDB_ATOM_NODE* const luts[] = {atom(lut)};
        hints.record_retiming_move(luts, forward);
    }
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
        return lines;
    }

    HOST_SESSION session;
};

using LINES = std::vector<std::string>;

// Off by the key: no verifier opens and nothing is recorded or written; the host's own switch off records
// nothing either.
TEST_F(IrtmHints, NothingWithoutVerification)
{
    cfg_set_value("finalize_rtm_verification", "off");
    host_call_log_enable(true);
    {
        IRTM_HINT_MANAGER hints;
        EXPECT_FALSE(hints.is_enabled());
        move(hints, "lut1", true);
        hints.record_atom_creation(atom("made"));
        EXPECT_EQ(hints.num_pending(), 0u);
        hints.write_hints();
    }
    EXPECT_TRUE(host_call_log().empty());
    EXPECT_TRUE(host().pending().empty());
    EXPECT_TRUE(debug_lines().empty());

    cfg_clear_overrides();
    host().set_enabled(false);
    {
        IRTM_HINT_MANAGER hints;
        EXPECT_FALSE(hints.is_enabled());
        move(hints, "lut1", true);
        EXPECT_EQ(hints.num_pending(), 0u);
    }
    EXPECT_EQ(host_call_log(), (LINES{"FITTER_SUBSTAGE_VERIFIER::open", "FITTER_SUBSTAGE_VERIFIER::close"}));
}

// Two forward moves and one backward across lut1 leave a count of one: one forward hint, found through
// the registers lut1 reaches (directly, through the created LUT).
TEST_F(IrtmHints, ForwardCountNetsOut)
{
    IRTM_HINT_MANAGER hints;
    ASSERT_TRUE(hints.is_enabled());
    hints.record_atom_creation(atom("made"));
    move(hints, "lut1", true);
    move(hints, "lut1", true);
    move(hints, "lut1", false);
    hints.accept();
    std::vector<std::string> names;
    hints.collect_fanout_ff_names(atom("lut1")->get_output_term_by_type(DB_OPORT_COMB_OUT), names);
    EXPECT_EQ(names, (LINES{"r1", "k1", "r2"}));
    hints.write_hints();
    EXPECT_EQ(host().pending(), (LINES{"fwd_move lut1 0"}));
    EXPECT_EQ(host().validated(), (LINES{key("lut1")}));
    EXPECT_EQ(debug_lines(), (LINES{"Wrote 1 retiming Hints"}));
}

// An undone trial withdraws every kind of record; hints come out in the order their outputs were first
// recorded.
TEST_F(IrtmHints, RollbackWithdrawsAndOrderIsFirstRecorded)
{
    IRTM_HINT_MANAGER hints;
    move(hints, "lut1", false);
    hints.record_atom_creation(atom("made"));
    hints.record_flop_bypass(atom("k2"), false);
    EXPECT_EQ(hints.num_pending(), 4u);
    hints.rollback();
    EXPECT_EQ(hints.num_pending(), 0u);

    move(hints, "lut2", true);
    move(hints, "lut1", true);
    move(hints, "lut2", true);
    hints.accept();
    hints.write_hints();
    // `made` is no longer a created LUT: lut1 reaches r1 and k1 only, which is still a register.
    EXPECT_EQ(host().pending(), (LINES{"fwd_move lut2 0", "fwd_move lut2 0", "fwd_move lut1 0"}));
    EXPECT_EQ(host().validated(), (LINES{key("lut2"), key("lut2"), key("lut1")}));
}

// A backward move records lut1's loads of before the move (not the LUT the retimer created) as golden
// points; a golden register that a bypass paired stands for the bypassed register.
TEST_F(IrtmHints, BackwardGoldenPointsFollowBypasses)
{
    IRTM_HINT_MANAGER hints;
    hints.record_atom_creation(atom("made"));
    move(hints, "lut1", false);
    hints.accept();
    hints.write_hints();
    EXPECT_EQ(host().pending(), (LINES{"bwd_move lut1 r1", "bwd_move lut1 k1"}));
    EXPECT_EQ(host().validated(), (LINES{key("lut1")}));

    host().reset();
    IRTM_HINT_MANAGER bypassed;
    move(bypassed, "lut1", false);
    bypassed.record_flop_bypass(atom("k2"), false);
    bypassed.record_flop_bypass(atom("r1"), false);  // not a kelo register: nothing
    bypassed.accept();
    bypassed.write_hints();
    EXPECT_EQ(host().pending(), (LINES{"bwd_move lut1 r1", "bwd_move lut1 k2", "bwd_move lut1 made"}));
}

}  // namespace
