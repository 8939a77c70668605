#pragma once

#include <string>
#include <string_view>

namespace tavolen::summary {

// The display name of a spending category code: the fixed names of the
// known codes, otherwise the code's underscore-separated words title-cased
// ("LOAN_DISBURSEMENTS" -> "Loan Disbursements").
std::string humanize_category(std::string_view code);

}  // namespace tavolen::summary
