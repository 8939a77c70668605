#pragma once
// The error of every command: one message string, delivered to the pages as
// the rejection value.

#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "error/result.hpp"

namespace tavolen_lib {

struct CommandError {
    std::string message;

    CommandError() = default;
    explicit CommandError(std::string text) : message(std::move(text)) {}
    // A finance-core failure answers its display text unchanged.
    CommandError(const tavolen::AppError& error) : message(error.display()) {}
    // An SQL-layer failure of a command's own statement: its text, no prefix.
    CommandError(const tavolen::db::DbError& error) : message(error.display()) {}

    // What failed in front of the finance core's text: "sync failed: Database error: ...".
    static CommandError prefixed(std::string_view prefix, const tavolen::AppError& error) {
        return CommandError(std::string(prefix) + error.display());
    }
};

template <typename T>
using CommandResult = tavolen::Result<T, CommandError>;

}  // namespace tavolen_lib
