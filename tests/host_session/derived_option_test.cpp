#include "session_fixture.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/cut_dev_kelo_constraint_util.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/session/h/design_file_reader.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {
std::optional<std::string> derived_option(const std::string& instance, int id, bool inherit)
{
    const HDB_INSTANCE_NAME name(instance);
    const auto option = HDB_DERIVED_OPTION::get_single_option(&name, id, inherit);
    return option ? std::optional<std::string>(option->get_value()) : std::nullopt;
}

TEST_F(SessionOnTinyDevice, DerivedOptionsAreTheDesignsOptionRecords)
{
    EXPECT_EQ(derived_option("top|r", 5, true), std::nullopt);  // no design loaded
    session.install_design(parse_design_text("design t\n"
                                             "option top|r 5 first\n"
                                             "option top|r 5 second\n"
                                             "option top 6 above\n",
                                             "options.net", *session.get_device()));
    const std::vector<std::pair<std::tuple<std::string, int, bool>, std::optional<std::string>>> cases = {
        {{"top|r", 5, false}, "second"},      // the last assignment wins
        {{"top|r", 6, false}, std::nullopt},  // assigned to the enclosing instance only
        {{"top|r", 6, true}, "above"},       {{"top|r|deeper", 6, true}, "above"},
        {{"other", 6, true}, std::nullopt},  {{"top|r", 7, true}, std::nullopt},
    };
    for (const auto& [query, expected] : cases) {
        const auto& [instance, id, inherit] = query;
        EXPECT_EQ(derived_option(instance, id, inherit), expected) << instance << " " << id << " " << inherit;
    }
}

TEST_F(SessionOnTinyDevice, KeloLocationStringsNameKeloSitesOnly)
{
    const DEV_DEVICE& device = *session.get_device();
    const DYGR_DIE_INFO& die = *device.get_dygr_die_info();
    const KELO::UTIL kelo(&device);
    int site = -1;
    int wire = -1;
    for (std::uint32_t i = 0; i < device.get_fabric().num_route_elements() && (site == -1 || wire == -1); ++i) {
        const int gid = dev_routing_gid_of_index(i);
        (kelo.is_kelo(gid, nullptr, nullptr) ? site : wire) = gid;
    }
    ASSERT_NE(site, -1);
    ASSERT_NE(wire, -1);
    const CUT_DEV_KELO_CONSTRAINT_UTIL util(&device);
    EXPECT_EQ(util.translate_location_string_to_gid(die.get_location_name(site)), site);
    EXPECT_EQ(util.translate_location_string_to_gid(die.get_location_name(wire)), -1);
    EXPECT_EQ(util.translate_location_string_to_gid("nowhere"), -1);
    EXPECT_EQ(CUT_DEV_KELO_CONSTRAINT_UTIL(nullptr).translate_location_string_to_gid(die.get_location_name(site)), -1);
}
}  // namespace
