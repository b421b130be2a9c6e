/*
 * Serves the localization API over HTTP: Route accepts POSTs to one-word paths, and Handle parses
 * each body and turns it into calls on the workspace, the map constructor or the localizer.
 * Building a map is asynchronous: construct creates a record and queues it, and clients poll the
 * job list until its status is done. Maps used for localizing are parsed once and shared between
 * requests through m_cache, guarded by m_cacheMutex, until delete drops them. Malformed requests
 * get an HTTP error status, while a job that cannot be carried out gets a normal reply whose
 * "error" is not "none".
 */
#include "servers/localization/localization_service.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>
#include <turbojpeg.h>

#include "platform/files/base64.h"
#include "platform/files/bounded_json.h"
#include "platform/files/digest.h"
#include "platform/poseplugin/capture_encoder.h"
#include "platform/poseplugin/localizer.h"
#include "platform/poseplugin/map_format.h"
#include "servers/localization/georeference.h"

namespace servers::localization {

namespace pp = platform::poseplugin;
using Json = nlohmann::ordered_json;
using platform::files::Fail;
using platform::files::Ok;
using platform::files::Status;

namespace {

// A request that does not parse: answered with 400.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What one call carries.
struct Call {
    Json header;
    // Points into the request's body, so it is valid only while that request is being handled.
    std::string_view image;  // binary bodies only
    std::int32_t bank = 0;
};

// Treats a missing key and an explicit null alike. The pointer refers into j and must not outlive
// it.
const Json* Member(const Json& j, const char* key) {
    auto it = j.find(key);
    return (it == j.end() || it->is_null()) ? nullptr : &*it;
}

// A missing number counts as 0, while one of the wrong type throws BadRequest and so becomes a
// 400. Callers that cannot accept 0 have to check for it themselves, as Intrinsics does.
double Number(const Json& j, const char* key) {
    const Json* v = Member(j, key);
    if (v == nullptr) return 0;
    if (!v->is_number()) throw BadRequest(std::string("\"") + key + "\" must be a number");
    return v->get<double>();
}

std::int32_t Integer(const Json& j, const char* key) {
    const Json* v = Member(j, key);
    if (v == nullptr) return 0;
    // The range is tested on the 64-bit value before narrowing, so 2147483648 is refused instead
    // of wrapping. A value written as 5.0 is refused too, because the JSON library holds it as a
    // floating-point number.
    if (!v->is_number_integer() || v->get<std::int64_t>() < INT32_MIN || v->get<std::int64_t>() > INT32_MAX) {
        throw BadRequest(std::string("\"") + key + "\" must be a 32-bit integer");
    }
    return v->get<std::int32_t>();
}

bool Flag(const Json& j, const char* key) {
    const Json* v = Member(j, key);
    if (v == nullptr) return false;
    // The numbers 0 and 1 are not taken as booleans.
    if (!v->is_boolean()) throw BadRequest(std::string("\"") + key + "\" must be true or false");
    return v->get<bool>();
}

std::string Text(const Json& j, const char* key) {
    const Json* v = Member(j, key);
    if (v == nullptr) return {};
    if (!v->is_string()) throw BadRequest(std::string("\"") + key + "\" must be a text");
    return v->get<std::string>();
}

// Shortest decimal of a float, as the clients' own JSON writer does.
double Wire(double value) {
    // Widening a float straight to double would expose its rounding: 0.1f would be written as
    // 0.10000000149011612. Printing the float in its shortest form, "0.1", and reading that back
    // as a double makes the JSON writer print 0.1.
    const float f = static_cast<float>(value);
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), f).ptr;
    double out = 0;
    std::from_chars(text, end, out);
    return out;
}

Json Error(const std::string& reason) { return Json{{"error", reason}}; }
// Success is the literal text "none", not a missing field; clients compare against it.
Json None() { return Json{{"error", "none"}}; }

std::string NotFound(std::int32_t id) { return "map " + std::to_string(id) + " not found"; }

// The ordered JSON type writes the keys in the order they are added here.
Json JobJson(const MapRecord& r) {
    Json j = Json::object();
    j["id"] = r.id;
    j["size"] = r.size;
    j["bank"] = r.bank;
    j["work"] = "map";
    j["status"] = r.status;
    j["server"] = "localization-service";
    j["name"] = r.name;
    j["latitude"] = r.latitude;
    j["longitude"] = r.longitude;
    j["altitude"] = r.altitude;
    j["created"] = r.created;
    j["modified"] = r.modified;
    return j;
}

