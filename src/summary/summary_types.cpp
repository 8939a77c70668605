/*
 * Maps the summary enums to text and back, and a week count to a stage. Each switch covers every
 * enumerator, so its trailing return is reached only for a value outside the enum.
 * parse_status_text compares against status_text, so the JSON words are spelled in one place.
 */
#include "summary/summary_types.hpp"

namespace tavolen::summary {

std::string_view status_text(SummaryStatus status) {
    switch (status) {
        case SummaryStatus::Fine: return "fine";
        case SummaryStatus::HeadsUp: return "heads_up";
        case SummaryStatus::ActionNeeded: return "action_needed";
    }
    return "fine";
}

std::string_view status_log_name(SummaryStatus status) {
    switch (status) {
        case SummaryStatus::Fine: return "Fine";
        case SummaryStatus::HeadsUp: return "HeadsUp";
        case SummaryStatus::ActionNeeded: return "ActionNeeded";
    }
    return "Fine";
}

std::optional<SummaryStatus> parse_status_text(std::string_view text) {
    for (auto status : {SummaryStatus::Fine, SummaryStatus::HeadsUp, SummaryStatus::ActionNeeded})
        if (status_text(status) == text) return status;
    return std::nullopt;
}

TtmStage stage_for_weeks(std::uint64_t weeks_since_signup) {
    // Weeks 0 to 3 are Mirror, 4 to 26 are Patterns, and 27 and up are Consequence.
    if (weeks_since_signup < 4) return TtmStage::Mirror;
    if (weeks_since_signup < 27) return TtmStage::Patterns;
    return TtmStage::Consequence;
}

std::string_view stage_log_name(TtmStage stage) {
    switch (stage) {
        case TtmStage::Mirror: return "Mirror";
        case TtmStage::Patterns: return "Patterns";
        case TtmStage::Consequence: return "Consequence";
    }
    return "Mirror";
}

}  // namespace tavolen::summary
