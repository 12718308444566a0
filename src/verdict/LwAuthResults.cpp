#include "verdict/LwAuthResults.h"

#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// The value without comments ("(...)", nested, outside quoted strings); a comment
// becomes a blank.
[[nodiscard]] std::string WithoutComments(std::string_view value)
{
    std::string out;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size() && (quoted || depth > 0)) {
            if (depth == 0) out.append(value.substr(i, 2));
            ++i;
        } else if (quoted) {
            out += c;
            if (c == '"') quoted = false;
        } else if (c == '(') {
            if (depth++ == 0) out += ' ';
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
            if (c == '"') quoted = true;
        }
    }
    return out;
}

// Splits at separator outside quoted strings.
[[nodiscard]] std::vector<std::string> SplitOutsideQuotes(std::string_view text, char separator)
{
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\' && i + 1 < text.size()) {
            pieces.back() += text.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == separator && !quoted) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

[[nodiscard]] std::string Unquoted(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Words separated by blanks, with the blanks around "=" removed ("dkim = pass" -> "dkim=pass").
[[nodiscard]] std::vector<std::string> Words(std::string_view piece)
{
    std::string joined;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank) {
            const std::size_t next = piece.find_first_not_of(" \t\r\n", i);
            const bool beforeEquals = next != std::string_view::npos && piece[next] == '=';
            const bool afterEquals = !joined.empty() && joined.back() == '=';
            if (!beforeEquals && !afterEquals) joined += ' ';
            continue;
        }
        joined += c;
    }
    std::vector<std::string> words;
    for (std::string& word : SplitOutsideQuotes(joined, ' '))
        if (!word.empty()) words.push_back(std::move(word));
    return words;
}

[[nodiscard]] std::optional<TLwAuthMethodResult> ParseResult(std::string_view piece)
{
    const std::vector<std::string> words = Words(piece);
    if (words.empty()) return std::nullopt;
    const std::size_t equals = words[0].find('=');
    if (equals == std::string::npos || equals == 0) return std::nullopt;
    TLwAuthMethodResult result;
    result.Method = LowerCase(words[0].substr(0, equals));
    if (const std::size_t slash = result.Method.find('/'); slash != std::string::npos) result.Method.resize(slash);
    result.Result = LowerCase(Unquoted(words[0].substr(equals + 1)));
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) continue;
        result.Properties.emplace_back(LowerCase(words[i].substr(0, eq)), Unquoted(words[i].substr(eq + 1)));
    }
    return result;
}

// A host name or similar token: no blanks, controls or "=", at most a domain name's length.
[[nodiscard]] bool IsPlausibleAuthservId(std::string_view id)
{
    constexpr std::size_t kMaxLength = 255;
    if (id.empty() || id.size() > kMaxLength) return false;
    for (char c : id) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '=') return false;
    }
    return true;
}

}  // namespace

std::string TLwAuthMethodResult::Property(std::string_view key) const
{
    for (const auto& [name, value] : Properties)
        if (name == key) return value;
    return {};
}

const TLwAuthMethodResult* TLwAuthResults::Find(std::string_view method, std::string_view result) const
{
    for (const TLwAuthMethodResult& r : Results)
        if (r.Method == method && r.Result == result) return &r;
    return nullptr;
}

bool TLwAuthResults::Has(std::string_view method, std::string_view result) const
{
    return Find(method, result) != nullptr;
}

std::optional<TLwAuthResults> ParseAuthenticationResults(std::string_view value)
{
    const std::vector<std::string> pieces = SplitOutsideQuotes(WithoutComments(value), ';');
    // The first piece: the authserv-id, perhaps followed by a version number.
    const std::vector<std::string> head = Words(pieces.front());
    if (head.empty()) return std::nullopt;
    TLwAuthResults results;
    results.AuthservId = LowerCase(Unquoted(head.front()));
    if (!IsPlausibleAuthservId(results.AuthservId)) return std::nullopt;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (auto result = ParseResult(pieces[i])) results.Results.push_back(std::move(*result));
    return results;
}

}  // namespace lw
