#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_entry.h"
#include "host/netlist/h/cut_atom_dumper.h"
#include "host/netlist/h/vlgo_netlist_writer.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

// A `fenro` call on the model design inside a working directory of its own.
class DUMP_OPTIONS_TEST : public DesignModel {
protected:
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string file_text(const std::string& name) const { return TEST_SUPPORT::read_text_file(m_dir.path() / name); }
    static std::vector<std::string> warnings()
    {
        std::vector<std::string> out;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::WARNING, "")) out.push_back(record.text);
        return out;
    }

    TEST_SUPPORT::SCRATCH_WORKING_DIR m_dir;
};

TEST_F(DUMP_OPTIONS_TEST, EachDumpOptionWritesItsFilesOnlyWhenOn)
{
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_QUENCH, FENRO_OPTIONS{}));
    EXPECT_TRUE(files().empty());

    cfg_set_value("fenro_dump_netlist", "on");
    cfg_set_value("fenro_dump_verilog_for_verification", "on");
    const std::string before = CUT_ATOM_DUMPER::atom_netlist_text(*session.get_atom_netlist(), true, true);
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_QUENCH, FENRO_OPTIONS{}));
    EXPECT_EQ(files(), (std::set<std::string>{"FENRO_Post_Quench_pre.atom", "FENRO_Post_Quench_post.atom",
                                              "model_golden_FENRO_Post_Quench", "model_revised_FENRO_Post_Quench"}));
    EXPECT_EQ(file_text("FENRO_Post_Quench_pre.atom"), before);
    EXPECT_EQ(file_text("FENRO_Post_Quench_post.atom"),
              CUT_ATOM_DUMPER::atom_netlist_text(*session.get_atom_netlist(), true, true));
    EXPECT_EQ(file_text("model_revised_FENRO_Post_Quench"),
              VLGO_NETLIST_WRITER::module_text(*session.get_atom_netlist(), "FENRO_VERILOG", false));
    EXPECT_NE(file_text("model_golden_FENRO_Post_Quench").find("FF reg_a ("), std::string::npos);
    EXPECT_TRUE(warnings().empty());
}

// Runs of blanks and colons in the plan's name become one '_'; the Verilog tag keeps the bin name's
// punctuation. A phase refused by its placement check writes nothing.
TEST_F(DUMP_OPTIONS_TEST, FileNamesFollowThePhaseAndARefusedPhaseWritesNothing)
{
    cfg_set_value("fenro_dump_netlist", "on");
    cfg_set_value("fenro_dump_verilog_for_verification", "on");
    cfg_set_value("fenro_post_route_max_iteration", "1");
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{}));
    EXPECT_EQ(files(), (std::set<std::string>{"FENRO_Post_Route_(KeLo_Device)_pre.atom",
                                              "FENRO_Post_Route_(KeLo_Device)_post.atom",
                                              "model_golden_FENRO_Post_Route_(KeLo_Device)",
                                              "model_revised_FENRO_Post_Route_(KeLo_Device)"}));

    std::filesystem::remove_all(m_dir.path());
    std::filesystem::create_directory(m_dir.path());
    CDB_ATOM_NODE* lut = atom("lut_b");
    lut->set_location(CDB_ATOM_UNPLACED);
    lut->set_eplace_location(-1.0f, 5.0f);
    EXPECT_FALSE(fenro(FENRO_STRATEGY_POST_APL_BLE, FENRO_OPTIONS{}));
    EXPECT_TRUE(files().empty());
}

TEST_F(DUMP_OPTIONS_TEST, PiecemealVerificationSwitchesTheSolutionDumpsOnForGood)
{
    cfg_set_value("fenro_piecemeal_verification", "on");
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_QUENCH, FENRO_OPTIONS{}));
    for (const char* key : {"fenro_irtm_dump_verilog", "fenro_rtm_dump_verilog", "fenro_soln_dump_verilog"})
        EXPECT_EQ(cfg_get_value(key), "on") << key;
}

// After Post Route the skew file lists the clock input of every register with a non-zero skew setting:
// parameter values 1, 2, 4 and 5 are indices 1 to 4; 3 and absent values are index 0 and get no line.
TEST_F(DUMP_OPTIONS_TEST, SkewValuesFileAfterPostRouteListsSkewedRegisterClocks)
{
    cfg_set_value("fenro_dump_clock_skew_values", "on");
    cfg_set_value("fenro_post_route_max_iteration", "1");
    // The settings listed are the test's own: the skew step of the plan would raise some.
    cfg_set_value("fenro_run_post_route_skewopt", "off");
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_QUENCH, FENRO_OPTIONS{}));
    EXPECT_TRUE(files().empty());

    atom("reg_a")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 4);
    atom("reg_b")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 3);
    atom("reg_c")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 5);
    atom("sync0")->set_parameter(FENRO_FF_PARAM_PULSE_WIDTH, 1);
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{}));
    const auto id = [&](const char* name) { return std::to_string(atom(name)->get_id()); };
    EXPECT_EQ(file_text("fenro_dump_skew_values.txt"),
              "clock-name:reg_a|CLK, node-ID:" + id("reg_a") + ", skew-index:3, cell_mode:ALM_FF\n" +
                  "clock-name:reg_c|CLK, node-ID:" + id("reg_c") + ", skew-index:4, cell_mode:ALM_FF\n" +
                  "clock-name:sync0|CLK, node-ID:" + id("sync0") + ", skew-index:1, cell_mode:ALM_FF\n");
}

// Files that cannot be written are reported by name; the phase still runs and tears down.
TEST_F(DUMP_OPTIONS_TEST, UnwritableDirectoryReportsEveryDumpAndTheCallStillSucceeds)
{
    const TEST_SUPPORT::UNWRITABLE_WORKING_DIR unwritable;
    cfg_set_value("fenro_dump_netlist", "on");
    cfg_set_value("fenro_dump_verilog_for_verification", "on");
    cfg_set_value("fenro_dump_clock_skew_values", "on");
    cfg_set_value("fenro_post_route_max_iteration", "1");
    // The settings listed are the test's own: the skew step of the plan would raise some.
    cfg_set_value("fenro_run_post_route_skewopt", "off");
    msg_clear_captured();
    EXPECT_TRUE(fenro(FENRO_STRATEGY_POST_ROUTE_KELO, FENRO_OPTIONS{}));
    const auto texts = warnings();
    ASSERT_EQ(texts.size(), 5u);
    for (const char* name :
         {"model_golden_", "_pre.atom: cannot create the atom netlist dump",
          "fenro_dump_skew_values.txt: cannot create the debug dump", "_post.atom: cannot create", "model_revised_"}) {
        bool found = false;
        for (const std::string& text : texts) found |= text.find(name) != std::string::npos;
        EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(FENRO_DESIGN::Get(), nullptr);
}

}  // namespace
