#pragma once
// Options the user's assignments give an instance (the design file's "option <instance> <id> <value>
// [<argument>=<text> ...]" records), read one option of one instance at a time.

#include <map>
#include <optional>
#include <string>

class HDB_INSTANCE_NAME;

class HDB_DERIVED_OPTION
{
public:
    explicit HDB_DERIVED_OPTION(std::string value, int id = 0, std::string instance = {},
                                std::map<int, std::string> info_arguments = {})
        : m_value(std::move(value)), m_id(id), m_instance(std::move(instance)),
          m_info_arguments(std::move(info_arguments))
    {
    }

    // Option `id` as assigned to `owner` (the last assignment wins) or, with `inherit`, to the nearest
    // instance enclosing it; empty when there is none or no design is loaded.
    static std::optional<HDB_DERIVED_OPTION> get_single_option(const HDB_INSTANCE_NAME* owner, int id, bool inherit);

    const std::string& get_value() const { return m_value; }
    // The value as a boolean: "ON", "TRUE" and "1" (any case) are true, "OFF", "FALSE" and "0" false; any other
    // text is a HOST_INPUT_ERROR naming the option, its instance and the value.
    bool get_bool_value() const;
    // The value as an int; a value that is not a decimal int is a HOST_INPUT_ERROR likewise.
    int get_int_value() const;
    // Info argument `index` of the assignment; empty when the record gives none.
    std::optional<std::string> get_info_argument_value(int index) const;

private:
    std::string m_value;
    int m_id;
    std::string m_instance; // the instance path the record names
    std::map<int, std::string> m_info_arguments;
};
