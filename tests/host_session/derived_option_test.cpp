/*
 * Checks how option records of a design text come back as derived options, and how location names
 * turn into routing gids. The option tests install a design parsed from inline text into the
 * session, then query through static HDB_DERIVED_OPTION calls that take no session, so the design
 * has to be installed first. A value is converted when a caller asks for an int or bool, which is
 * why a bad one passes the parser and throws later.
 */
#include "session_fixture.h"

#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/cut_dev_kelo_constraint_util.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/misc/h/acf_variables.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/session/h/design_file_reader.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {
// Turns the lookup's result into an optional string, so that a missing option and a value can be
// compared with one EXPECT_EQ.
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
    // With inherit set, top|r|deeper finds no record for id 6 on itself or on top|r, so the search
    // climbs two levels to top and returns above. The path other does not lie under top and gets
    // nothing.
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
    // Stops once a kelo site and another routing element are both known. Until then a later gid
    // overwrites the earlier one of its kind: with wires at indices 0 and 1 and a site at 2, wire
    // ends as the gid of index 1.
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
    // Even a valid site name gives -1 when the util has no device.
    EXPECT_EQ(CUT_DEV_KELO_CONSTRAINT_UTIL(nullptr).translate_location_string_to_gid(die.get_location_name(site)), -1);
}
}  // namespace

TEST_F(SessionOnTinyDevice, DerivedOptionValuesArgumentsAndAssignmentNames)
{
    // Fields after the value of option 1002 are argument=text pairs: its value is 2, and argument
    // 15 holds data,enable with the comma kept.
    session.install_design(parse_design_text("design t\n"
                                             "option r 553 40\n"
                                             "option r 580 on\n"
                                             "option r 1002 2 15=data,enable 16=3\n"
                                             "option q 553 forty\n"
                                             "option q 580 maybe\n",
                                             "options.net", *session.get_device()));
    const HDB_INSTANCE_NAME r("r");
    const HDB_INSTANCE_NAME q("q");
    EXPECT_EQ(HDB_DERIVED_OPTION::get_single_option(&r, ACF_MAX_FANOUT, false)->get_int_value(), 40);
    EXPECT_TRUE(HDB_DERIVED_OPTION::get_single_option(&r, ACF_IGNORE_MAX_FANOUT, false)->get_bool_value());
    const auto sync = HDB_DERIVED_OPTION::get_single_option(&r, ACF_DUPLICATE_FOR_SYNC_FANIN, false);
    EXPECT_EQ(sync->get_info_argument_value(ACF_SYNC_FANIN_PORTS_ARGUMENT), "data,enable");
    EXPECT_EQ(sync->get_info_argument_value(ACF_SYNC_FANIN_LEVEL_ARGUMENT), "3");
    EXPECT_EQ(sync->get_info_argument_value(17), std::nullopt);
    // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
    // exception.
    EXPECT_THROW(
        {
            try {
                HDB_DERIVED_OPTION::get_single_option(&q, ACF_MAX_FANOUT, false)->get_int_value();
            } catch (const HOST_INPUT_ERROR& error) {
                EXPECT_STREQ(error.what(), "option 553 of instance 'q': value 'forty' is not a decimal int");
                throw;
            }
        },
        HOST_INPUT_ERROR);
    EXPECT_THROW(HDB_DERIVED_OPTION::get_single_option(&q, ACF_IGNORE_MAX_FANOUT, false)->get_bool_value(),
                 HOST_INPUT_ERROR);
    // An argument without '=' is refused while parsing, unlike the bad values of q, which get as
    // far as the typed getter.
    EXPECT_THROW(parse_design_text("design t\noption r 1002 2 15\n", "bad.net", *session.get_device()),
                 HOST_INPUT_ERROR);

    std::vector<std::string> names;
    // Items are trimmed and lower-cased before they are stored.
    EXPECT_TRUE(acf_parse_sync_fanin_argument("Enable, data ,write_address", names));
    EXPECT_EQ(names, (std::vector<std::string>{"enable", "data", "write_address"}));
    // An empty item makes the list invalid, and names still has the three entries of the call
    // before.
    EXPECT_FALSE(acf_parse_sync_fanin_argument("enable,,data", names));
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(acf_get_variable_ui_name_string(ACF_MAX_FANOUT), "Maximum Fanout");
    EXPECT_EQ(acf_get_variable_ui_name_string(7), "Unknown Assignment 7");
}
