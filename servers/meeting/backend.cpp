/*
 * Serves login, upload and download over HTTP for the users and client programs in an accounts
 * file. Login trades a password for a random token kept in m_tokens; Upload and Serve turn that
 * token back into a caller and then ask the room hooks whether the caller is in the room. Uploaded
 * files land in one folder per room under the storage path and are announced through the
 * addResource hook. Handlers run on the server's worker threads, so m_mutex guards the tokens and
 * m_storageMutex covers choosing and writing a file.
 */
#include "servers/meeting/backend.h"

#include <httplib.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/files/bounded_json.h"
#include "platform/files/file_names.h"
#include "platform/files/percent_encode.h"

namespace servers::meeting {

namespace fs = std::filesystem;
using platform::files::Fail;
using platform::files::Result;
using platform::files::Status;
using Json = nlohmann::json;

namespace {

constexpr int kSuccess = 20000;

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a secret was right.
bool SameSecret(std::string_view given, std::string_view secret) {
    // An empty configured secret matches nothing, and equal sizes keep given[i] in range in the
    // loop below.
    if (secret.empty() || given.size() != secret.size()) return false;
    unsigned char diff = 0;
    // XOR leaves a bit set wherever two characters differ, and OR keeps it: 'a' against 'b' gives
    // 0x61 ^ 0x62 = 3, so diff can no longer return to 0.
    for (std::size_t i = 0; i < secret.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return diff == 0;
}

// A form field, a multipart field or a header of that name.
std::string Value(const httplib::Request& req, const char* name) {
    // The order decides which value wins when a name is sent more than once. A field that is
    // missing reads as empty, which callers treat like a wrong value.
    if (req.has_param(name)) return req.get_param_value(name);
    if (req.has_file(name)) return req.get_file_value(name).content;
    if (req.has_header(name)) return req.get_header_value(name);
    return {};
}

// The body repeats the HTTP status times 100, so a 401 carries 40100.
void Answer(httplib::Response& res, int httpStatus, const std::string& message) {
    res.status = httpStatus;
    res.set_content(Json{{"status", httpStatus == 200 ? kSuccess : httpStatus * 100}, {"message", message}}.dump(),
                    "application/json");
}

// The last path component of a name from a request; empty when it is no
// plain file name.
std::string PlainName(std::string_view name) {
    // Both slash kinds count as separators, whatever the platform: "../../evil.txt" becomes
    // "evil.txt", while "dir/" leaves nothing and is refused.
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return {};
    return std::string(name);
}

}  // namespace


// Required fields are read with at(), which throws when one is missing, and the catch turns that
// into a failed Result. Optional ones use value() with a default. One bad entry fails the whole
// file, so no partial account list is returned.
Result<BackendAccounts> ParseBackendAccounts(std::string_view text) {
    auto parsed = platform::files::ParseJson<Json>(text, {.maxBytes = 1024 * 1024, .maxDepth = 8});
    if (!parsed) return Fail("accounts: " + parsed.error());
    const Json& doc = *parsed;
    if (!doc.is_object()) return Fail("accounts: not a JSON object");
    BackendAccounts accounts;
    try {
        for (const Json& c : doc.value("clients", Json::array())) {
            BackendClient client{c.at("clientId").get<std::string>(), c.at("clientSecret").get<std::string>()};
            if (client.clientId.empty() || client.clientSecret.empty()) return Fail("accounts: a client has an empty id or secret");
            accounts.clients.push_back(std::move(client));
        }
        for (const Json& u : doc.value("users", Json::array())) {
            // The values fill BackendUser by position, so their order must match the order of its
            // fields.
            BackendUser user{u.at("username").get<std::string>(), u.at("password").get<std::string>(),
                             u.at("id").get<std::uint32_t>(), u.value("nickName", std::string()),
                             u.value("token", std::string())};
            if (user.username.empty() || user.password.empty()) return Fail("accounts: a user has an empty name or password");
            if (!user.token.empty() && user.token.size() < 16) return Fail("accounts: a token issued in advance is too short");
            accounts.users.push_back(std::move(user));
        }
    } catch (const Json::exception& e) {
        return Fail(std::string("accounts: ") + e.what());
    }
    // Without a client no request could pass ClientKnown. An empty user list is accepted.
    if (accounts.clients.empty()) return Fail("accounts: no client credentials");
    return accounts;
}

Result<BackendAccounts> LoadBackendAccounts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return ParseBackendAccounts(text.str());
}

// Tokens issued in advance enter the map before any worker thread exists, so no lock is taken
// here. A user without a nickname is shown by id, so id 4 becomes "4".
Backend::Backend(BackendSettings settings, BackendRooms rooms, LogSink log)
    : m_settings(std::move(settings)), m_rooms(std::move(rooms)), m_log(std::move(log)),
      m_server(std::make_unique<httplib::Server>()) {
    for (const BackendUser& u : m_settings.accounts.users) {
        if (!u.token.empty()) m_tokens[u.token] = Caller{u.id, u.nickName.empty() ? std::to_string(u.id) : u.nickName};
    }
    Routes();
}

// The worker threads use the members, so they must have ended before any member is destroyed.
Backend::~Backend() { Stop(); }

Status Backend::Start() {
    std::error_code ec;
    fs::create_directories(m_settings.storage, ec);
    if (ec) return Fail("cannot create " + m_settings.storage.string() + ": " + ec.message());
    m_server->set_payload_max_length(m_settings.maxUploadBytes);
    if (m_settings.port == 0) {
        // With port 0 the system picks the port, and m_port keeps the real number for port(). Both
        // branches report failure as a negative value, so one check below covers them.
        m_port = m_server->bind_to_any_port(m_settings.host);
    } else {
        m_port = m_server->bind_to_port(m_settings.host, m_settings.port) ? m_settings.port : -1;
    }
    if (m_port <= 0) return Fail("cannot listen on " + m_settings.host + ":" + std::to_string(m_settings.port));
    // The socket is already bound here, so a bind failure reaches the caller of Start instead of
    // being lost on the thread.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return platform::files::Ok();
}

// The thread is not joinable before a successful Start or after an earlier Stop, so repeated calls
// do nothing. The server has to be told to stop first, or join would wait for a listen loop that
// never ends.
void Backend::Stop() {
    if (!m_thread.joinable()) return;
    m_server->stop();
    m_thread.join();
}

void Backend::Routes() {
    m_server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        m_log("api " + req.method + " " + req.path + " -> " + std::to_string(res.status));
    });
    m_server->Post("/new/token", [this](const httplib::Request& req, httplib::Response& res) { Login(req, res); });
    m_server->Post("/new/user/upload", [this](const httplib::Request& req, httplib::Response& res) { Upload(req, res); });
    // Each group matches one path segment without a slash; Serve reads them as room and file name.
    m_server->Get(R"(/new/files/([^/]+)/([^/]+))",
                  [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
}

bool Backend::ClientKnown(const httplib::Request& req) const {
    const std::string id = Value(req, "clientId");
    const std::string secret = Value(req, "clientSecret");
    bool known = false;
    for (const BackendClient& c : m_settings.accounts.clients) {
        known |= c.clientId == id && SameSecret(secret, c.clientSecret);
    }
    return known;
}

// Checks the client first, then the token. A header holding just the prefix is refused. The caller
// is returned as a copy, so it can be used after the lock is released.
std::optional<Backend::Caller> Backend::Authorized(const httplib::Request& req) const {
    if (!ClientKnown(req)) return std::nullopt;
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0) return std::nullopt;
    const std::string token = header.substr(kBearer.size());
    std::lock_guard lock(m_mutex);
    auto found = m_tokens.find(token);
    if (found == m_tokens.end()) return std::nullopt;
    return found->second;
}

