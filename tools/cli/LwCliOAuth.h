// letterwell-cli login, and access tokens for the commands of an OAuth 2.0 account.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "LwCliArgs.h"
#include "auth/LwOAuth.h"

namespace lw::cli {

// login --account NAME: the browser step, then the refresh token kept for the account.
[[nodiscard]] int RunLogin(const TCliArgs& args);

// The access tokens of the account for one session; a refresh token that the provider
// rotates is kept at once. Raises EUsageError when the account was never signed in.
[[nodiscard]] std::unique_ptr<TLwOAuthSession> AccountOAuthSession(const TConnectionOptions& c,
                                                                   const std::string& refreshToken);

}  // namespace lw::cli
