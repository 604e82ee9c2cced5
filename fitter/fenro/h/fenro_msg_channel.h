#pragma once

#include <string>

// A named debug channel: tag "FENRO::<name>", a switch of its own in the host's debug settings. The
// channel learns its level once, when it is made, and then gates its own messages; later changes of the
// settings do not reach an existing channel.
class FENRO_MSG_CHANNEL
{
public:
    // Probes the level: when the tag is on, one "LevelDbg" message is issued at levels 4, 3, ... 0 until
    // the host shows it, so a channel made while its tag is on leaves one such line at its level.
    explicit FENRO_MSG_CHANNEL(const char* short_name);

    // -1 when the tag is off, else the highest level (0 to 4) the host accepts for the tag.
    int level() const { return m_level; }
    // "FENRO::<short name>".
    const std::string& name() const { return m_name; }

    // A level-2 message under the channel's tag; false without asking the host when the level is below 2.
    bool printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    int m_level = -1;
    std::string m_name;
};
