/*
 * Turns the weekly notification into a small JSON file in the data directory and back again.
 * store_request serialises the three text fields and hands them to write_private_file, which
 * replaces the file whole. load_request reads at most kMaxRequestFileBytes and passes the text to
 * parse_request, which needs every field to be a string. remove_request deletes the file. All four
 * go through request_path, so writer, reader and remover agree on one file name.
 */
#include "notifications/notification_request.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/bounded_read.hpp"
#include "notifications/private_file.hpp"

namespace tavolen_lib::notifications {

NotificationRequest weekly_request(std::string body) {
    return {std::string(kWeeklyIdentifier), std::string(kWeeklyTitle), std::move(body)};
}

std::filesystem::path request_path(const std::filesystem::path& data_dir) { return data_dir / kRequestFileName; }

tavolen::Result<void, std::string> store_request(const std::filesystem::path& data_dir,
                                                 const NotificationRequest& request) {
    // ordered_json keeps identifier, title and body in insertion order in the written file.
    nlohmann::ordered_json json = {
        {"identifier", request.identifier}, {"title", request.title}, {"body", request.body}};
    // Text that is not UTF-8 is shown with replacement characters, not refused.
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return write_private_file(request_path(data_dir), text);
}

tavolen::Result<NotificationRequest, std::string> parse_request(std::string_view text) {
    // Parsing with exceptions turned off yields a discarded value on malformed text, so bad input
    // becomes a failure result instead of a throw.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return tavolen::fail("the stored notification request is not valid JSON");
    NotificationRequest request;
    // Each key is paired with the member it fills. The first missing or non-string field ends
    // parsing, so a partial request is never returned, and extra keys are ignored.
    for (auto [key, field] : {std::pair{"identifier", &request.identifier}, std::pair{"title", &request.title},
                              std::pair{"body", &request.body}}) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return tavolen::fail(std::string("the stored notification request has no text \"") + key + "\"");
        *field = it->get<std::string>();
    }
    return request;
}

tavolen::Result<NotificationRequest, std::string> load_request(const std::filesystem::path& data_dir) {
    const auto path = request_path(data_dir);
    std::ifstream in(path, std::ios::binary);
    if (!in) return tavolen::fail("no stored notification request at " + path.string());
    std::string text;
    if (!tavolen::read_at_most(in, kMaxRequestFileBytes, text))
        return tavolen::fail("the stored notification request is larger than " + std::to_string(kMaxRequestFileBytes) +
                             " bytes");
    return parse_request(text);
}

tavolen::Result<void, std::string> remove_request(const std::filesystem::path& data_dir) {
    const auto path = request_path(data_dir);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return tavolen::fail("failed to remove " + path.string() + ": " + ec.message());
    return {};
}

}  // namespace tavolen_lib::notifications
