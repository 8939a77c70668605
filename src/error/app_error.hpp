#pragma once
// The finance core's error. Callers that must tell errors apart search the
// display text (e.g. for "ITEM_LOGIN_REQUIRED"), so the text is the contract.

#include <string>
#include <variant>

#include "db/db_error.hpp"
#include "error/result.hpp"

namespace tavolen {

class AppError {
public:
    enum class Kind { Config, Database, NotFound, Internal, Plaid, ServiceUnavailable };

    static AppError config(std::string text) { return AppError(Kind::Config, std::move(text)); }
    static AppError not_found(std::string text) { return AppError(Kind::NotFound, std::move(text)); }
    static AppError internal(std::string text) { return AppError(Kind::Internal, std::move(text)); }
    static AppError plaid(std::string text) { return AppError(Kind::Plaid, std::move(text)); }
    static AppError service_unavailable(std::string text) {
        return AppError(Kind::ServiceUnavailable, std::move(text));
    }
    // An SQL error passed up by an operation becomes the Database case.
    AppError(db::DbError error) : kind_(Kind::Database), detail_(std::move(error)) {}

    Kind kind() const { return kind_; }
    // The SQL layer's error of the Database case; nullptr for the other cases.
    const db::DbError* database_error() const { return std::get_if<db::DbError>(&detail_); }

    std::string display() const;

private:
    AppError(Kind kind, std::string text) : kind_(kind), detail_(std::move(text)) {}

    Kind kind_;
    std::variant<std::string, db::DbError> detail_;
};

template <typename T>
using AppResult = Result<T, AppError>;

}  // namespace tavolen
