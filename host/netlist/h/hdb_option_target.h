#pragma once
// User assignments (option -> value) made to instance names. A duplicated register's new instance name
// takes over the assignments of the instance it was made from. One store per loaded design.

#include <map>
#include <string>
#include <unordered_map>

class HDB_INSTANCE_NAME;

class HDB_OPTION_TARGET
{
public:
    using OPTIONS = std::map<std::string, std::string>;

    // The store of the loaded design; null without one.
    static HDB_OPTION_TARGET* get();
    // `target` gets every assignment of `source`, replacing those it had for the same options.
    static void duplicate_option(const HDB_INSTANCE_NAME* target, const HDB_INSTANCE_NAME* source);

    void set_option(const HDB_INSTANCE_NAME& target, const std::string& option, const std::string& value);
    // The assignments of an instance name; empty when it has none.
    const OPTIONS& get_options(const HDB_INSTANCE_NAME& target) const;

private:
    std::unordered_map<std::string, OPTIONS> m_options; // by instance path
};