// A map in either state still belongs to the constructor, which is why delete refuses it.
bool IsBuilding(const MapRecord& r) { return r.status == "pending" || r.status == "processing"; }

// An all-zero transform marks a map that has no georeference.
bool IsGeoreferenced(const MapRecord& r) {
    return std::any_of(r.mapToEcef.begin(), r.mapToEcef.end(), [](double v) { return v != 0; });
}

// The size a JPEG's header states, read without decoding a pixel;
// BadRequest when it is no JPEG or states more than `maxPixels`.
void CheckDeclaredSize(std::string_view bytes, std::int64_t maxPixels) {
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr) throw std::runtime_error("the JPEG decoder cannot start");
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    const int rc = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<unsigned long>(bytes.size()), &width, &height, &subsamp, &colorspace);
    // Released before the checks below, which throw, so no path leaks the decoder handle.
    tjDestroy(tj);
    if (rc != 0 || width <= 0 || height <= 0) throw BadRequest("the image is not a JPEG capture");
    // Multiplied in 64 bits: 65535 × 65535 is 4294836225, which does not fit an int.
    if (std::int64_t{width} * height > maxPixels) {
        throw BadRequest("the image states " + std::to_string(width) + " × " + std::to_string(height) +
                         " pixels, more than the " + std::to_string(maxPixels) + " allowed");
    }
}

// The decoded luminance of a capture; BadRequest when it is not one.
pp::DecodedImage Luminance(std::string_view bytes, std::int64_t maxPixels) {
    if (bytes.empty()) throw BadRequest("the body carries no image after its zero byte");
    // Must come before decoding: a small file can state a huge size, and the decoder would
    // allocate memory for it.
    CheckDeclaredSize(bytes, maxPixels);
    auto image = pp::DecodeCapture(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // A valid header does not prove that the pixel data decodes, so this can still fail after the
    // size check.
    if (!image) throw BadRequest("the image is not a JPEG capture");
    if (image->channels == 3) {
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
        for (std::size_t i = 0; i < grey.size(); ++i) {
            const std::uint8_t* p = &image->pixels[i * 3];
            // The weights add up to 256, so the shift by 8 divides by their sum, and 128 rounds to
            // nearest. White gives (65280 + 128) >> 8 = 255, so the result always fits a byte;
            // (200, 100, 50) gives 31978 >> 8 = 124.
            grey[i] = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
        }
        image->pixels = std::move(grey);
        image->channels = 1;
    }
    return std::move(*image);
}

std::array<double, 4> Intrinsics(const Json& j) {
    const std::array<double, 4> k{Number(j, "fx"), Number(j, "fy"), Number(j, "ox"), Number(j, "oy")};
    // A missing "fx" or "fy" reads as 0 and is refused here. "ox" and "oy" may be left out and
    // then count as 0.
    if (!(k[0] > 0) || !(k[1] > 0)) throw BadRequest("\"fx\" and \"fy\" must be positive");
    return k;
}

}  // namespace

// The workspace path is read from m_options because options has already been moved from. The
// constructor's log callback looks up m_log when it is called, so it also uses the stderr fallback
// set in the body below.
LocalizationService::LocalizationService(ServiceOptions options, LogSink log)
    : m_options(std::move(options)),
      m_log(std::move(log)),
      m_workspace(m_options.workspace),
      m_constructor(m_workspace, [this](const std::string& line) { m_log(line); }) {
    if (!m_log) {
        m_log = [](const std::string& line) {
            std::fprintf(stderr, "localization-service: %s\n", line.c_str());
            std::fflush(stderr);
        };
    }
}

// Destroying a std::thread that is still joinable ends the program, so the listening thread has to
// be joined first.
LocalizationService::~LocalizationService() { Stop(); }

// Meaningful only after Start, which stores the bound port.
std::string LocalizationService::BaseUrl() const {
    return "http://" + m_options.host + ":" + std::to_string(m_port);
}

