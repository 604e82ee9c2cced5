#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Where the messaging service's output goes: an in-memory capture that tests read and clear, and
// an optional echo stream. Warnings are always printed to stderr as well.

enum class MSG_KIND
{
    DEBUG,
    POST,
    WARNING,
    INTERNAL_ERROR
};

// Level of a debug message shown without a level check, and of posts and warnings.
constexpr int MSG_LEVEL_NONE = -1;

struct MSG_RECORD
{
    MSG_KIND kind = MSG_KIND::DEBUG;
    std::string tag;
    int level = MSG_LEVEL_NONE;
    std::string text;
};

// Adds a record (when capture is on) and echoes it (when an echo stream is set).
void msg_emit(MSG_KIND kind, const std::string& tag, int level, const std::string& text);

// Copy of the records captured so far, oldest first.
std::vector<MSG_RECORD> msg_captured();
// Captured records of one kind and tag (an empty tag matches every tag).
std::vector<MSG_RECORD> msg_captured(MSG_KIND kind, const std::string& tag = "");
void msg_clear_captured();

// Capture is on by default; a long run (the driver) switches it off.
void msg_set_capture(bool on);

// Echo of every record to `stream` (null: none, the default unless ini `msg_echo` is on).
void msg_set_echo(std::FILE* stream);

// A warning: captured, and printed to stderr whatever the echo setting.
void msg_post_warning(const std::string& tag, const std::string& text);
