#pragma once
// Options the user's assignments give an instance (the design file's "option <instance> <id> <value>"
// records), read one option of one instance at a time.

#include <optional>
#include <string>

class HDB_INSTANCE_NAME;

class HDB_DERIVED_OPTION
{
public:
    explicit HDB_DERIVED_OPTION(std::string value) : m_value(std::move(value)) {}

    // Option `id` as assigned to `owner` (the last assignment wins) or, with `inherit`, to the nearest
    // instance enclosing it; empty when there is none or no design is loaded.
    static std::optional<HDB_DERIVED_OPTION> get_single_option(const HDB_INSTANCE_NAME* owner, int id, bool inherit);

    const std::string& get_value() const { return m_value; }

private:
    std::string m_value;
};
