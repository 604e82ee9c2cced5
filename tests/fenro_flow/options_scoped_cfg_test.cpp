/*
 * Covers the text form of the options and the scoped configuration overrides that are undone when
 * their object goes away. The override tests set a key, change it through a scope, and read it
 * back inside and after the block, including a block left by an exception.
 */
#include <gtest/gtest.h>

#include "fitter/fenro/h/fenro_options_print.h"
#include "fitter/fenro/h/fenro_scoped_cfg.h"
#include "host/core/h/cfg.h"
#include "tests/fenro_flow/flow_fixture.h"

namespace {

using SCOPED_CFG_TEST = FENRO_FLOW_TEST;

TEST(OPTIONS_PRINT_TEST, PrintsOneItemPerLineInRecordOrder)
{
    // Sets one field of each printed form, so the text shows a True, a signed number and untouched
    // defaults. The last item has no trailing comma.
    FENRO_OPTIONS options;
    options.emulation_flow = true;
    options.quench_flow = -3;
    options.placer_done = true;
    EXPECT_EQ(fenro_options_to_string(options), "(\n"
                                                "  do_post_apl_ble_opts: False,\n"
                                                "  emulation_flow: True,\n"
                                                "  apl_flow: 0,\n"
                                                "  quench_flow: -3,\n"
                                                "  rdup: 0,\n"
                                                "  early_retime: False,\n"
                                                "  late_retime: False,\n"
                                                "  early_hff_dup: False,\n"
                                                "  regpack: False,\n"
                                                "  reg_dup: False,\n"
                                                "  placer_done: True\n"
                                                ")");
}

TEST_F(SCOPED_CFG_TEST, OverrideListSetsKeyValueItemsAndDestructionRestoresThem)
{
    cfg_set_value("fenro_a", "old_a");
    {
        // The surrounding quotes are dropped and items split at semicolons. "fenro_a=x=y" splits
        // at its first equals sign, giving "x=y"; the empty item and "no_equals" are ignored.
        const FENRO_SCOPED_CFG scoped("\"fenro_a=x=y;;no_equals;fenro_b=;fenro_c=3\"");
        EXPECT_EQ(cfg_get_value("fenro_a"), "x=y");
        EXPECT_EQ(cfg_get_value("fenro_b"), "");
        EXPECT_EQ(cfg_get_value("fenro_c"), "3");
        EXPECT_EQ(cfg_get_value("no_equals"), "");
    }
    EXPECT_EQ(cfg_get_value("fenro_a"), "old_a");
    EXPECT_EQ(cfg_get_value("fenro_c"), "");

    const FENRO_SCOPED_CFG empty("");
    EXPECT_TRUE(empty.empty());
}

TEST_F(SCOPED_CFG_TEST, KeySetTwiceRestoresStepByStep)
{
    cfg_set_value("fenro_k", "0");
    {
        // Changes are undone newest first: 0 becomes 1, then 2; pop_last() returns to 1; 3 is set
        // on top; leaving the block goes back through 1 to 0.
        FENRO_SCOPED_CFG scoped;
        scoped.set("fenro_k", "1");
        scoped.set("fenro_k", "2");
        scoped.pop_last();
        EXPECT_EQ(cfg_get_value("fenro_k"), "1");
        scoped.set("fenro_k", "3");
    }
    EXPECT_EQ(cfg_get_value("fenro_k"), "0");
}

TEST_F(SCOPED_CFG_TEST, RestoresWhenTheScopeThrows)
{
    cfg_set_value("fenro_k", "before");
    // The exception leaves the inner block before EXPECT_THROW catches it, so unwinding has
    // already destroyed the scope when the key is read.
    EXPECT_THROW(
        {
            const FENRO_SCOPED_CFG scoped("fenro_k=during");
            throw std::runtime_error("phase failed");
        },
        std::runtime_error);
    EXPECT_EQ(cfg_get_value("fenro_k"), "before");
}

}  // namespace
