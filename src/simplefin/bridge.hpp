#pragma once
// The two requests a SimpleFIN bridge answers: the one-time claim of the
// access URL and the account set behind it. No store involved; every
// failure is the Internal case with the text the command layer shows.

#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "http/http_client.hpp"
#include "simplefin/account_set.hpp"

namespace tavolen::simplefin {

// POSTs to the claim URL inside the setup token; answers the access URL.
AppResult<std::string> claim_access_url(const http::HttpClient& http, std::string_view setup_token);

// GETs the accounts endpoint of the access URL, its userinfo sent as HTTP Basic credentials.
AppResult<SimplefinAccountSet> fetch_accounts(const http::HttpClient& http, std::string_view access_url);

// The URL of the accounts endpoint: trailing slashes dropped, "/accounts" appended.
std::string accounts_url(std::string_view access_url);

}  // namespace tavolen::simplefin
