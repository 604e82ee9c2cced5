// The order of high-fanout candidates: a candidate comes after the candidates its loads feed.

#include "fitter/fenro/h/fenro_hfs.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "tests/fenro_retime/retime_fixture.h"

namespace {
class HFS_ORDER_TEST : public RETIME_TEST {
protected:
    FENRO_HFS_CANDIDATE candidate(const std::string& name)
    {
        return {FENRO_DESIGN::Get()->single_oterm(atom(name)), 0};
    }
    std::vector<std::string> order(std::initializer_list<const char*> names)
    {
        std::vector<FENRO_HFS_CANDIDATE> records;
        for (const char* name : names) records.push_back(candidate(name));
        std::vector<FENRO_HFS_CANDIDATE> result{candidate("hf")};  // cleared first
        order_by_fanout(records, result);
        std::vector<std::string> out;
        for (const FENRO_HFS_CANDIDATE& record : result) out.push_back(record.oterm->get_my_node()->get_string_hpath());
        return out;
    }
};

// In the pipe example chain0 feeds chain1 feeds chain2, and chain0 and lut7 feed each other.
TEST_F(HFS_ORDER_TEST, FedCandidatesComeFirstAndCyclesAreLeftOut)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    using NAMES = std::vector<std::string>;
    EXPECT_EQ(order({"chain0", "chain1"}), (NAMES{"chain1", "chain0"}));
    EXPECT_EQ(order({"chain2", "chain0", "chain1"}), (NAMES{"chain2", "chain1", "chain0"}));
    EXPECT_EQ(order({"chain1", "hf"}), (NAMES{"chain1", "hf"})) << "unrelated candidates keep their order";
    EXPECT_EQ(order({"chain0", "lut7"}), NAMES{}) << "only on a cycle";
}
}  // namespace
