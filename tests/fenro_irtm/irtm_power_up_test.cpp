#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_move.h"
#include "fitter/fenro/h/fenro_irtm_power_up.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"
#include "tests/support/internal_error_expect.h"

namespace {

// Registers a (high), b (low), x (don't care) feed the LUT g (A, B); g feeds r (low); d feeds the
// registers m0 (low) and m2 (don't care); the register c (low) has its data from d, its synchronous clear
// from s and its enable from e.
class IrtmPowerUp : public ::testing::Test {
protected:
    IrtmPowerUp()
    {
        cfg_clear_overrides();
        msg_clear_captured();
        msg_set_tag_level("FENRO", 2);
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.install_design(parse_design_text(
            "design powerup\n"
            "atom a ff powerup 1\nplace a 1 1 4\natom b ff powerup 0\nplace b 1 2 4\n"
            "atom x ff powerup x\nplace x 1 3 4\natom g lut 0\nplace g 2 2 0\n"
            "atom r ff powerup 0\nplace r 3 3 4\natom d ff\nplace d 1 4 4\n"
            "atom m0 ff powerup 0\nplace m0 3 4 4\natom m2 ff powerup x\nplace m2 3 5 4\n"
            "atom s ff\nplace s 1 5 4\natom e ff\nplace e 1 6 4\natom c ff powerup 0\nplace c 3 6 4\n"
            "atom out lut 0xAAAAAAAAAAAAAAAA\nplace out 5 5 0\n"
            "net a.Q -> g.DATAA\nnet b.Q -> g.DATAB\nnet x.Q -> out.DATAA\nnet g.COMBOUT -> r.D\n"
            "net d.Q -> m0.D m2.D c.D\nnet s.Q -> c.SCLR\nnet e.Q -> c.ENA\n"
            "net r.Q -> out.DATAB\nnet m0.Q -> out.DATAC\nnet m2.Q -> out.DATAD\nnet c.Q -> out.DATAE\n"
            // A don't-care power-up is the register's parameter 240.
            "param x 240 1\nparam m2 240 1\n",
            "powerup", *session.get_device()));
    }
    ~IrtmPowerUp() override
    {
        cfg_clear_overrides();
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }
    CDB_ATOM_NODE* atom(const char* name) { return session.get_atom_netlist()->find_atom(name); }
    const CDB_ATOM_OTERM* q(const char* name) { return atom(name)->get_output_term_by_type(DB_OPORT_Q); }
    const CDB_ATOM_OTERM* comb(const char* name) { return atom(name)->get_output_term_by_type(DB_OPORT_COMB_OUT); }
    int gid(const char* name) { return atom(name)->get_location_index(); }
    void set_function(const char* lut, const char* equation)
    {
        CDB_LUTMASK mask;
        mask.set_equation(equation, true);
        atom(lut)->set_lutmask(mask.get_value());
    }
    // A move removing the named registers and crossing the LUT g.
    IRTM_MOVE move(std::vector<const char*> removed, bool crosses_g = true)
    {
        IRTM_MOVE result(0);
        for (const char* name : removed) result.bypass_locs.push_back(gid(name));
        if (crosses_g) result.add_new_atom(atom("g"));
        return result;
    }
    int value(IRTM_POWER_UP_INFO& info, const CDB_ATOM_OTERM* net)
    {
        int found = -1;
        EXPECT_TRUE(info.get_value(net, found));
        return found;
    }
    static IRTM_POWER_UP_CELL_TESTS tests()
    {
        return {[](const CDB_ATOM_NODE* atom) { return atom->is_lcell_comb(); },
                [](const CDB_ATOM_NODE*) { return false; }, [](int) { return false; }};
    }
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
        return lines;
    }

    HOST_SESSION session;
};

TEST_F(IrtmPowerUp, OffPassesEveryMove)
{
    cfg_set_value("fenro_kelo_preserve_initial_state", "off");
    IRTM_POWER_UP_INFO info(tests());
    set_function("g", "A&B");
    EXPECT_TRUE(info.compute_initial_condition(move({"r"}), true));
    EXPECT_TRUE(info.values().empty());
}

// Registers merged backward share their data net: a low after a don't care overwrites it, a don't care
// after a low conflicts.
TEST_F(IrtmPowerUp, MergedRegistersAgreeOnTheirNet)
{
    IRTM_POWER_UP_INFO info(tests());
    EXPECT_TRUE(info.propagate_power_ups(move({"m2", "m0"}, false), true));
    EXPECT_EQ(value(info, q("d")), IRTM_POWER_UP_LOW);
    EXPECT_FALSE(info.propagate_power_ups(move({"m0", "m2"}, false), true));
}

