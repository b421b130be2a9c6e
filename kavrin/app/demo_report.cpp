/*
 * Turns the runs of several members into a browsable folder: pictures and traces are copied in,
 * and a single HTML page lines them up by time. Names are checked first, then Prepare clears or
 * creates the folder, then each trace is read for screen events whose pictures were copied. Those
 * events, moved to one shared clock and sorted, are cut into moments, and each moment becomes a
 * table row. The rows must be built in time order, because a cursor into the timeline moves
 * forward as they are written. The page is assembled in memory and saved last.
 */
#include "kavrin/app/demo_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Prepare deletes a non-empty folder only when it finds this file inside, so renaming it makes
// earlier reports count as foreign folders.
constexpr const char* kMarker = ".orvel-demo-report";
constexpr double kMomentSpan = 0.5;   // screens this close are one moment
constexpr double kEarlierSpan = 3.0;  // a member's earlier screen this recent still shows

// One usable "screen" trace event: t is on the demo's clock, member indexes the members list, and
// frame is empty when no video frame goes with the screen.
struct Screen {
    double t = 0.0;
    size_t member = 0;
    std::string file, frame;
};

// Single quotes pass unchanged, so the result fits element text and double-quoted attributes only.
std::string Escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A file name as a relative URL: only the characters a file name of ours
// holds pass; everything else is percent-encoded.
std::string UrlPath(std::string_view s) {
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and %02X must see a single byte:
    // each byte of a UTF-8 character becomes its own triplet, a space %20.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '/') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string Seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", t);
    return buf;
}

// Accepts a name only as one path component, so joining it to a folder stays inside that folder;
// "a..b" passes, ".." and "a/b" do not.
bool SafeName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
           name.find('\0') == std::string::npos;
}

std::string Prepare(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        if (!fs::is_directory(folder, ec)) return folder.string() + " is not a folder";
        // If this check fails it yields false, so the folder counts as non-empty and still needs
        // the marker before it is deleted.
        const bool empty = fs::is_empty(folder, ec);
        if (!empty && !fs::exists(folder / kMarker, ec)) {
            return folder.string() + " holds other files (not an earlier demo report): choose another folder";
        }
        fs::remove_all(folder, ec);
        if (ec) return folder.string() + ": " + ec.message();
    }
    fs::create_directories(folder, ec);
    if (ec) return folder.string() + ": " + ec.message();
    // Written before any picture, so a run that stops halfway leaves a folder that a later run may
    // replace.
    std::ofstream(folder / kMarker) << "written by kavrin-demo\n";
    return "";
}

}  // namespace