// Does nothing when already running. The workspace is opened and the port bound before the
// constructor or the listening thread starts, so a failure in either leaves nothing running and is
// returned to the caller.
Status LocalizationService::Start() {
    if (m_thread.joinable()) return Ok();
    if (auto opened = m_workspace.Open(); !opened) return opened;
    m_server = std::make_unique<httplib::Server>();
    m_server->set_payload_max_length(m_options.maxBodyBytes);
    Route(*m_server);
    if (m_options.port == 0) {
        // With port 0 the system picks a free port, which BaseUrl then reports.
        m_port = m_server->bind_to_any_port(m_options.host);
        if (m_port <= 0) return Fail("cannot listen on " + m_options.host);
    } else {
        if (!m_server->bind_to_port(m_options.host, m_options.port)) {
            return Fail("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
        }
        m_port = m_options.port;
    }
    // Maps still pending from before were marked failed when the workspace
    // opened; the constructor starts with an empty queue.
    m_constructor.Start();
    // The thread uses a plain pointer, so the server object must outlive it. Stop joins the
    // thread, and a later Start replaces m_server only once the thread has been joined.
    httplib::Server* server = m_server.get();
    m_thread = std::thread([server] { server->listen_after_bind(); });
    // Waits for the listening loop to report that it is running, in 5000 steps of at least 1 ms,
    // so roughly five seconds or more before giving up.
    for (int i = 0; i < 5000 && !server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server->is_running()) {
        Stop();
        return Fail("the server did not start");
    }
    return Ok();
}

// The server goes first: once its thread is joined, no handler can queue another map while the
// constructor stops. Repeated calls are expected, since the destructor calls this again after an
// explicit Stop, and the constructor's Stop then runs a second time.
void LocalizationService::Stop() {
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
    m_constructor.Stop();
}

// Returns the cached map, or reads and parses the file and caches the result. On failure it
// returns null and sets error; on success error is left untouched, which the loop in Handle relies
// on.
std::shared_ptr<const pp::LocalizationMap> LocalizationService::LoadMap(std::int32_t id, std::string& error) {
    {
        std::lock_guard lock(m_cacheMutex);
        if (auto it = m_cache.find(id); it != m_cache.end()) return it->second;
    }
    // The lock is not held while reading and parsing, so a slow load does not hold up requests for
    // other maps.
    auto bytes = m_workspace.ReadMapFile(id);
    if (!bytes) {
        error = "map " + std::to_string(id) + " cannot be read";
        return nullptr;
    }
    std::string why;
    auto data = pp::ParseMap(*bytes, &why);
    if (!data) {
        error = "map " + std::to_string(id) + " is damaged: " + why;
        return nullptr;
    }
    auto map = pp::LocalizationMap::Make(std::move(*data));
    std::lock_guard lock(m_cacheMutex);
    // If two requests loaded the same map at once, emplace keeps the first entry and both callers
    // get that one.
    return m_cache.emplace(id, std::move(map)).first->second;
}

void LocalizationService::Route(httplib::Server& server) {
    // Set before routing and read by the logger, which run on the same worker thread for a given
    // request. Being thread-local, it is not overwritten by requests on other threads.
    static thread_local std::chrono::steady_clock::time_point started;
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        started = std::chrono::steady_clock::now();
        // Judged on the headers, before the body is read: the HTTP library
        // bounds a body by its Content-Length only, so one without (chunked
        // or read to the end) is refused as well.
        const bool hasLength = req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
        std::size_t length = 0;
        if (hasLength) {
            const std::string text = req.get_header_value("Content-Length");
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
            // A length that is no number, has trailing text such as "12abc", or overflows becomes
            // the largest value and so fails the size check below.
            if (ec != std::errc() || end != text.data() + text.size()) length = SIZE_MAX;
        }
        if (req.method == "POST" && (!hasLength || length > m_options.maxBodyBytes)) {
            res.status = 413;
            // The body is still unread on the connection. If the connection were kept, those bytes
            // would be taken for the next request.
            res.set_header("Connection", "close");
            res.set_content(Error(hasLength ? "the body is larger than " + std::to_string(m_options.maxBodyBytes) + " bytes"
                                            : "the body must come with a Content-Length")
                                .dump(),
                            "application/json; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char line[512];
        // snprintf cuts a long path off at the buffer's size, so such a line loses its status and
        // timing.
        std::snprintf(line, sizeof(line), "%s %s %d (%zu bytes in, %zu bytes out, %.1f ms)", req.method.c_str(),
                      req.path.c_str(), res.status, req.body.size(), res.body.size(), ms);
        m_log(line);
    });
    // The captured group is the endpoint name. Paths with capitals, further slashes or other
    // characters do not match and never reach Handle.
    server.Post(R"(/([a-z0-9]+))", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
}

// Each branch only fills answer, and the single set_content at the end sends it. The status is
// touched only for malformed requests, unknown endpoints and exceptions; other failures travel in
// the "error" field.
void LocalizationService::Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string endpoint = req.matches[1];
    // These bodies are a JSON header, one zero byte and then the image; the others are JSON alone.
    const bool binary = endpoint == "capture" || endpoint == "localize" || endpoint == "geolocalize";
    Json answer;
    try {
        Call call;
        std::string_view body(req.body);
        if (binary) {
            // The first zero byte is the divider, because valid JSON text cannot contain a raw
            // one; zeros inside the image do not matter. With the header {"bank":0} the zero is at
            // offset 10 and the image starts at 11.
            const std::size_t zero = body.find('\0');
            if (zero == std::string_view::npos) throw BadRequest("the body has no zero byte after its JSON header");
            // Taken before body is cut down to the header, since both are views of the same bytes.
            call.image = body.substr(zero + 1);
            body = body.substr(0, zero);
        }
        const platform::files::JsonLimits limits{.maxBytes = m_options.maxHeaderBytes, .maxDepth = 8};
        // Checked separately from parsing so that the answer can name the broken limit. For
        // endpoints without an image the limit applies to the whole body.
        if (auto bounds = platform::files::CheckJsonBounds(body, limits); !bounds) throw BadRequest(bounds.error());
        auto header = platform::files::ParseJson<Json>(body, limits);
        if (!header || !header->is_object()) throw BadRequest("the body is not a JSON object");
        call.header = std::move(*header);
        call.bank = Integer(call.header, "bank");
        // A missing bank is 0. Checking here, ahead of the dispatch, means each branch can use
        // call.bank as it is.
        if (call.bank < 0 || call.bank >= m_options.bankMax) {
            throw BadRequest("\"bank\" must lie in 0 … " + std::to_string(m_options.bankMax - 1));
        }
        const Json& h = call.header;

        if (endpoint == "capture") {
            CaptureRecord r;
            r.run = Integer(h, "run");
            r.index = Integer(h, "index");
            r.anchor = Flag(h, "anchor");
            r.intrinsics = Intrinsics(h);
            // Service frame → engine frame.
            r.position = {Number(h, "px"), Number(h, "py"), -Number(h, "pz")};
            cv::Matx33d rs(Number(h, "r00"), Number(h, "r01"), Number(h, "r02"), Number(h, "r10"), Number(h, "r11"),
                           Number(h, "r12"), Number(h, "r20"), Number(h, "r21"), Number(h, "r22"));
            const cv::Matx33d f(1, 0, 0, 0, 1, 0, 0, 0, -1);
            // Mirrors z on both sides, which flips the sign of r02, r12, r20 and r21 and leaves
            // the determinant unchanged.
            const cv::Matx33d re = f * rs * f;
            // A rotation's transpose times itself is the identity; 1e-3 leaves room for float
            // rounding. The determinant test refuses mirrorings, which pass the first test.
            // Left-out entries read as 0, so a header without a matrix is refused.
            if (cv::norm(re.t() * re - cv::Matx33d::eye()) > 1e-3 || cv::determinant(re) <= 0) {
                throw BadRequest("\"r00\" … \"r22\" are not a rotation");
            }
            r.rotation = pp::MatrixToQuat(re);
            r.latitude = Number(h, "latitude");
            r.longitude = Number(h, "longitude");
            r.altitude = Number(h, "altitude");
            (void)Luminance(call.image, m_options.maxImagePixels);  // refuses what does not decode
            // A full workspace is a job error, not a malformed request, so the HTTP status stays
            // normal.
            if (m_workspace.CaptureCount(call.bank) >= static_cast<std::size_t>(m_options.imageMax)) {
                answer = Error("the workspace holds the most images it can (" + std::to_string(m_options.imageMax) + ")");
            } else {
                auto stored = m_workspace.AddCapture(
                    call.bank, r,
                    platform::files::ByteView(reinterpret_cast<const std::uint8_t*>(call.image.data()), call.image.size()));
                if (stored) {
                    answer = None();
                    answer["path"] = *stored;
                } else {
                    answer = Error(stored.error());
                }
            }
        } else if (endpoint == "clear") {
            const std::size_t removed = m_workspace.ClearCaptures(call.bank, Flag(h, "anchor"));
            m_log("cleared " + std::to_string(removed) + " images of bank " + std::to_string(call.bank));
            answer = None();
        } else if (endpoint == "construct") {
            ConstructionSettings settings;
            settings.featureCount = Integer(h, "featureCount");
            settings.windowSize = Integer(h, "windowSize");
            settings.preservePoses = Flag(h, "preservePoses");
            const std::string name = Text(h, "name");
            auto map = m_workspace.CreateMap(call.bank, name, m_options.minImages);
            if (!map) {
                answer = Error(map.error());
            } else {
                // Queued only after the record exists, because the constructor is given nothing
                // but its id and the settings. The reply goes out without waiting for the build.
                m_constructor.Enqueue(map->id, settings);
                answer = None();
                answer["id"] = map->id;
                answer["size"] = map->size;
            }
        } else if (endpoint == "delete") {
            const std::int32_t id = Integer(h, "id");
            auto map = m_workspace.FindMap(id);
            if (!map) {
                answer = Error(NotFound(id));
            } else if (IsBuilding(*map)) {
                answer = Error("map " + std::to_string(id) + " is still being built");
            } else if (auto deleted = m_workspace.DeleteMap(id); !deleted) {
                answer = Error(deleted.error());
            } else {
                // Without this, localize could keep a deleted map in memory. A request already
                // using the map holds its own shared pointer and can finish.
                std::lock_guard lock(m_cacheMutex);
                m_cache.erase(id);
                answer = None();
            }
        } else if (endpoint == "ecef") {
            const std::int32_t id = Integer(h, "id");
            auto map = m_workspace.FindMap(id);
            if (!map) {
                answer = Error(NotFound(id));
            } else {
                answer = None();
                // All zeros when the map has no georeference; that is not reported as an error.
                answer["ecef"] = map->mapToEcef;
            }
        } else if (endpoint == "list" || endpoint == "geolist") {
            const bool geo = endpoint == "geolist";
            const cv::Vec3d at(Number(h, "latitude"), Number(h, "longitude"), 0);
            const double radius = Number(h, "radius");
            Json jobs = Json::array();
            for (const MapRecord& r : m_workspace.Maps()) {
                if (r.bank != call.bank) continue;
                // GroundDistance gives infinity for a position it cannot convert, so such a map is
                // left out for any finite radius. A missing radius is 0. Maps still being built
                // are listed here, unlike in geolocalize.
                if (geo && (!IsGeoreferenced(r) || GroundDistance(at, {r.latitude, r.longitude, 0}) > radius)) continue;
                jobs.push_back(JobJson(r));
            }
            answer = None();
            answer["count"] = jobs.size();
            answer["jobs"] = std::move(jobs);
        } else if (endpoint == "mapb64") {
            const std::int32_t id = Integer(h, "id");
            auto map = m_workspace.FindMap(id);
            if (!map) {
                answer = Error(NotFound(id));
            } else if (map->status != "done") {
                answer = Error("map " + std::to_string(id) + " is " + map->status);
            } else if (auto bytes = m_workspace.ReadMapFile(id); !bytes) {
                answer = Error(bytes.error());
            } else {
                answer = None();
                // Computed over the raw file, so a client has to decode the base64 before
                // comparing.
                answer["sha256_al"] = platform::files::Sha256Hex(*bytes, platform::files::HexCase::Lower);
                answer["b64"] = platform::files::Base64Encode(*bytes);
            }
        } else if (endpoint == "localize" || endpoint == "geolocalize") {
            const std::array<double, 4> intrinsics = Intrinsics(h);
            pp::LocalizerOptions options;
            if (!pp::LocalizerOptionsFromParams(Integer(h, "param1"), Integer(h, "param2"),
                                                static_cast<float>(Number(h, "param3")),
                                                static_cast<float>(Number(h, "param4")), 1, INT32_MAX, options)) {
                throw BadRequest("\"param1\" … \"param4\" are out of range");
            }
            std::vector<std::int32_t> ids;
            if (endpoint == "localize") {
                const Json* list = Member(h, "mapIds");
                // A missing or null list is accepted and leaves no maps to search.
                if (list != nullptr && !list->is_array()) throw BadRequest("\"mapIds\" must be a list");
                if (list != nullptr) {
                    for (const Json& item : *list) {
                        if (!item.is_object()) throw BadRequest("\"mapIds\" must hold objects {\"id\": n}");
                        ids.push_back(Integer(item, "id"));
                    }
                }
            } else {
                const cv::Vec3d at(Number(h, "latitude"), Number(h, "longitude"), 0);
                const double radius = Number(h, "radius");
                for (const MapRecord& r : m_workspace.Maps()) {
                    // Unfinished maps are skipped here, whereas one named in localize's "mapIds"
                    // makes the whole request fail below.
                    if (r.status == "done" && IsGeoreferenced(r) &&
                        GroundDistance(at, {r.latitude, r.longitude, 0}) <= radius) {
                        ids.push_back(r.id);
                    }
                }
            }
            // Decoded only after the cheaper header checks have passed.
            const pp::DecodedImage image = Luminance(call.image, m_options.maxImagePixels);

            std::vector<std::shared_ptr<const pp::LocalizationMap>> maps;
            std::string error;
            // Stops at the first map that cannot be used. Since none is skipped, maps and ids stay
            // in step, and the localizer's mapIndex is a valid index into ids.
            for (std::int32_t id : ids) {
                auto record = m_workspace.FindMap(id);
                if (!record) {
                    error = NotFound(id);
                } else if (record->status != "done") {
                    error = "map " + std::to_string(id) + " is " + record->status;
                } else if (auto map = LoadMap(id, error)) {
                    maps.push_back(std::move(map));
                }
                if (!error.empty()) break;
            }
            if (!error.empty()) {
                answer = Error(error);
            } else {
                pp::LocalizeImage input;
                // Only a pointer is handed over, so image has to stay alive until Localize
                // returns.
                input.pixels = image.pixels.data();
                input.width = image.width;
                input.height = image.height;
                input.intrinsics = intrinsics;
                const auto outcome = pp::Localizer(options).Localize(input, maps);
                answer = None();
                answer["success"] = outcome.has_value();
                // Without a match the map is 0 and the rotation below is all zeros; clients have
                // to look at "success", because "error" is "none" in both cases.
                answer["map"] = outcome ? ids[outcome->mapIndex] : 0;
                const pp::Pose pose = outcome ? outcome->pose : pp::Pose{};
                const cv::Matx33d r = outcome ? pp::QuatToMatrix(pose.rotation) : cv::Matx33d::zeros();
                // Sent in the engine frame, with no change of z, unlike the pose that capture
                // takes in.
                answer["px"] = Wire(pose.position[0]);
                answer["py"] = Wire(pose.position[1]);
                answer["pz"] = Wire(pose.position[2]);
                const char* keys[3][3] = {{"r00", "r01", "r02"}, {"r10", "r11", "r12"}, {"r20", "r21", "r22"}};
                for (int row = 0; row < 3; ++row) {
                    for (int col = 0; col < 3; ++col) answer[keys[row][col]] = Wire(r(row, col));
                }
                if (outcome) {
                    m_log("localized against map " + std::to_string(ids[outcome->mapIndex]) + " with " +
                          std::to_string(outcome->inliers) + " inliers");
                }
            }
        } else if (endpoint == "restore") {
            const std::int32_t id = Integer(h, "id");
            // The images go into the bank named by the request.
            auto restored = m_workspace.RestoreImages(id, call.bank);
            answer = restored ? None() : Error(restored.error());
        } else if (endpoint == "status") {
            answer = None();
            answer["imageCount"] = m_workspace.CaptureCount(call.bank);
            answer["bankMax"] = m_options.bankMax;
            answer["imageMax"] = m_options.imageMax;
            answer["eulaAccepted"] = true;
        } else {
            // Reached only after the body has parsed, so a malformed body gets 400 even when the
            // endpoint is unknown.
            res.status = 404;
            answer = Error("unknown endpoint \"" + endpoint + "\"");
        }
    } catch (const BadRequest& e) {
        // BadRequest derives from std::exception, so this handler has to stand before the general
        // one, or bad input would be answered as 500.
        res.status = 400;
        answer = Error(e.what());
    } catch (const std::exception& e) {
        res.status = 500;
        answer = Error(std::string("internal error: ") + e.what());
    }
    res.set_content(answer.dump(), "application/json; charset=utf-8");
}

}  // namespace servers::localization