// Forward across an AND: the output carries the mask bit of the complemented input levels.
TEST_F(IrtmPowerUp, ForwardAcrossALutReadsTheMask)
{
    set_function("g", "A&B");
    IRTM_POWER_UP_INFO info(tests());
    EXPECT_EQ(info.get_max_inputs(atom("g")), 6);
    EXPECT_EQ(info.get_comb_output(atom("g")), comb("g"));
    ASSERT_TRUE(info.propagate_power_ups(move({"a", "b"}), false));
    EXPECT_EQ(value(info, comb("g")), IRTM_POWER_UP_LOW);
    atom("b")->set_power_up(CDB_POWER_UP::HIGH);
    ASSERT_TRUE(info.propagate_power_ups(move({"a", "b"}), false));
    EXPECT_EQ(value(info, comb("g")), IRTM_POWER_UP_HIGH);
    // Inputs at don't care only: every used output is don't care.
    atom("a")->set_parameter(240, 1);
    atom("b")->set_parameter(240, 1);
    ASSERT_TRUE(info.propagate_power_ups(move({"a", "b"}), false));
    EXPECT_EQ(value(info, comb("g")), IRTM_POWER_UP_DONT_CARE);
}

// Backward across an OR whose output must be high: with a preferred high the combination with both inputs
// high wins and the score is printed; without a preference the first solution (only A high) is taken.
TEST_F(IrtmPowerUp, BackwardPrefersTheKeloPowerUp)
{
    set_function("g", "A|B");
    atom("r")->set_power_up(CDB_POWER_UP::HIGH);
    IRTM_POWER_UP_INFO info(tests());
    info.set_kelo_power_up(IRTM_POWER_UP_HIGH);
    ASSERT_TRUE(info.compute_initial_condition(move({"r"}), true));
    EXPECT_EQ(value(info, q("a")), IRTM_POWER_UP_HIGH);
    EXPECT_EQ(value(info, q("b")), IRTM_POWER_UP_HIGH);
    EXPECT_EQ(debug_lines(), (std::vector<std::string>{"Best score : 2 / 6"}));

    msg_clear_captured();
    info.set_kelo_power_up(IRTM_POWER_UP_DONT_CARE);
    ASSERT_TRUE(info.compute_initial_condition(move({"r"}), true));
    EXPECT_EQ(value(info, q("a")), IRTM_POWER_UP_HIGH);
    EXPECT_EQ(value(info, q("b")), IRTM_POWER_UP_LOW);
    EXPECT_TRUE(debug_lines().empty());
}

TEST_F(IrtmPowerUp, UnreachableOutputFailsTheMove)
{
    atom("r")->set_power_up(CDB_POWER_UP::HIGH);
    IRTM_POWER_UP_INFO info(tests());
    EXPECT_FALSE(info.compute_initial_condition(move({"r"}), true));
    EXPECT_EQ(debug_lines(), (std::vector<std::string>{"     Failed to compute inital condition"}));
}

// A low register with a synchronous clear, moved backward: the clear must stay inactive and the enable
// active at power-up; the data net takes the kelo registers' value, which may not be high.
TEST_F(IrtmPowerUp, ControlInputsOfABackwardMove)
{
    struct CASE {
        int kelo_power_up;
        bool passes;
        int data;
    };
    for (const CASE& c : {CASE{IRTM_POWER_UP_DONT_CARE, true, IRTM_POWER_UP_DONT_CARE},
                          CASE{IRTM_POWER_UP_LOW, true, IRTM_POWER_UP_LOW}, CASE{IRTM_POWER_UP_HIGH, false, -1}}) {
        IRTM_POWER_UP_INFO info(tests());
        info.set_kelo_power_up(c.kelo_power_up);
        ASSERT_EQ(info.propagate_power_ups(move({"c"}, false), true), c.passes) << c.kelo_power_up;
        if (!c.passes) continue;
        EXPECT_EQ(value(info, q("d")), c.data);
        EXPECT_EQ(value(info, q("s")), IRTM_POWER_UP_LOW);
        EXPECT_EQ(value(info, q("e")), IRTM_POWER_UP_HIGH);
    }
    // An inverted clear must sit high instead.
    atom("c")->get_input_term_by_type(DB_IPORT_SCLR)->invert();
    IRTM_POWER_UP_INFO info(tests());
    info.set_kelo_power_up(IRTM_POWER_UP_DONT_CARE);
    ASSERT_TRUE(info.propagate_power_ups(move({"c"}, false), true));
    EXPECT_EQ(value(info, q("s")), IRTM_POWER_UP_HIGH);
}

TEST_F(IrtmPowerUp, PowerUpOfANonRegisterIsAnInternalError)
{
    EXPECT_EQ(TEST_SUPPORT::internal_error_text([&] { IRTM_POWER_UP_INFO::get_power_up(atom("g")); }, "FENRO"),
              "atom->is_ff()");
    EXPECT_EQ(IRTM_POWER_UP_INFO::get_power_up(atom("x")), IRTM_POWER_UP_DONT_CARE);
}

}  // namespace
