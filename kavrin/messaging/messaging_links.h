#pragma once
// MessagingLinks: what the messaging side calls in parts that live beside it
// (the RTC client, the file library), without depending on them. Each part
// fills its slot when it comes up; a slot that is not set is not called.
//
// Thread rule: main thread only. Reset with engine::Statics.

#include <functional>
#include <string>

namespace kavrin {

struct MessagingLinks {
    // Switches the local microphone on or off (the RTC client fills it).
    static inline std::function<void(bool enabled)> enableLocalAudio;
    // Merges the channel status "resources" (a JSON array of shared-file
    // records, as text) into the meeting's shared file list (the file library
    // fills it).
    static inline std::function<void(const std::string& resourcesJson)> mergeResources;

    static void Reset() {
        enableLocalAudio = nullptr;
        mergeResources = nullptr;
    }
};

}  // namespace kavrin
