/*
 * Finds the value of a router option and converts it to the type asked for. Each typed getter runs
 * through lookup, which resolves the key against the host configuration and the overrides,
 * converts the text, falls back on the default and logs the result. The router client and router
 * type take part in the variable names, so the same key can give different values for different
 * routers. The bounded getters add a range check and end with an input error that names the
 * variable at fault.
 */
#include "fitter/tarvon/h/tarvon_config_manager.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <optional>
#include <stdexcept>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_input_error.h"
#include "host/core/h/msg_capture.h"

namespace TARVON {

namespace {

const std::string s_prefix = "tarvon_";

// Standard string-to-number conversion (leading blanks, sign, the longest number; trailing text
// ignored). A text that does not start with a number, or a number out of range, gives no value.
template <class T, class CONVERT>
std::optional<T> read_number(const std::string& text, CONVERT convert)
{
    try {
        return convert(text);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return std::nullopt;
}

void warn_not_a_number(const OPTION_VALUE& value, const std::string& default_text)
{
    msg_post_warning("TARVON", "Tarvon option " + CONFIG_MANAGER::describe(value) +
                                   " is not a number in range; using the default " + default_text);
}

std::string float_text(float value)
{
    char text[64];
    // Nine significant digits are enough to tell any two floats apart.
    std::snprintf(text, sizeof text, "%.*g", 9, static_cast<double>(value));
    return text;
}

}  // namespace

// Indexed by OPTION_PROVENANCE in log_lookup, so the names must stay in the order of the enum's
// values.
const std::vector<std::string>& option_provenance_names()
{
    static const std::vector<std::string> names =
        split_name_list("CLIENT_ROUTER,CLIENT, ROUTER, INI, INTERNAL, RUNTIME, NOT_FOUND");
    return names;
}

CONFIG_MANAGER::CONFIG_MANAGER(MESSAGE_MANAGER* owner) : m_message_manager(owner) {}

void CONFIG_MANAGER::apply_overrides(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    for (const auto& [key, value] : pairs) {
        // The first value given for a key stays, within one list and across calls: a=1 followed by
        // a=2 leaves 1.
        if (m_overrides.find(key) == nullptr) m_overrides.insert_or_assign(key, value);
    }
}

// The most specific name wins. For key x, client c and type t the order is tarvon_c_t_x or
// tarvon_t_c_x, tarvon_c_x, tarvon_t_x, tarvon_x, then the override for x. An empty configuration
// value counts as not set, while an empty override is still returned as found.
OPTION_VALUE CONFIG_MANAGER::resolve(std::string key) const
{
    // Keys with and without the prefix reach the same configuration variables. Overrides are
    // searched by the key as passed, so their spelling must match the caller's.
    const std::string base = key.starts_with(s_prefix) ? key.substr(s_prefix.size()) : key;
    const std::string& client = m_router_client;
    const std::string& type = m_router_type;
    const std::string client_type_name = s_prefix + client + "_" + type + "_" + base;
    const std::string type_client_name = s_prefix + type + "_" + client + "_" + base;

    const std::string client_type = cfg_get_value(client_type_name);
    // With the client named like the router type both spellings are one variable, not a conflict.
    const std::string type_client =
        type_client_name == client_type_name ? std::string() : cfg_get_value(type_client_name);
    // Neither spelling ranks above the other, so having both set is an error even when their
    // values agree.
    if (!client_type.empty() && !type_client.empty()) {
        report_conflict({client_type, CLIENT_ROUTER, client_type_name}, {type_client, CLIENT_ROUTER, type_client_name});
        TARVON_INTERNAL_ERROR("Cannot determine appropriate option in ostrel.ini");
    }
    if (!client_type.empty()) return {client_type, CLIENT_ROUTER, client_type_name};
    if (!type_client.empty()) return {type_client, CLIENT_ROUTER, type_client_name};

    const std::string client_name = s_prefix + client + "_" + base;
    if (std::string v = cfg_get_value(client_name); !v.empty()) return {v, CLIENT, client_name};
    const std::string type_name = s_prefix + type + "_" + base;
    if (std::string v = cfg_get_value(type_name); !v.empty()) return {v, ROUTER, type_name};
    if (std::string v = cfg_get_value(s_prefix + base); !v.empty()) return {v, INI, s_prefix + base};

    // Overrides come last: any value in the host configuration beats them.
    if (const std::string* v = m_overrides.find(key)) return {*v, INTERNAL, key};
    return {"", NOT_FOUND, key};
}

std::string CONFIG_MANAGER::describe(const OPTION_VALUE& value)
{
    // An override has no entry in the host configuration whose origin could be looked up.
    const std::string origin = value.provenance == INTERNAL ? "router override" : cfg_lookup(value.name).origin;
    return value.name + " = \"" + value.value + "\" (" + origin + ")";
}

// The convert callback returns no value for unusable text, which leads to a warning and the
// default. The log line then shows the default as the value used, but still the provenance of the
// rejected text.
template <class T, class CONVERT, class TEXT>
T CONFIG_MANAGER::lookup(std::string key, T default_value, CONVERT convert, TEXT as_text) const
{
    const OPTION_VALUE resolved = resolve(key);
    T used = default_value;
    if (resolved.provenance != NOT_FOUND) {
        const std::optional<T> converted = convert(resolved);
        if (converted)
            used = *converted;
        else
            warn_not_a_number(resolved, as_text(default_value));
    }
    log_lookup(key, as_text(used), resolved.provenance);
    return used;
}

// The default applies just when the option is not found: parse_bool answers unknown text with an
// internal error, not with an empty result.
bool CONFIG_MANAGER::get_bool(const std::string& key, bool default_value) const
{
    return lookup<bool>(
        key, default_value, [](const OPTION_VALUE& value) { return std::optional<bool>(parse_bool(value)); },
        [](bool v) { return std::string(v ? "1" : "0"); });
}

// Decimal only: "12abc" reads as 12 and "0x10" as 0, while "abc" and "99999999999" give the
// default with a warning.
std::int32_t CONFIG_MANAGER::get_int(const std::string& key, std::int32_t default_value) const
{
    return lookup<std::int32_t>(
        key, default_value,
        [](const OPTION_VALUE& value) {
            return read_number<std::int32_t>(value.value, [](const std::string& t) { return std::stoi(t); });
        },
        [](std::int32_t v) { return std::to_string(v); });
}

float CONFIG_MANAGER::get_float(const std::string& key, float default_value) const
{
    return lookup<float>(
        key, default_value,
        [](const OPTION_VALUE& value) {
            // NaN and infinities would poison every cost they scale.
            const std::optional<float> number =
                read_number<float>(value.value, [](const std::string& t) { return std::stof(t); });
            return number && std::isfinite(*number) ? number : std::nullopt;
        },
        float_text);
}

// An override with empty text yields the empty string, not the default.
std::string CONFIG_MANAGER::get_string(const std::string& key, const std::string& default_value) const
{
    return lookup<std::string>(
        key, default_value, [](const OPTION_VALUE& value) { return std::optional<std::string>(value.value); },
        [](const std::string& v) { return v; });
}

std::int32_t CONFIG_MANAGER::get_bounded_int(const std::string& key, std::int32_t default_value, std::int32_t minimum,
                                             std::int32_t maximum) const
{
    const std::int32_t value = get_int(key, default_value);
    // The default is exempt from the range, so a caller may pass one outside it. With default -1
    // and range 1 to 8, -1 passes and 0 is refused.
    if (value != default_value && (value < minimum || value > maximum))
        refuse(key, " must be between " + std::to_string(minimum) + " and " + std::to_string(maximum));
    return value;
}

float CONFIG_MANAGER::get_cost_factor(const std::string& key, float default_value) const
{
    const float value = get_float(key, default_value);
    // Zero is allowed. A plain comparison is enough for configured values, since get_float has
    // already turned NaN into the default.
    if (value < 0) refuse(key, " must not be negative");
    return value;
}

void CONFIG_MANAGER::refuse(const std::string& key, const std::string& problem) const
{
    // The getters return just the number, so the key is resolved again to name the variable and
    // where its value came from.
    throw HOST_INPUT_ERROR("Tarvon option " + describe(resolve(key)) + problem);
}

void CONFIG_MANAGER::log_lookup(const std::string& key, const std::string& value_text,
                                OPTION_PROVENANCE provenance) const
{
    // Every typed lookup comes through here, so the text is built only once the message is known
    // to be enabled.
    if (m_message_manager == nullptr || !m_message_manager->is_enabled(TARVON_SHOW_USED_PARAMS)) return;
    const std::string line = "Tarvon using parameter (client: " + m_router_client + ", type: " + m_router_type +
                             "): " + key + " value: " + value_text +
                             " with provenance: " + option_provenance_names().at(provenance);
    // Passed as an argument, since a percent sign in an option value would otherwise be read as a
    // format.
    tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", line.c_str());
}

void CONFIG_MANAGER::report_conflict(const OPTION_VALUE& a, const OPTION_VALUE& b)
{
    tarvon_debug_print("Conflicting tarvon options: %s, %s", a.name.c_str(), b.name.c_str());
    msg_post_warning("TARVON", "Conflicting tarvon options: " + describe(a) + " and " + describe(b));
}

// Letter case is ignored but the whole text must match: "On" is true, "yes" and "on " are neither.
bool CONFIG_MANAGER::parse_bool(const OPTION_VALUE& value)
{
    const std::string& text = value.value;
    std::string lower = text;
    const std::locale locale;
    for (char& c : lower) c = std::tolower(c, locale);
    if (lower == "on" || lower == "true" || lower == "1") return true;
    if (lower == "off" || lower == "false" || lower == "0") return false;
    const std::string message = "Weird ini value \"" + text + "\" should be on/off or similar";
    // Posted before the internal error because it also names the variable and its origin.
    msg_post_warning("TARVON", "Tarvon option " + describe(value) + ": " + message);
    TARVON_INTERNAL_ERROR(message.c_str());
}

}  // namespace TARVON
