/*
 * Keeps a process-wide stack of open timing bins, each with its start time and a serial number.
 * The static methods of GEN_PROFILE_BINS forward to one mutex-guarded BIN_STACK, and GEN_PROFILER
 * opens a bin in its constructor and closes it by serial in its destructor, unless profiling is
 * disabled on its thread. The stack owns the bins, so a pointer from open() is valid only until
 * that bin is closed. Names of opened bins are logged separately and outlive the bins.
 */
#include "host/core/h/gen_profile.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{

// Bounds the name log, which closing a bin does not shrink.
constexpr size_t MAX_RECORDED_NAMES = 4096;

class BIN_STACK
{
public:
    GEN_PROFILE_BIN* open(const char* tag, const char* name)
    {
        std::lock_guard lock(m_mutex);
        const std::string bin_name = name ? name : "";
        // The serial is incremented before use, so the first bin gets 1 and GEN_PROFILER can treat
        // 0 as "no bin".
        m_bins.push_back(std::make_unique<GEN_PROFILE_BIN>(tag ? tag : "", bin_name, ++m_last_serial));
        // Past the limit only the name is dropped; the bin is still opened.
        if (m_names.size() < MAX_RECORDED_NAMES)
            m_names.push_back(bin_name);
        return m_bins.back().get();
    }

    void close(const char* name)
    {
        std::lock_guard lock(m_mutex);
        // A null name matches the innermost bin, whatever it is called. With A, B, A open, closing
        // "A" removes the last one and leaves A, B.
        erase_innermost([name](const GEN_PROFILE_BIN& bin) { return !name || bin.get_name() == name; });
    }

    void close_serial(uint64_t serial)
    {
        std::lock_guard lock(m_mutex);
        erase_innermost([serial](const GEN_PROFILE_BIN& bin) { return bin.get_serial() == serial; });
    }

    bool is_open(uint64_t serial)
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_bins.begin(), m_bins.end(),
                           [serial](const auto& bin) { return bin->get_serial() == serial; });
    }

    std::vector<std::string> names()
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

    void clear_names()
    {
        std::lock_guard lock(m_mutex);
        m_names.clear();
    }

private:
    // The caller must hold m_mutex. The search runs from the newest bin back, and without a match
    // the stack stays as it is.
    template <typename MATCH>
    void erase_innermost(MATCH match)
    {
        auto it = std::find_if(m_bins.rbegin(), m_bins.rend(), [&](const auto& bin) { return match(*bin); });
        // The base() of a reverse iterator points one past its element, so next(it).base() is the
        // forward iterator to the match itself.
        if (it != m_bins.rend())
            m_bins.erase(std::next(it).base());
    }

    std::mutex m_mutex;
    // Held by pointer so that the addresses given out by open() survive growth of the vector.
    std::vector<std::unique_ptr<GEN_PROFILE_BIN>> m_bins;
    std::vector<std::string> m_names;
    uint64_t m_last_serial = 0;
};

BIN_STACK& bins()
{
    // Never destroyed: libraries may still use it from their own static destructors.
    static BIN_STACK& instance = *new BIN_STACK;
    return instance;
}

thread_local bool t_profiling_disabled = false;

} // namespace

GEN_PROFILE_BIN::GEN_PROFILE_BIN(std::string tag, std::string name, uint64_t serial)
    : m_tag(std::move(tag)), m_name(std::move(name)), m_serial(serial), m_start(std::chrono::steady_clock::now())
{
}

GEN_PROFILE_BIN::~GEN_PROFILE_BIN() = default;

const std::string& GEN_PROFILE_BIN::get_name() const
{
    return m_name;
}

// Both arguments are ignored. The steady clock keeps the result free of changes to the system
// time.
double GEN_PROFILE_BIN::get_elapsed_seconds(int, int) const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

GEN_PROFILE_BIN* GEN_PROFILE_BINS::open(const char* tag, const char* name, unsigned)
{
    return bins().open(tag, name);
}

GEN_PROFILE_BIN* GEN_PROFILE_BINS::open_with_tag(const char* tag, const char* name, unsigned, const char*)
{
    return bins().open(tag, name);
}

void GEN_PROFILE_BINS::close(const char* name)
{
    bins().close(name);
}

bool GEN_PROFILE_BINS::is_open(uint64_t serial)
{
    return bins().is_open(serial);
}

void GEN_PROFILE_BINS::close_serial(uint64_t serial)
{
    bins().close_serial(serial);
}

std::vector<std::string> GEN_PROFILE_BINS::opened_names()
{
    return bins().names();
}

void GEN_PROFILE_BINS::clear_opened_names()
{
    bins().clear_names();
}

// Saves the flag of the current thread so that nested scopes put back the outer setting; it has to
// be destroyed on the same thread.
GEN_PROFILE_PROFILING_ON_OFF::GEN_PROFILE_PROFILING_ON_OFF(bool disable) : m_previous(t_profiling_disabled)
{
    t_profiling_disabled = disable;
}

GEN_PROFILE_PROFILING_ON_OFF::~GEN_PROFILE_PROFILING_ON_OFF()
{
    t_profiling_disabled = m_previous;
}

bool GEN_PROFILE_PROFILING_ON_OFF::profiling_disabled()
{
    return t_profiling_disabled;
}

// The disabled flag is read only here, so a bin opened before profiling was disabled is still
// closed. Keeping the serial instead of the pointer makes the destructor harmless when the bin was
// already closed by name.
GEN_PROFILER::GEN_PROFILER(const char* tag, const char* name, unsigned mask, const char* extra_tag, const char*)
{
    if (!GEN_PROFILE_PROFILING_ON_OFF::profiling_disabled())
        m_serial = GEN_PROFILE_BINS::open_with_tag(tag, name, mask, extra_tag)->get_serial();
}

GEN_PROFILER::~GEN_PROFILER()
{
    if (m_serial != 0)
        GEN_PROFILE_BINS::close_serial(m_serial);
}
