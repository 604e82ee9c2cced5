/*
 * Checks the lookups that work without a device pointer in hand: the current device with the
 * queries by device enum, the symbols of element names, and the traits of families. The current
 * device is shared state, set by hand and withdrawn when the device is destroyed.
 */
#include <gtest/gtest.h>

#include "host/core/h/msg_internal_error.h"
#include "host/device/h/dsym.h"
#include "tests/host_device/device_test_support.h"
#include "tests/support/internal_error_expect.h"

namespace {

TEST(CurrentDevice, SessionHookInstallsAndDestructionUninstalls)
{
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
    DEVICE_DESCRIPTION description = read_device_file(example_device_path("tiny52"));
    // Added in memory before the build, so the trait query below is answered from this
    // description.
    description.traits.insert(58);
    auto device = DEVICE_GENERATOR::build(description);
    DMGR_UTILITY::set_current_device(device.get());
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), device.get());
    EXPECT_TRUE(DEV_PART_MANAGER::test_device_trait_of(5201, 58));
    EXPECT_FALSE(DEV_PART_MANAGER::test_device_trait_of(5201, 44));
    // An unknown device enum answers false, just as an absent trait does.
    EXPECT_FALSE(DEV_PART_MANAGER::test_device_trait_of(9999, 58));
    EXPECT_EQ(DEV_PART_MANAGER::get_speed_of(5201), 2);
    EXPECT_EQ(device->get_udm_db(), nullptr);
    EXPECT_EQ(device->get_die_info()->get_dygr_die_info(), device->get_dygr_die_info());
    // Destruction must clear the registration, or the current device would be a dangling pointer.
    device.reset();
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
}

TEST(DeviceSymbols, ElementNamesRoundTripThroughTheElementNamespace)
{
    for (DEV_ELEMENT_ENUM element : {282, 279, 281, 3238, 4000, 4003}) {
        KSYM symbol = dsym_enum_to_symbol(element);
        EXPECT_EQ(symbol.get_namespace(), KSYM::from_id(12));
        EXPECT_EQ(dsym_symbol_to_enum(symbol), element);
        EXPECT_EQ(dsym_enum_to_string(element), symbol.cname());
    }
    EXPECT_EQ(dsym_symbol_to_enum(KSYM::use(12, "SCLKMUX_RE")), 4000);
    EXPECT_EQ(dsym_symbol_to_enum(KSYM::use(12, "CLKLIM_GATE")), 4001);
    EXPECT_EQ(dsym_symbol_to_enum(KSYM::use(12, "NOT_AN_ELEMENT")), 0);
    // The same text in another namespace is a different symbol, so it maps to 0 like an unknown
    // name.
    EXPECT_EQ(dsym_symbol_to_enum(KSYM::use("LAB_RE")), 0);  // root namespace
    EXPECT_TRUE(dsym_enum_to_symbol(46).is_null());
    // The generic enum has to stay above every named element so that it can never be mistaken for
    // one.
    for (DEV_ELEMENT_ENUM element : dev_named_elements()) EXPECT_LT(element, dsym_get_generic_dev_element_enum());
}

TEST(DeviceSymbols, InvalidElementIsAnInternalErrorOfTheOptimiser)
{
    TEST_SUPPORT::expect_internal_error([] { dsym_report_invalid_element(5000); }, "Invalid element 5000", "FENRO");
}

TEST(FamilyTraits, FfAsDffeasOnGeneratedFamilies)
{
    for (int family : {28, 29, 44, 52, 67}) EXPECT_TRUE(DEV_FAMILY_MANAGER::test_trait_of(family, 124)) << family;
    // Shows that the trait depends on the family, and the next line that the family does not
    // simply have every trait.
    EXPECT_FALSE(DEV_FAMILY_MANAGER::test_trait_of(15, 124));
    EXPECT_FALSE(DEV_FAMILY_MANAGER::test_trait_of(29, 123));
}

}  // namespace
