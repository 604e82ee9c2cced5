/*
 * Offers small host helpers: a string comparison that accepts null, two process-wide atomic flags,
 * and the paths of the project folder and the devdata database.
 */
#include "host/core/h/gen_util.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#include "host/core/h/cfg.h"

namespace
{

std::atomic<bool> g_is_qt{false};
std::atomic<bool> g_customer_build{false};

} // namespace

int gen_strcmp(const char* a, const char* b)
{
    // Null sorts before every string and equals null: (null, "a") gives 0 - 1 = -1.
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    return std::strcmp(a, b);
}

bool gen_get_is_qt()
{
    return g_is_qt.load();
}

void gen_set_is_qt(bool is_qt)
{
    g_is_qt.store(is_qt);
}

bool gen_debug_is_customer_build()
{
    return g_customer_build.load();
}

void gen_set_customer_build(bool customer)
{
    g_customer_build.store(customer);
}

std::string gen_get_project_dir_path()
{
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    // The error_code overload does not throw for a deleted working folder; "." stands in.
    return error ? std::string(".") : cwd.string();
}

std::string gen_get_devdata_db_fullpath()
{
    std::string configured = cfg_get_value("devdata_db_path");
    if (!configured.empty())
        return configured;
    return (std::filesystem::path(gen_get_project_dir_path()) / "devdata.db").string();
}
