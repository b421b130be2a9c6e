#pragma once
// Channel tokens: what lets a uid into a channel of the RTC relay.
//
// A token is HMAC-SHA-256 under the relay's secret of the text
// channel + ":" + decimal uid, written as 64 lower-case hex digits. Whoever
// holds the secret (the relay, the tool that hands out tokens) can make and
// check them; a client only passes on the token it was given, so it cannot
// enter a channel, or take a uid, that it was not given.
//
// Thread rule: free functions; safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::rtc {

std::string MakeChannelToken(std::string_view secret, std::string_view channel, uint32_t uid);
// Compares in constant time, so a timing difference tells nothing about
// how much of a guessed token was right.
bool ChannelTokenMatches(std::string_view secret, std::string_view channel, uint32_t uid, std::string_view token);

}  // namespace platform::rtc
