#pragma once

#include <cstdarg>
#include <string>

// Host messaging service: debug messages by module tag and level, and posted messages.
//
// Each tag ("TARVON", "FENRO", "FENRO::Retime", ...) has a highest level it shows (0 to 4; -1 or
// unset: off). A debug message of level n is shown when n is at most its tag's level. A channel
// tag such as "FENRO::Retime" is a switch of its own and does not inherit the level of "FENRO".
// Levels come from the ini variable `msg_debug_levels` (for example "FENRO:2,TARVON:3") and from
// msg_set_tag_level, which wins. Shown messages go to the capture and echo of msg_capture.h.

using MSG_D_LEVEL = int;

class MSG_REPORT; // report object of the host's message framework; never dereferenced here

// Whether the messaging service is up (true unless a test says otherwise).
bool msg_initialized();
void msg_set_initialized(bool up);

// Shows the message when its tag is on at `level`; answers whether it was shown.
bool msg_local_vdebug(const char* tag, MSG_D_LEVEL level, const char* format, va_list args);
bool msg_local_debug(const char* tag, MSG_D_LEVEL level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Shows a debug message without a level check, for callers that asked first.
void msg_local_vdebug_no_checking_impl(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Base of the host's message objects: posts a message under an id.
class MSG_POST
{
public:
    explicit MSG_POST(MSG_REPORT* report = nullptr) noexcept : m_report(report) {}
    virtual ~MSG_POST();

    MSG_REPORT* get_report() const noexcept { return m_report; }
    void post(const std::string& id, const std::string& text) const;

private:
    MSG_REPORT* m_report;
};

// Debug message object: answers level queries.
class MSG_D : public MSG_POST
{
public:
    explicit MSG_D(MSG_REPORT* report = nullptr) noexcept : MSG_POST(report) {}
    ~MSG_D() override;

    // Whether a debug message of `tag` at `level` would be shown.
    virtual bool is_enabled(const char* tag, MSG_D_LEVEL level) const;

    // Whether any level is on for `tag`; with a null tag, whether any tag is on at all.
    static bool debug_messages_enabled(const char* tag);
};

// Per-tag levels set by the program; -1 switches a tag off. They win over `msg_debug_levels`.
void msg_set_tag_level(const std::string& tag, int level);
// The level in force for `tag`, -1 when off.
int msg_get_tag_level(const std::string& tag);
// Forgets the levels set by the program (the ini's levels stay).
void msg_clear_tag_levels();
