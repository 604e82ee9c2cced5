/*
 * Renders the options as a parenthesised list of name and value pairs, on one line if that stays
 * under LINE_WIDTH characters and otherwise with one pair per line.
 */
#include "fitter/fenro/h/fenro_options_print.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace
{

constexpr std::size_t LINE_WIDTH = 50;
constexpr std::string_view INDENT = "  ";

// The overload is chosen by the field's own type; fmt alone would print a bool as "true" or
// "false" in lower case.
std::string value_text(bool value)
{
    return value ? "True" : "False";
}
std::string value_text(int value)
{
    return fmt::format("{}", value);
}

} // namespace

std::string fenro_options_to_string(const FENRO_OPTIONS& o)
{
    const auto item = [](std::string_view name, auto value) { return fmt::format("{}: {}", name, value_text(value)); };
    const std::array items = {
        item("do_post_apl_ble_opts", o.do_post_apl_ble_opts),
        item("emulation_flow", o.emulation_flow),
        item("apl_flow", o.apl_flow),
        item("quench_flow", o.quench_flow),
        item("rdup", o.rdup),
        item("early_retime", o.early_retime),
        item("late_retime", o.late_retime),
        item("early_hff_dup", o.early_hff_dup),
        item("regpack", o.regpack),
        item("reg_dup", o.reg_dup),
        item("placer_done", o.placer_done),
    };
    const std::string one_line = fmt::format("({})", fmt::join(items, ", "));
    if (one_line.size() < LINE_WIDTH)
        return one_line;
    // The separator carries the indent for every item after the first, so INDENT is written out
    // just once and no comma follows the last item.
    return fmt::format("(\n{}{}\n)", INDENT, fmt::join(items, fmt::format(",\n{}", INDENT)));
}
