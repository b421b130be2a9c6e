#pragma once
// The demo's picture report: one self-contained folder that a browser opens.
//
//   <folder>/index.html           the timeline of all members and, at each
//                                 moment, the screens and video frames each
//                                 one saw, side by side
//   <folder>/<member>/*.png       the member's saved screens and frames
//   <folder>/<member>.trace       the member's trace (JSON lines)
//   <folder>/.orvel-demo-report   marks the folder as a report (a later run
//                                 may replace it; another folder is refused)
//
// Moments come from the members' "screen" trace events (kavrin --frames):
// screens saved within half a second of each other form one moment; each
// member's column shows its screen of that moment (or, when it saved none
// then, its last one of the three seconds before) with the video frame saved
// with it. The timeline's lines are
// listed at the moment they lead up to. Pages load nothing from outside the
// folder; when every picture has loaded the page sets data-images and
// data-images-loaded on its body (a test reads them).
//
// Thread rule: any thread (files only).

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin {

struct ReportMember {
    std::string name;                // "host"; also its folder in the report
    std::filesystem::path trace;     // its trace file
    std::filesystem::path frames;    // its --frames folder
    double offset = 0.0;             // seconds from the demo's start to its start
    int exitCode = -1;
};

struct ReportLine {
    double t = 0.0;  // seconds from the demo's start
    std::string who, text;
};

// Writes the report into `folder` (created; replaced when it holds an
// earlier report). Returns an error text, empty on success.
std::string WriteDemoReport(const std::filesystem::path& folder, const std::string& title,
                            const std::vector<ReportMember>& members, const std::vector<ReportLine>& timeline);

}  // namespace kavrin