// The room is asked on each request, so someone who has left loses access although the token still
// works. An unknown room or an unset hook counts as no membership.
bool Backend::IsMember(const std::string& room, std::uint32_t id) const {
    std::optional<ChannelStatus> status = m_rooms.status ? m_rooms.status(room) : std::nullopt;
    if (!status) return false;
    for (const MemberView& m : status->users) {
        if (m.id == id) return true;
    }
    return false;
}

// Makes 32 random bytes into 64 hex digits, two per byte: 175 gives 10 and 15, hence "af". The
// caller holds m_mutex, because m_seed is shared by the workers.
std::string Backend::NewToken() {
    std::uniform_int_distribution<unsigned> byte(0, 255);
    static const char* kHex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        unsigned b = byte(m_seed);
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

void Backend::Login(const httplib::Request& req, httplib::Response& res) {
    if (!ClientKnown(req)) return Answer(res, 401, "unknown client");
    const std::string username = Value(req, "username");
    const std::string password = Value(req, "password");
    const BackendUser* user = nullptr;
    for (const BackendUser& u : m_settings.accounts.users) {
        // The loop goes on after a match, so with duplicate entries the last one counts.
        if (u.username == username && SameSecret(password, u.password)) user = &u;
    }
    if (!user) return Answer(res, 401, "wrong username or password");
    std::string token;
    {
        std::lock_guard lock(m_mutex);
        token = NewToken();
        m_tokens[token] = Caller{user->id, user->nickName.empty() ? std::to_string(user->id) : user->nickName};
    }
    m_log("api login " + std::to_string(user->id));
    res.set_content(Json{{"status", kSuccess}, {"message", "success"}, {"data", {{"id", user->id}, {"token", token}}}}.dump(),
                    "application/json");
}

// The token, the names and the membership are checked in that order before the disk is touched, so
// a refused upload leaves no room folder behind.
void Backend::Upload(const httplib::Request& req, httplib::Response& res) {
    std::optional<Caller> caller = Authorized(req);
    if (!caller) return Answer(res, 401, "unauthorized");
    const std::string room = Value(req, "roomCode");
    if (!req.has_file("files")) return Answer(res, 400, "no file part \"files\"");
    const httplib::MultipartFormData& part = req.get_file_value("files");
    const std::string name = PlainName(part.filename);
    Result<fs::path> roomFolder = platform::files::ConfineName(m_settings.storage, room);
    if (!roomFolder || name.empty()) return Answer(res, 400, "not a room code or file name");
    if (!IsMember(room, caller->id)) return Answer(res, 403, "not a member of the room");

    fs::path stored;
    {
        // Held from picking the name until the file is written. Otherwise two uploads of "a.jpg"
        // could both find the same name free and one would overwrite the other.
        std::lock_guard lock(m_storageMutex);
        std::error_code ec;
        fs::create_directories(*roomFolder, ec);
        Result<fs::path> free = platform::files::FreeName(*roomFolder, name);
        if (ec || !free) return Answer(res, 500, "cannot store the file");
        stored = *free;
        std::ofstream out(stored, std::ios::binary);
        out.write(part.content.data(), static_cast<std::streamsize>(part.content.size()));
        // Closing flushes the buffer, so a full disk may show up only here. The stream is
        // therefore tested after the close, and a partly written file is removed.
        out.close();
        if (!out) {
            fs::remove(stored, ec);
            return Answer(res, 500, "cannot store the file");
        }
    }
    // The link uses the stored name and fileName the name that was sent. A second "a.jpg" stored
    // as "a(1).jpg" gets the link "/files/R1/a%281%29.jpg" but is still listed as "a.jpg".
    ShareResource resource{"/files/" + platform::files::PercentEncode(room) + "/" + platform::files::PercentEncode(stored.filename().string()),
                           caller->nickName, caller->id, name};
    if (m_rooms.addResource) m_rooms.addResource(room, resource);
    m_log("api upload " + room + " " + stored.filename().string() + " (" + std::to_string(part.content.size()) +
          " bytes) by " + std::to_string(caller->id));
    res.set_content(Json{{"status", kSuccess},
                         {"message", "success"},
                         {"data",
                          {{"fileName", resource.fileName},
                           {"uploader", resource.uploader},
                           {"nickName", resource.nickName},
                           {"url", resource.url}}}}
                        .dump(),
                    "application/json");
}

void Backend::Serve(const httplib::Request& req, httplib::Response& res) {
    std::optional<Caller> caller = Authorized(req);
    if (!caller) return Answer(res, 401, "unauthorized");
    const std::string room = req.matches[1];
    const std::string name = req.matches[2];
    Result<fs::path> roomFolder = platform::files::ConfineName(m_settings.storage, room);
    if (!roomFolder) return Answer(res, 400, "not a room code");
    Result<fs::path> file = platform::files::ConfineName(*roomFolder, name);
    if (!file) return Answer(res, 400, "not a file name");
    if (!IsMember(room, caller->id)) return Answer(res, 403, "not a member of the room");
    std::error_code ec;
    // symlink_status does not follow links, so a link in the room folder gets a 404, as do a
    // folder and a missing file.
    if (!fs::is_regular_file(fs::symlink_status(*file, ec))) return Answer(res, 404, "no such file");
    std::ifstream in(*file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in && !in.eof()) return Answer(res, 500, "cannot read the file");
    res.set_content(content.str(), "application/octet-stream");
}

}  // namespace servers::meeting
