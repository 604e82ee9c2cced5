/*
 * Checks how a design keeps clock-cycle counts per register and domain, and how they pass to and
 * from the retiming database. A register's own count is looked up first, then the per-domain table
 * that a post-route design fills from the database. The largest count per domain is written back
 * when the design is deleted, so the tests delete it explicitly before they look at what was
 * written. The high-fanout count attribute is checked separately.
 */
#include "design_fixture.h"

#include "host/timing/h/rtm_generic_db.h"
#include "host/timing/h/tdc_clock_util.h"

#include <sstream>

namespace {

class DesignClockCycles : public DesignModel {
protected:
    // The database is global, so it is dropped before and after each test to stop counts from one
    // seeding the next. The derived destructor runs before the base one, so it is gone before
    // DesignModel deletes a remaining design.
    DesignClockCycles() { rtm_delete_generic_rtm_db(); }
    ~DesignClockCycles() override { rtm_delete_generic_rtm_db(); }

    int core_clk() const { return tdc_get_clock_util()->find_clock("core_clk"); }
};

TEST_F(DesignClockCycles, AttributeCountsComeBeforeTheFallbackTable)
{
    FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_APL_BLE);
    EXPECT_EQ(design.get_ccycle(atom("reg_a"), 3), 0);

    design.update_ccycle_count(atom("reg_a"), 3, 4, false);
    design.update_ccycle_count(atom("reg_b"), 3, 99, true);  // accumulate ignores the count: none yet, so 1
    design.update_ccycle_count(atom("reg_b"), 3, 99, true);
    EXPECT_EQ(design.get_ccycle(atom("reg_a"), 3), 4);
    EXPECT_EQ(design.get_ccycle(atom("reg_b"), 3), 2);
    EXPECT_EQ(design.get_ccycle(atom("reg_c"), 3), 0);
    EXPECT_EQ(design.max_ccycle_per_domain().at(3), 4);

    // The attribute forgets a removed register.
    session.get_atom_netlist()->remove_atom(atom("reg_a"));
    EXPECT_EQ(design.get_ccycle(session.get_atom_netlist()->find_atom("reg_b"), 3), 2);
    // The maximum is not recomputed: it stays 4 although reg_a, which set it, is gone and the
    // largest remaining count is 2.
    EXPECT_EQ(design.max_ccycle_per_domain().at(3), 4);
}

TEST_F(DesignClockCycles, HfCountAttributeIsMadeOnce)
{
    FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_QUENCH);
    AMM_ATOM_ATTR_SPARSE<int>& attr = design.hf_cnt_attr();
    EXPECT_EQ(&design.hf_cnt_attr(), &attr);
    attr.set(atom("lut_a"), 7);
    std::ostringstream text;
    attr.print(text, atom("lut_a"));
    EXPECT_EQ(text.str(), "fenro_hf_cnt : 7\n");
}

// Post-route designs read the counts stored under each clock's name and, at deletion, add their largest
// counts per domain (non-zero only) to the database.
TEST_F(DesignClockCycles, RetimingDatabaseSeedsAndReceivesCounts)
{
    rtm_create_generic_rtm_db()->ccycle_counts = {{"core_clk", 5}, {"other_clk", 9}};
    msg_set_tag_level("FENRO", 2);
    FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_ROUTE_KELO);
    ASSERT_GE(core_clk(), 0);
    EXPECT_EQ(design.ccycle_per_domain(), (std::map<int, int>{{core_clk(), 5}}));
    // reg_c has no count of its own yet, so the domain's seeded 5 answers.
    EXPECT_EQ(design.get_ccycle(atom("reg_c"), core_clk()), 5);

    design.update_ccycle_count(atom("reg_c"), core_clk(), 7, false);
    design.update_ccycle_count(atom("reg_a"), core_clk() + 1, 0, false);  // a zero maximum is not stored
    fenro_delete_design();
    // The stored 5 plus the new maximum 7 gives 12; other_clk keeps its 9.
    EXPECT_EQ(rtm_written_generic_rtm_db().ccycle_counts,
              (std::map<std::string, int>{{"core_clk", 12}, {"other_clk", 9}}));
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
        if (record.text.find("c-cycle") != std::string::npos) lines.push_back(record.text);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Reading c-cycle count of core_clk is 5", "c-cycle count of core_clk is 7"}));

    // Without a host database a temporary one receives the counts.
    rtm_delete_generic_rtm_db();
    create(FENRO_STRATEGY_POST_ROUTE_KELO).update_ccycle_count(atom("reg_c"), core_clk(), 3, false);
    fenro_delete_design();
    EXPECT_EQ(rtm_written_generic_rtm_db().ccycle_counts, (std::map<std::string, int>{{"core_clk", 3}}));
    EXPECT_EQ(rtm_get_generic_rtm_db(), nullptr);
}

}  // namespace
