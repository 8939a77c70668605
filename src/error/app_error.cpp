/*
 * Renders an AppError as the text that callers search: a DbError is prefixed with "Database error:
 * ", and every other kind prefixes its text with its own label.
 */
#include "error/app_error.hpp"

namespace tavolen {

std::string AppError::display() const {
    if (const auto* db = std::get_if<db::DbError>(&detail_)) return "Database error: " + db->display();
    const auto& text = std::get<std::string>(detail_);
    switch (kind_) {
    case Kind::Config: return "Configuration error: " + text;
    case Kind::NotFound: return "Not found: " + text;
    case Kind::Internal: return "Internal error: " + text;
    case Kind::Plaid: return "Plaid API error: " + text;
    case Kind::ServiceUnavailable: return "Service unavailable: " + text;
    case Kind::Database: break;
    }
    // Kind::Database holding text rather than a DbError gets no prefix.
    return text;
}

}  // namespace tavolen