// The timeline must be sorted by time, since its lines are consumed front to back and reading
// stops at the first one past a row's limit.
std::string WriteDemoReport(const fs::path& folder, const std::string& title, const std::vector<ReportMember>& members,
                            const std::vector<ReportLine>& timeline) {
    for (const auto& m : members) {
        if (!SafeName(m.name)) return "bad member name \"" + m.name + "\"";
    }
    if (std::string error = Prepare(folder); !error.empty()) return error;

    // Files: each member's pictures and trace.
    std::error_code ec;
    std::vector<Screen> screens;
    std::vector<int> pictures(members.size(), 0);
    for (size_t i = 0; i < members.size(); ++i) {
        const ReportMember& m = members[i];
        fs::create_directories(folder / m.name, ec);
        for (const auto& e : fs::directory_iterator(m.frames, ec)) {
            if (!e.is_regular_file() || e.path().extension() != ".png") continue;
            fs::copy_file(e.path(), folder / m.name / e.path().filename(), fs::copy_options::overwrite_existing, ec);
            if (ec) return e.path().string() + ": " + ec.message();
            ++pictures[i];
        }
        fs::copy_file(m.trace, folder / (m.name + ".trace"), fs::copy_options::overwrite_existing, ec);
        std::ifstream in(m.trace);
        std::string text;
        while (std::getline(in, text)) {
            // Parsing without exceptions turns a malformed line into a discarded value, which
            // is_object rejects; value() below also needs an object.
            auto j = nlohmann::json::parse(text, nullptr, false);
            if (!j.is_object() || j.value("kind", "") != "screen") continue;
            // The offset moves the member's own clock to the demo's: t 0.9 with offset 0.2 lands
            // at 1.1.
            Screen s{m.offset + j.value("t", 0.0), i, j.value("file", ""), j.value("frame", "")};
            // Only pictures that were saved, and only names of ours.
            if (s.file.empty() || !SafeName(s.file) || !fs::exists(folder / m.name / s.file)) continue;
            if (!SafeName(s.frame) || !fs::exists(folder / m.name / s.frame)) s.frame.clear();
            screens.push_back(std::move(s));
        }
    }
    // The list was filled member by member, so grouping needs this sort; equal times keep member
    // order.
    std::stable_sort(screens.begin(), screens.end(), [](const Screen& a, const Screen& b) { return a.t < b.t; });

    // Moments: runs of screens within kMomentSpan of the run's first.
    std::vector<std::pair<size_t, size_t>> moments;  // [begin, end) into screens
    // The distance is taken from the first screen, not the previous one: times 1.0, 1.4 and 1.6
    // give one moment of 1.0 and 1.4 and another of 1.6.
    for (size_t i = 0; i < screens.size();) {
        size_t j = i + 1;
        while (j < screens.size() && screens[j].t - screens[i].t < kMomentSpan) ++j;
        moments.emplace_back(i, j);
        i = j;
    }

    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n<title>" << Escape(title)
         << "</title>\n<style>\n"
            "body{font-family:sans-serif;margin:16px;background:#f4f4f6;color:#222}\n"
            "table{border-collapse:collapse;width:100%}\n"
            "td,th{border:1px solid #ccc;padding:6px;vertical-align:top;background:#fff}\n"
            "th{background:#e8e8ee}\n"
            ".t{white-space:nowrap;font-family:monospace}\n"
            ".ev{font-size:13px;line-height:1.4;min-width:260px}\n"
            ".who{font-weight:bold}\n"
            ".shots{display:flex;gap:6px;align-items:flex-start}\n"
            ".shots figure{margin:0}\n"
            ".shots figcaption{font-size:11px;color:#555}\n"
            "img.screen{width:216px;border:1px solid #888}\n"
            "img.frame{width:120px;border:1px solid #888}\n"
            ".none{color:#999}\n"
            "</style></head>\n<body data-images=\"?\" data-images-loaded=\"?\">\n";
    html << "<h1>" << Escape(title) << "</h1>\n<p>";
    for (size_t i = 0; i < members.size(); ++i) {
        html << (i ? "; " : "") << "<span class=\"who\">" << Escape(members[i].name) << "</span> exited with "
             << members[i].exitCode << ", " << pictures[i] << " pictures (<a href=\"" << UrlPath(members[i].name)
             << ".trace\">trace</a>)";
    }
    html << ".</p>\n<p>Each row is a moment: what happened since the row before, and the screen each member saw "
            "then with the video frame saved with it. Pictures open at full size.</p>\n";

    html << "<table>\n<tr><th>time</th><th>what happened</th>";
    for (const auto& m : members) html << "<th>" << Escape(m.name) << "</th>";
    html << "</tr>\n";

    size_t line = 0;
    // Renders the lines up to and including until, or the whole rest when all is set, and advances
    // line, so a timeline line appears in one row only.
    auto events = [&](double until, bool all) {
        std::ostringstream out;
        for (; line < timeline.size() && (all || timeline[line].t <= until); ++line) {
            const ReportLine& l = timeline[line];
            out << "<div><span class=\"t\">" << Seconds(l.t) << "</span> <span class=\"who\">" << Escape(l.who)
                << "</span> " << Escape(l.text) << "</div>\n";
        }
        return out.str();
    };
    auto picture = [&](const std::string& member, const std::string& file, const char* cls, const std::string& caption) {
        const std::string url = UrlPath(member + "/" + file);
        return "<figure><a href=\"" + url + "\"><img class=\"" + cls + "\" src=\"" + url + "\" alt=\"" +
               Escape(file) + "\"></a><figcaption>" + Escape(caption) + "</figcaption></figure>";
    };

    for (size_t k = 0; k < moments.size(); ++k) {
        const auto [begin, end] = moments[k];
        const double t = screens[begin].t;
        const bool last = k + 1 == moments.size();
        // The limit lies half a second past the row's time, so a line at 4.3 belongs to a row at
        // 4.0, not to the next.
        html << "<tr><td class=\"t\">" << Seconds(t) << "</td><td class=\"ev\">" << events(t + kMomentSpan, false)
             << "</td>";
        for (size_t mi = 0; mi < members.size(); ++mi) {
            const Screen* shown = nullptr;
            // Takes the member's first screen of the moment; further ones are left out of this
            // row.
            for (size_t s = begin; s < end && !shown; ++s) {
                if (screens[s].member == mi) shown = &screens[s];
            }
            if (!shown) {
                // What the member saw last before this moment.
                for (const Screen& s : screens) {
                    // Screens are sorted, so the last match is the newest. A screen from 1.1 still
                    // shows in a row at 4.0 (2.9 s old) but not at 4.2.
                    if (s.member == mi && s.t <= t && t - s.t <= kEarlierSpan) shown = &s;
                }
            }
            html << "<td>";
            if (!shown) {
                html << "<span class=\"none\">no screen saved at this moment</span>";
            } else {
                html << "<div class=\"shots\">"
                     << picture(members[mi].name, shown->file, "screen", "screen at " + Seconds(shown->t));
                if (!shown->frame.empty()) {
                    const bool sent = shown->frame.rfind("sent_", 0) == 0;
                    html << picture(members[mi].name, shown->frame, "frame",
                                    std::string(sent ? "video sent" : "video received") + ": " + shown->frame);
                }
                html << "</div>";
            }
            html << "</td>";
        }
        html << "</tr>\n";
        // Lines past the last row's limit would otherwise be lost; with all set, the 0 is ignored.
        if (last && line < timeline.size()) {
            html << "<tr><td class=\"t\">later</td><td class=\"ev\">" << events(0, true) << "</td>";
            for (size_t mi = 0; mi < members.size(); ++mi) html << "<td></td>";
            html << "</tr>\n";
        }
    }
    if (moments.empty()) {
        html << "<tr><td class=\"t\">—</td><td class=\"ev\">" << events(0, true) << "</td>";
        for (size_t mi = 0; mi < members.size(); ++mi) html << "<td class=\"none\">no screens saved</td>";
        html << "</tr>\n";
    }
    // complete is also true for a picture that failed to decode, hence the test for a width above
    // zero.
    html << "</table>\n"
            "<script>\n"
            "window.addEventListener('load', function () {\n"
            "  var images = Array.prototype.slice.call(document.images);\n"
            "  var loaded = images.filter(function (i) { return i.complete && i.naturalWidth > 0; });\n"
            "  document.body.setAttribute('data-images', String(images.length));\n"
            "  document.body.setAttribute('data-images-loaded', String(loaded.length));\n"
            "});\n"
            "</script>\n</body></html>\n";

    std::ofstream out(folder / "index.html", std::ios::binary);
    out << html.str();
    if (!out) return (folder / "index.html").string() + ": cannot be written";
    return "";
}

}  // namespace kavrin
