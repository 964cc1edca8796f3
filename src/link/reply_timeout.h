#pragma once

// The reply time-out of every exchange, from the user settings ("ReplyTimeout", milliseconds;
// a slow network link to a port server needs more than a cable). 1000 when it is not set; a
// value outside 100 to 60000 is not taken, and a warning says so.
int replyTimeoutSetting();

// The range a reply time-out may take, from the settings or the command line.
constexpr int MinReplyTimeoutMs = 100;
constexpr int MaxReplyTimeoutMs = 60000;
