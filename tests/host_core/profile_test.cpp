/*
 * Checks the profile bins, which are opened and closed in nested fashion, and the profiler object
 * that opens one for its scope. Bins are followed by serial number, so a test can ask about one
 * after it has closed. A list of opened names records what was opened, and a scoped switch decides
 * whether profilers open bins at all.
 */
#include "host/core/h/gen_profile.h"
#include "host_core_fixture.h"

namespace {

class PROFILE_TEST : public HOST_CORE_TEST {
protected:
    void SetUp() override
    {
        // The names outlive their bins, so they are cleared after the common reset to let the
        // tests compare the exact list.
        HOST_CORE_TEST::SetUp();
        GEN_PROFILE_BINS::clear_opened_names();
    }
};

TEST_F(PROFILE_TEST, BinsCloseByNameOrInnermost)
{
    GEN_PROFILE_BIN* outer = GEN_PROFILE_BINS::open_with_tag("FENRO", "outer", 0x7fffffff, "FENRO");
    const uint64_t outer_serial = outer->get_serial();
    const uint64_t inner = GEN_PROFILE_BINS::open("FENRO", "inner", 0x7ffffeff)->get_serial();
    const uint64_t last = GEN_PROFILE_BINS::open("FENRO", "last", 0)->get_serial();

    EXPECT_EQ(outer->get_name(), "outer");
    EXPECT_GE(outer->get_elapsed_seconds(1, 0), 0.0);

    // Closing by name reaches past the innermost bin: inner goes, while last, opened after it,
    // stays open.
    GEN_PROFILE_BINS::close("inner");
    EXPECT_FALSE(GEN_PROFILE_BINS::is_open(inner));
    EXPECT_TRUE(GEN_PROFILE_BINS::is_open(last));
    // A null name closes the innermost open bin, which is now last.
    GEN_PROFILE_BINS::close(nullptr);
    EXPECT_FALSE(GEN_PROFILE_BINS::is_open(last));
    EXPECT_TRUE(GEN_PROFILE_BINS::is_open(outer_serial));
    GEN_PROFILE_BINS::close("not open");  // no effect
    GEN_PROFILE_BINS::close(std::string("outer"));
    EXPECT_FALSE(GEN_PROFILE_BINS::is_open(outer_serial));
    GEN_PROFILE_BINS::close(nullptr);  // nothing open: no effect

    EXPECT_EQ(GEN_PROFILE_BINS::opened_names(), (std::vector<std::string>{"outer", "inner", "last"}));
}

TEST_F(PROFILE_TEST, ProfilerRespectsTheSwitchAndCleansUp)
{
    {
        GEN_PROFILE_PROFILING_ON_OFF enable(false);
        {
            // The key is unset, so its default of true disables profiling here. The outer setting
            // is back in force when this scope ends.
            GEN_PROFILE_PROFILING_ON_OFF disable(cfg_is_on("fenro_disable_profile_bins", true));
            GEN_PROFILER skipped("FENRO", "skipped", 2147483647, nullptr, nullptr);
            EXPECT_FALSE(skipped.opened_bin());
        }
        GEN_PROFILER profiler("FENRO", "counted", 2147483647, nullptr, nullptr);
        EXPECT_TRUE(profiler.opened_bin());
        // The bin is closed by hand before its profiler is destroyed, which the destructor has to
        // cope with.
        GEN_PROFILE_BINS::close("counted");
    }
    EXPECT_EQ(GEN_PROFILE_BINS::opened_names(), std::vector<std::string>{"counted"});

    // A bin left open by work that ended in an exception is closed with its profiler.
    GEN_PROFILE_BIN* marker = GEN_PROFILE_BINS::open("FENRO", "marker", 0);
    const uint64_t marker_serial = marker->get_serial();
    try {
        GEN_PROFILER profiler("TARVON", "Tarvon -- Route all", 0x7ffffeff, nullptr, nullptr);
        throw std::runtime_error("ended early");
    } catch (const std::runtime_error&) {
    }
    // If the profiler's bin were still open, this would close that one and leave marker open,
    // failing the next check.
    GEN_PROFILE_BINS::close(nullptr);
    EXPECT_FALSE(GEN_PROFILE_BINS::is_open(marker_serial));
}

}  // namespace
