#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kcore/h/ktl_string_map.h"

namespace TARVON {

class MESSAGE_MANAGER;

// Where an option value came from, in order of precedence.
enum OPTION_PROVENANCE : std::int32_t {
    CLIENT_ROUTER = 0,  // ini variable for this client and this router type
    CLIENT = 1,         // ini variable for this client
    ROUTER = 2,         // ini variable for this router type
    INI = 3,            // plain ini variable
    INTERNAL = 4,       // override supplied by the code that built the router
    RUNTIME = 5,        // reserved; no lookup yields it
    NOT_FOUND = 6,      // no source: the caller's default applies
};

// Printable provenance names; index n names value n.
const std::vector<std::string>& option_provenance_names();

struct OPTION_VALUE {
    std::string value;  // empty for NOT_FOUND
    OPTION_PROVENANCE provenance = NOT_FOUND;
    std::string name;  // the ini variable or override key that gave the value
};

// Option reader of one router. A key such as "tarvon_num_threads" is looked up as the ini variables
//   tarvon_<client>_<type>_num_threads or tarvon_<type>_<client>_num_threads (both set: internal error),
//   then tarvon_<client>_num_threads, tarvon_<type>_num_threads, tarvon_num_threads,
// then among the router's own overrides (under the key exactly as given), else the caller's default.
// While message TARVON_SHOW_USED_PARAMS is enabled every lookup is logged with its provenance.
class CONFIG_MANAGER {
public:
    explicit CONFIG_MANAGER(MESSAGE_MANAGER* owner);
    CONFIG_MANAGER(const CONFIG_MANAGER&) = delete;
    CONFIG_MANAGER& operator=(const CONFIG_MANAGER&) = delete;

    // Adds each pair whose key has no override yet: the first value of a key wins for good.
    void apply_overrides(const std::vector<std::pair<std::string, std::string>>& pairs);
    OPTION_VALUE resolve(std::string key) const;
    // "<name> = "<value>" (<file>:<line>)", or "(router override)" for an override: how a message about
    // a bad value names the option and where the user set it.
    static std::string describe(const OPTION_VALUE& value);

    // A bool value must be on/off, true/false or 1/0 (any case); anything else is an internal error.
    bool get_bool(const std::string& key, bool default_value) const;
    // Malformed, out-of-range or non-finite numbers are reported as a warning naming the option; the
    // default applies.
    std::int32_t get_int(const std::string& key, std::int32_t default_value) const;
    float get_float(const std::string& key, float default_value) const;
    std::string get_string(const std::string& key, const std::string& default_value) const;

    // Values that drive the router's loops, allocations or costs are checked when read: a value outside its
    // range is bad input the user can mend, raised as HOST_INPUT_ERROR naming the option, where it was set
    // and the range. The caller's default is not checked.
    //   A whole number within [minimum, maximum].
    std::int32_t get_bounded_int(const std::string& key, std::int32_t default_value, std::int32_t minimum,
                                 std::int32_t maximum) const;
    //   A cost factor, weight, growth rate or A* factor: 0 or more.
    float get_cost_factor(const std::string& key, float default_value) const;
    //   Raises the error for the option's value: "Tarvon option <describe><problem>".
    [[noreturn]] void refuse(const std::string& key, const std::string& problem) const;

    const std::string& router_client() const { return m_router_client; }
    const std::string& router_type() const { return m_router_type; }
    // The client and the router type pick the ini variables a key is looked up as.
    void set_router_client(std::string client) { m_router_client = std::move(client); }
    void set_router_type(std::string type) { m_router_type = std::move(type); }
    const KTL_STRING_MAP<std::string>& overrides() const { return m_overrides; }

private:
    template <class T, class CONVERT, class TEXT>
    T lookup(std::string key, T default_value, CONVERT convert, TEXT as_text) const;
    void log_lookup(const std::string& key, const std::string& value_text, OPTION_PROVENANCE provenance) const;
    static void report_conflict(const OPTION_VALUE& a, const OPTION_VALUE& b);
    static bool parse_bool(const OPTION_VALUE& value);

    std::string m_router_client = "general";
    std::string m_router_type = "generic";
    MESSAGE_MANAGER* m_message_manager;
    KTL_STRING_MAP<std::string> m_overrides;
};

}  // namespace TARVON
