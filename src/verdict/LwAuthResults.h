// Authentication-Results header fields (RFC 8601): who checked the message
// (the authserv-id) and what each method (dkim, spf, dmarc ...) found.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

struct TLwAuthMethodResult {
    std::string Method;  // lower case: "dkim", "spf", "dmarc", ...
    std::string Result;  // lower case: "pass", "fail", "none", "softfail", ...
    // The properties as written ("header.d=example.org", "smtp.mailfrom=a@b"), keys in lower case.
    std::vector<std::pair<std::string, std::string>> Properties;

    // The value of the first property named key ("header.d"), or empty.
    [[nodiscard]] std::string Property(std::string_view key) const;
};

struct TLwAuthResults {
    std::string AuthservId;  // lower case
    std::vector<TLwAuthMethodResult> Results;

    // Whether a result of method has the given result.
    [[nodiscard]] bool Has(std::string_view method, std::string_view result) const;
    // The first result of method with the given result, or nullptr.
    [[nodiscard]] const TLwAuthMethodResult* Find(std::string_view method, std::string_view result) const;
};

// Parses one field value: "mx.example.net; dkim=pass header.d=a.org; spf=fail
// (comment) smtp.mailfrom=b.org". Comments go; "none" gives no results. Returns
// nothing when the value has no authserv-id.
[[nodiscard]] std::optional<TLwAuthResults> ParseAuthenticationResults(std::string_view value);

}  // namespace lw
