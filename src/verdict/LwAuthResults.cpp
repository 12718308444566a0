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

// The pieces of text between separators outside quoted strings, as views into text.
[[nodiscard]] std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Reads the words of one piece: tokens, "=" and quoted strings, blanks between them.
class TWordReader {
public:
    explicit TWordReader(std::string_view text) : FText(text) {}

    [[nodiscard]] bool AtEnd()
    {
        SkipBlanks();
        return FPos >= FText.size();
    }
    // Takes "=" when it comes next.
    bool TakeEquals()
    {
        SkipBlanks();
        if (FPos >= FText.size() || FText[FPos] != '=') return false;
        ++FPos;
        return true;
    }
    // A name: up to a blank or "=".
    [[nodiscard]] std::string_view Name()
    {
        SkipBlanks();
        const std::size_t start = FPos;
        while (FPos < FText.size() && !IsBlank(FText[FPos]) && FText[FPos] != '=') ++FPos;
        return FText.substr(start, FPos - start);
    }
    // A value: a quoted string (unquoted) or a token up to a blank.
    [[nodiscard]] std::string Value()
    {
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == '"') {
            std::string out;
            for (++FPos; FPos < FText.size() && FText[FPos] != '"'; ++FPos) {
                if (FText[FPos] == '\\' && FPos + 1 < FText.size()) ++FPos;
                out += FText[FPos];
            }
            ++FPos;
            return out;
        }
        const std::size_t start = FPos;
        while (FPos < FText.size() && !IsBlank(FText[FPos])) ++FPos;
        return std::string(FText.substr(start, FPos - start));
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void SkipBlanks()
    {
        while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
    }

    std::string_view FText;
    std::size_t FPos = 0;
};

// "method[/version] = result property=value ...", or nothing when it is not one.
[[nodiscard]] std::optional<TLwAuthMethodResult> ParseResult(std::string_view piece)
{
    TWordReader words(piece);
    std::string_view method = words.Name();
    if (method.empty() || !words.TakeEquals()) return std::nullopt;
    method = method.substr(0, method.find('/'));
    TLwAuthMethodResult result;
    result.Method = LowerCase(method);
    result.Result = LowerCase(words.Value());
    while (!words.AtEnd()) {
        const std::string_view key = words.Name();
        if (!words.TakeEquals()) {
            (void)words.Value();  // a word that is no property
            continue;
        }
        std::string value = words.Value();
        if (!key.empty()) result.Properties.emplace_back(LowerCase(key), std::move(value));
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
    // Comments are rare: the value is copied without them only when it has one.
    const std::string uncommented = value.find('(') == std::string_view::npos ? std::string() : WithoutComments(value);
    const std::string_view text = value.find('(') == std::string_view::npos ? value : std::string_view(uncommented);
    const std::vector<std::string_view> pieces = SplitOutsideQuotes(text, ';');
    // The first piece: the authserv-id, perhaps followed by a version number.
    TWordReader head(pieces.front());
    if (head.AtEnd()) return std::nullopt;
    TLwAuthResults results;
    results.AuthservId = LowerCase(head.Value());
    if (!IsPlausibleAuthservId(results.AuthservId)) return std::nullopt;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (auto result = ParseResult(pieces[i])) results.Results.push_back(std::move(*result));
    return results;
}

}  // namespace lw
