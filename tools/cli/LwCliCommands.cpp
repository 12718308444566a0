/*
 * Carries out one letterwell-cli command and returns its exit status. RunCli parses the arguments
 * and either answers at once or passes a server command to RunWithServer, which completes the
 * connection options from the account, obtains the secret, opens a TSession and hands that to one
 * of the Run functions. Results go to standard output and messages to standard error, so that
 * output can be piped. Errors travel as exceptions to the nearest handler, where Describe picks
 * the wording and status and Fail prints them. Senders and subjects are made printable for the
 * terminal, or escaped by JsonString for JSON.
 */
#include "LwCliCommands.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "LwCliAccount.h"
#include "LwCliArgs.h"
#include "LwCliDelete.h"
#include "LwCliJson.h"
#include "LwCliOAuth.h"
#include "LwCliTerminal.h"
#include "LwCliText.h"
#include "message/LwMessage.h"
#include "message/LwMessageFile.h"
#include "message/LwMessageUtils.h"
#include "message/LwMessageBody.h"
#include "message/LwTextRendering.h"
#include "rtl/LwException.h"
#include "net/LwDeletedRecord.h"
#include "net/LwHeaderCache.h"
#include "net/LwMailboxListing.h"
#include "net/LwPOP3.h"
#include "rtl/LwCharset.h"
#include "rtl/LwSafeFileName.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"
#include "verdict/LwSenderDisplay.h"
#include "verdict/LwSenderLists.h"
#include "verdict/LwVerdict.h"

namespace lw::cli {

namespace {

// ------------------------------------------------------------------ text helpers

// A field of one line as printed: header text as shown (see ShownText), with every
// control character that is left shown visibly.
[[nodiscard]] std::string OneLine(std::string_view text)
{
    return VisibleText(ShownText(text));
}

// Text of a message or part in the terminal's UTF-8: converted from its charset;
// without one, valid UTF-8 is kept and anything else is read as Windows-1252.
[[nodiscard]] std::string ToUtf8(const std::string& text, const std::string& charset)
{
    std::string out;
    // A conversion that fails, for instance because the charset is unknown, falls through to the
    // guesses below as if no charset had been named.
    if (!charset.empty() && TryConvertCharset(text, charset, "UTF-8", out)) return out;
    if (IsValidUtf8(text)) return text;
    // UTF-8 has to be tested first, since its multi-byte characters would also pass as
    // Windows-1252 and come out garbled. A lone byte E9 is not valid UTF-8 and becomes an e with
    // an acute accent here.
    if (TryConvertCharset(text, "WINDOWS-1252", "UTF-8", out)) return out;
    // The last resort is the unconverted text, so callers still have to pass the result through
    // VisibleText before printing it.
    return text;
}

[[nodiscard]] std::string AddressText(const TLwEMailAddressItem& item)
{
    // VisibleText comes last, because the name and address are the sender's own text and may hold
    // control characters.
    return VisibleText(SenderText(item, TLwSenderForm::NameAndAddress));
}

[[nodiscard]] std::string AddressListText(const TLwEMailAddressList& list)
{
    return VisibleText(SenderListText(list, ", ", TLwSenderForm::NameAndAddress));
}

// The name and address go in as stored, without VisibleText: JsonString does the escaping, and a
// program reading the JSON gets the text itself.
[[nodiscard]] std::string JsonAddress(const TLwEMailAddressItem& item)
{
    return "{\"name\":" + JsonString(item.Name()) + ",\"address\":" + JsonString(item.Address()) + "}";
}

// A JSON array of values already written as JSON.
[[nodiscard]] std::string JsonArray(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (const std::string& value : values) {
        // Anything longer than the opening bracket means that a value is already there. This needs
        // each value to be non-empty, which written JSON is: after "[" and 1 the size is 2, so a
        // comma precedes the next value.
        if (out.size() > 1) out += ',';
        out += value;
    }
    return out + "]";
}

[[nodiscard]] std::string JsonAddressList(const TLwEMailAddressList& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(JsonAddress(list[i]));
    return JsonArray(items);
}

// A local date-time (days since 30 December 1899) as ISO 8601 with the local
// offset, e.g. 2026-12-14T09:30:00+01:00.
[[nodiscard]] std::string IsoDate(TDateTime value)
{
    // Rounds instead of truncating, because a time such as 09:30 has no exact binary day fraction
    // and could otherwise come out a second early.
    auto totalSeconds = static_cast<long long>(std::llround(value * 86400.0));
    constexpr long long kUnixEpochDays = 25569;  // 1970-01-01 counted from 1899-12-30
    // The local clock time is treated as if it were UTC, so that gmtime_r only splits it into
    // fields and shifts nothing. For 25569.5 this gives 43200 seconds, which is 1970-01-01 at
    // 12:00:00.
    std::time_t asIfUtc = static_cast<std::time_t>(totalSeconds - kUnixEpochDays * 86400);
    std::tm parts{};
    ::gmtime_r(&asIfUtc, &parts);
    // LocalUtcOffset is a fraction of a day: 1/24 gives 60 minutes. The sign is taken before labs,
    // so -210 minutes are written as "-" and 03:30 rather than with a sign in both numbers.
    long offsetMinutes = std::lround(LocalUtcOffset() * 24 * 60);
    char sign = offsetMinutes < 0 ? '-' : '+';
    offsetMinutes = std::labs(offsetMinutes);
    const int year = parts.tm_year + 1900;
    // The template further down has room for exactly four year digits; a year such as 10000 needs
    // five, so it goes through snprintf.
    if (year < 0 || year > 9999) {
        char out[64];
        std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", year, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, sign, offsetMinutes / 60,
                      offsetMinutes % 60);
        return out;
    }
    // Written by hand: a listing writes one per row, and snprintf was a twentieth of its work.
    std::string out = "0000-00-00T00:00:00+00:00";
    // Writes the lowest digits of value from right to left into the places from at to at + width -
    // 1. With width 2, the value 7 stores '7' and then '0', giving "07"; digits that do not fit
    // are dropped.
    const auto put = [&out](std::size_t at, long value, int width) {
        for (std::size_t i = at + static_cast<std::size_t>(width); i-- > at; value /= 10)
            out[i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, parts.tm_mon + 1, 2);
    put(8, parts.tm_mday, 2);
    put(11, parts.tm_hour, 2);
    put(14, parts.tm_min, 2);
    put(17, parts.tm_sec, 2);
    // Place 19 is the sign in the template. The places used here and in the put calls depend on
    // its exact layout and must change with it.
    out[19] = sign;
    put(20, offsetMinutes / 60 % 100, 2);
    put(23, offsetMinutes % 60, 2);
    return out;
}

// A moment (seconds since 1970) as ISO 8601 in local time with its offset.
[[nodiscard]] std::string IsoTime(std::time_t moment)
{
    std::tm parts{};
    ::localtime_r(&moment, &parts);
    // tm_gmtoff is in seconds east of UTC and belongs to this very moment, so summer and winter
    // times get their own offsets. -12600 seconds are -210 minutes, printed as -03:30.
    const long offsetMinutes = parts.tm_gmtoff / 60;
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return out;
}

// The ISO date of a message, empty when it has no Date field.
[[nodiscard]] std::string MessageDate(TLwMessage& msg)
{
    // The raw field decides, not the value of Date(), so a message without the field does not get
    // a made-up date.
    return msg.RawHeaders().GetField("Date").empty() ? std::string() : IsoDate(msg.Date());
}

// An empty text becomes null, so a reader of the JSON can tell a missing id or date from a given
// one.
[[nodiscard]] std::string JsonOptional(const std::string& text)
{
    return text.empty() ? "null" : JsonString(text);
}

[[nodiscard]] std::string PriorityName(TLwMessagePriority priority)
{
    switch (priority) {
        case TLwMessagePriority::mpHighest:
            return "highest";
        case TLwMessagePriority::mpHigh:
            return "high";
        case TLwMessagePriority::mpNormal:
            return "normal";
        case TLwMessagePriority::mpLow:
            return "low";
        case TLwMessagePriority::mpLowest:
            return "lowest";
    }
    // Reached only for a value outside the named ones; it is printed as its number plus one.
    return std::to_string(static_cast<int>(priority) + 1);
}

// Joins the lines with CRLF between them and none after the last: "Hi" and "Bob" give 7 bytes.
// DescribePart measures and hashes exactly this text, so a change here changes the sizes and
// checksums that parse reports.
[[nodiscard]] std::string TextOf(const TStringList& lines)
{
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
}

// Hashes from the stream's current position to its end and leaves it there, so a caller that wants
// to read the data again has to rewind.
[[nodiscard]] std::string Sha256Hex(TStream& stream)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    std::array<char, 65536> buffer{};
    // Reads in blocks of 64 KiB, so a large attachment is never held in memory as a whole; a read
    // of 0 bytes marks the end.
    for (std::size_t n; (n = stream.Read(buffer.data(), buffer.size())) > 0;)
        EVP_DigestUpdate(context.get(), buffer.data(), n);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // The high half of each byte comes first: A7 becomes "a7". The bytes are unsigned, so both
    // indexes stay within 0 to 15, and the 32 bytes of SHA-256 give 64 digits.
    for (unsigned int i = 0; i < length; ++i) (hex += kHex[digest[i] >> 4]) += kHex[digest[i] & 0x0F];
    return hex;
}

// Gives -1 when the size cannot be read. The error_code form does not throw, so RunShow can go on
// with its list of attachments.
[[nodiscard]] std::int64_t FileSize(const std::string& path)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// ------------------------------------------------------------------ errors

// The one line a person reads when a command fails, and the exit status.
struct TFailure {
    int Status;
    // May contain line breaks and text from a server; Fail makes it printable.
    std::string Message;
};

// Host and port for messages. The port has to be chosen as in the TSession constructor, where 0
// also means the default of the security; otherwise an error would name a port that was never
// tried.
[[nodiscard]] std::string Endpoint(const TConnectionOptions& c)
{
    const int port = c.Port != 0 ? c.Port : DefaultPOP3Port(c.Security.value_or(TLwSecurity::secNone));
    return c.Host + ":" + std::to_string(port);
}

// The number and the description of a socket error message
// ("Socket Error # 10061\r\nConnection refused." -> 10061, "Connection refused").
struct TSocketFailure {
    // Stays 0 when the message holds no number, which leads DescribeSocketFailure to its general
    // wording.
    int Code = 0;
    std::string Text;
};

[[nodiscard]] TSocketFailure ParseSocketError(const std::string& message)
{
    constexpr std::string_view kPrefix = "Socket Error # ";
    TSocketFailure failure;
    // Without the prefix there is no number to read, so the whole message becomes the text.
    if (message.rfind(kPrefix, 0) != 0) return {0, OneLine(message)};
    auto lineBreak = message.find('\n');
    // The cut runs from the end of the prefix to the line feed. In the example above that is
    // "10061\r", and Trim removes the carriage return. Without a line feed the length is huge and
    // substr stops at the end of the message.
    failure.Code = StrToIntDef(Trim(message.substr(kPrefix.size(), lineBreak - kPrefix.size())), 0);
    failure.Text = Trim(lineBreak == std::string::npos ? std::string() : message.substr(lineBreak + 1));
    while (!failure.Text.empty() && (failure.Text.back() == '.' || failure.Text.back() == ' ')) failure.Text.pop_back();
    // A message that had only a number still needs something to show after "failed:".
    if (failure.Text.empty()) failure.Text = "socket error " + std::to_string(failure.Code);
    return failure;
}

// Codes with a wording of their own drop the system's text; for the others it is the only hint at
// the cause, so it is kept.
[[nodiscard]] TFailure DescribeSocketFailure(const TSocketFailure& failure, const TConnectionOptions& c)
{
    switch (failure.Code) {
        case 10061:
            return {kExitConnection, "Connection refused by " + Endpoint(c)};
        case 11001:
            return {kExitConnection, "Mail server \"" + c.Host + "\" could not be found"};
        default:
            return {kExitConnection, "Connection to " + Endpoint(c) + " failed: " + failure.Text};
    }
}

// Turns an exception into the message and status for Fail. The first test that matches wins, so
// moving one can change the result wherever one exception type derives from another. loggingIn is
// true only while the session is being opened, and it selects advice about passwords or signing
// in.
[[nodiscard]] TFailure Describe(const std::exception& error, const TConnectionOptions& c, bool loggingIn)
{
    const std::string where = Endpoint(c);
    if (const auto* e = dynamic_cast<const EUsageError*>(&error)) return {kExitUsage, e->what()};
    if (const auto* e = dynamic_cast<const ELwProtocolReplyError*>(&error)) {
        std::string said = OneLine(e->what());
        // Tested before the password wording: an OAuth account has no password to check, only a
        // sign-in to repeat.
        if (loggingIn && c.OAuth)
            return {kExitRefused, "The server refused the sign-in (the server said: " + said +
                                      "). Sign in again: letterwell-cli login --account \"" + c.Account + "\""};
        if (loggingIn && IsLoginFailureText(e->what()))
            return {kExitRefused, "Login failed, please check username and password (the server said: " + said + ")"};
        // Applies during the log-in and after it, but comes second to the password advice, which
        // tells the user more directly what to do.
        if (const std::string plain = ResponseCodeExplanation(e->what()); !plain.empty())
            return {kExitRefused, plain + " (the server said: " + said + ")"};
        if (loggingIn) return {kExitRefused, "The server refused the log-in: " + said};
        return {kExitRefused, "The server refused: " + said};
    }
    if (const auto* e = dynamic_cast<const ELwOAuthError*>(&error)) {
        // Only some OAuth errors are cured by signing in again; the others are shown as they are,
        // without that advice.
        if (e->NeedsSignIn())
            return {kExitRefused,
                    "Sign in again: " + OneLine(e->what()) + " (letterwell-cli login --account \"" + c.Account + "\")"};
        return {kExitRefused, OneLine(e->what())};
    }
    // Kept ahead of the general TLS test, so that the advice on trusting the certificate cannot be
    // lost to the less specific message. The text spans two lines, which Fail preserves.
    if (dynamic_cast<const ELwCertificateError*>(&error))
        return {kExitConnection, std::string(error.what()) +
                                     "\nTo trust this exact certificate, put its SHA-256 fingerprint as \"TLS "
                                     "Fingerprint\" into the account's section of the preferences file."};
    if (dynamic_cast<const ELwTLSError*>(&error))
        return {kExitConnection, "The connection to " + where + " could not be secured: " + error.what()};
    // A timed connect reports the socket error inside an ELwConnectException.
    if (dynamic_cast<const ELwSocketError*>(&error) || dynamic_cast<const ELwConnectException*>(&error))
        return DescribeSocketFailure(ParseSocketError(error.what()), c);
    if (dynamic_cast<const ELwConnectTimeout*>(&error) || dynamic_cast<const ELwReadTimeout*>(&error))
        return {kExitConnection, where + " did not answer in time"};
    if (dynamic_cast<const ELwConnClosedGracefully*>(&error) || dynamic_cast<const ELwNotConnected*>(&error) ||
        dynamic_cast<const ELwClosedSocket*>(&error))
        return {kExitConnection, "The server " + where + " closed the connection"};
    // The header error is recognised by how its text begins, as it has no type of its own in these
    // tests. Changing that text where it is thrown would send it to the general case at the end.
    if (dynamic_cast<const EConvertError*>(&error) ||
        std::string_view(error.what()).rfind("Unrecognized POP3 Response Header", 0) == 0)
        return {kExitConnection,
                "The server " + where + " does not answer as a POP3 server should: " + OneLine(error.what())};
    if (dynamic_cast<const EStreamError*>(&error)) return {kExitRefused, OneLine(error.what())};
    return {kExitRefused, OneLine(error.what())};
}

// Prints the message and hands back its status, so that a caller can write "return Fail(...)".
// Multiline is needed for messages that contain a line break, like the one about certificates.
int Fail(const TFailure& failure)
{
    std::cerr << "letterwell-cli: " << VisibleText(failure.Message, TLayout::Multiline) << "\n";
    return failure.Status;
}

// ------------------------------------------------------------------ session

// Removes the temporary files of a message's attachments when it goes.
class TAttachmentFilesGuard {
public:
    // Only a reference is kept, so the guard must be declared after its message: it is then
    // destroyed first, while the parts still exist.
    explicit TAttachmentFilesGuard(TLwMessage& msg) : FMessage(msg) {}
    ~TAttachmentFilesGuard()
    {
        // The parts are looked up now, not when the guard was made, so attachments added by a
        // later fetch or load are covered, even one broken off by an exception. The result of
        // unlink is ignored, since a file that is already gone needs no cleaning up.
        for (int i = 0; i < FMessage.Parts().Count(); ++i) {
            if (auto* attachment = dynamic_cast<TLwAttachment*>(&FMessage.Parts()[i]))
                if (!attachment->StoredPath().empty()) ::unlink(attachment->StoredPath().c_str());
        }
    }
    TAttachmentFilesGuard(const TAttachmentFilesGuard&) = delete;
    TAttachmentFilesGuard& operator=(const TAttachmentFilesGuard&) = delete;

private:
    TLwMessage& FMessage;
};

// A logged-in POP3 session for one command. Leaving it (normally or by an
// exception) ends the session with QUIT when the connection is still open.
class TSession {
public:
    // oauth (borrowed) gives the access tokens of an OAuth 2.0 account; null for a password.
    TSession(const TConnectionOptions& options, const std::string& password, TLwOAuthSession* oauth = nullptr)
    {
        // The callback keeps the bare pointer, so the OAuth session must outlive this object;
        // RunWithServer declares it first for that reason.
        if (oauth != nullptr) FPop.OnAccessToken = [oauth](bool refresh) { return oauth->AccessToken(refresh); };
        const TLwSecurity security = options.Security.value_or(TLwSecurity::secNone);
        FPop.SetHost(options.Host);
        FPop.SetPort(options.Port != 0 ? options.Port : DefaultPOP3Port(security));
        FPop.SetSecurity(security);
        FPop.SetTrustedFingerprint(options.TrustedFingerprint);
        FPop.SetUsername(options.User);
        // An OAuth 2.0 account's secret is its refresh token: never a password for the mail server.
        FPop.SetPassword(oauth != nullptr ? std::string() : password);
        FPop.SetAuthMechanism(options.Auth.value_or(TLwAuthMechanism::amAutomatic));
        FPop.SetMinimumAuthStrength(options.MinimumAuth);
        // The option is in seconds and the client takes milliseconds: 60 becomes 60000. 0 stays 0,
        // and the call to Connect below passes TimeoutDefault for it.
        FPop.SetReadTimeout(options.TimeoutSeconds * 1000);
        // Has to stand after host, port and user name are set, because they select the cache file,
        // and before Connect, because it affects how the log-in is sent.
        ApplyKnownPipelining();
        // If this throws, the object was never completed and its destructor does not run; the
        // caller sees the exception while loggingIn is still true.
        FPop.Connect(options.TimeoutSeconds > 0 ? options.TimeoutSeconds * 1000 : TimeoutDefault);
    }
    ~TSession()
    {
        // The connection may already be broken, and an exception leaving a destructor would end
        // the program, above all while another one is being handled.
        try {
            FPop.Disconnect();
        } catch (...) {
        }
    }
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    [[nodiscard]] TLwPOP3& Pop() noexcept { return FPop; }

private:
    // An account whose server drops pipelined commands, as its header cache (when there is
    // one already) remembers it, logs in one command at a time.
    void ApplyKnownPipelining()
    {
        const std::string file =
            TLwHeaderCache::FilePathFor(TLwHeaderCache::DefaultFolder(), FPop.Host(), FPop.Port(), FPop.Username());
        std::error_code ec;
        // Opens the cache only if it exists, so that a command other than list does not start one.
        // An error while looking counts as absent.
        if (file.empty() || !std::filesystem::exists(file, ec)) return;
        TLwHeaderCache cache(file);
        // The lw:: is required: inside the class the plain name means this member function, which
        // takes no arguments.
        lw::ApplyKnownPipelining(FPop, &cache);
    }

    TLwPOP3 FPop;
};

// ------------------------------------------------------------------ list

// Prints the rows of a listing as they come, with their verdicts: tab-separated
// lines, or one JSON array; only the junk rows when junkOnly.
class TListPrinter {
public:
    TListPrinter(bool json, bool junkOnly, TLwVerdictJudge& judge) : FJson(json), FJunkOnly(junkOnly), FJudge(judge)
    {
        // The bracket opened here is closed by the destructor, so the array is also completed when
        // the listing ends with an exception.
        if (FJson) std::cout << "[";
    }
    ~TListPrinter()
    {
        // With no rows the output is "[]"; otherwise the closing bracket gets a line of its own.
        if (FJson) std::cout << (FRows == 0 ? "]\n" : "\n]\n");
        std::cout.flush();
    }
    TListPrinter(const TListPrinter&) = delete;
    TListPrinter& operator=(const TListPrinter&) = delete;

    // The listing starts over on a fresh connection: a row whose message keeps its number
    // and id was handed out already (printed, or left out) and is not printed twice.
    void Restart() { FBefore = std::move(FHandedOut); }

    // Called for each row the listing delivers. It skips what was handed out before a restart,
    // judges the rest, applies the junk filter and writes the row.
    void Print(const TLwListedMessage& row, TLwMessage& msg)
    {
        // Index counts from 1, so the third row is compared with element 2.
        const auto at = static_cast<std::size_t>(row.Index - 1);
        // Number and id must both match; if another message has taken this place, it is new to the
        // reader and gets printed.
        if (at < FBefore.size() && FBefore[at].first == row.Number && FBefore[at].second == row.Uid) return;
        // Noted before the junk filter, so that a row left out by it also takes its place in the
        // record.
        FHandedOut.emplace_back(row.Number, row.Uid);
        const TLwVerdict verdict = FJudge.JudgeRow(row, msg);
        if (FJunkOnly && verdict.Level != TLwVerdictLevel::Junk) return;
        TLwEMailAddressItem from;
        std::string subject;
        std::string date;
        // Without headers only the number, size and id are known. The sender and date stay empty,
        // and the JSON says "headers":false so that the placeholder subject is not taken for a
        // real one.
        if (!row.HasHeaders) {
            subject = NoHeadersSubject;
        } else {
            // A block whose fields could not be parsed still shows its raw sender.
            if (row.HeaderError.empty()) from.Assign(msg.From());
            if (from.Name().empty() && from.Address().empty()) from.SetName(msg.RawHeaders().GetField("From"));
            subject = msg.Subject();
            date = MessageDate(msg);
        }
        if (FJson) {
            // The separator is written before a row rather than after it, so no comma is left at
            // the end. FRows counts printed rows only, hence a row dropped by the junk filter
            // leaves no stray comma.
            std::cout << (FRows ? ",\n " : "\n ") << "{\"number\":" << row.Number
                      << ",\"uid\":" << JsonOptional(row.Uid) << ",\"size\":" << row.Size
                      << ",\"from\":" << JsonAddress(from) << ",\"subject\":" << JsonString(subject)
                      << ",\"date\":" << JsonOptional(date) << ",\"headers\":" << (row.HasHeaders ? "true" : "false")
                      << ",\"verdict\":" << JsonVerdict(verdict) << "}";
        } else {
            // One write per row: each write to the stream takes its lock.
            std::string line = std::to_string(row.Number);
            // An empty column still gets its tab, so each line has seven columns: number, size,
            // sender, subject, date, id and verdict. Scripts may rely on this order.
            for (const std::string& column :
                 {std::to_string(row.Size), row.HasHeaders ? AddressText(from) : std::string(NoHeadersSender),
                  OneLine(subject), date, VisibleText(row.Uid), std::string(VerdictLevelName(verdict.Level))})
                (line += '\t') += column;
            line += '\n';
            std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        ++FRows;
    }

private:
    [[nodiscard]] static std::string JsonVerdict(const TLwVerdict& verdict)
    {
        std::vector<std::string> reasons;
        for (const std::string& reason : verdict.Reasons) reasons.push_back(JsonString(reason));
        return "{\"level\":" + JsonString(VerdictLevelName(verdict.Level)) + ",\"reasons\":" + JsonArray(reasons) + "}";
    }

    bool FJson;
    bool FJunkOnly;
    // Borrowed; RunList declares the judge before the printer, so it lives longer.
    TLwVerdictJudge& FJudge;
    int FRows = 0;
    // Number and id of each row handed out, by its place in the listing; before a restart.
    std::vector<std::pair<int, std::string>> FHandedOut;
    // Empty until the first restart, so nothing is skipped in a listing that runs through.
    std::vector<std::pair<int, std::string>> FBefore;
};

int RunList(TSession& session, const TCliArgs& args)
{
    TLwPOP3& pop = session.Pop();
    std::unique_ptr<TLwHeaderCache> cache;
    if (!args.NoCache) {
        const std::string folder = TLwHeaderCache::DefaultFolder();
        // Emptying must come before the cache is opened below, or the listing could start from the
        // old entries. A failure is only reported, and the listing goes on.
        if (args.ClearCache && !TLwHeaderCache::ClearAll(folder))
            std::cerr << "letterwell-cli: the header cache in " << folder << " could not be emptied\n";
        cache = std::make_unique<TLwHeaderCache>(
            TLwHeaderCache::FilePathFor(folder, pop.Host(), pop.Port(), pop.Username()));
    } else if (args.ClearCache) {
        TLwHeaderCache::ClearAll(TLwHeaderCache::DefaultFolder());
    }
    const TLwSenderLists senders(TLwSenderLists::DefaultFileName());
    TLwVerdictJudge judge(&senders, args.Connection.AuthservId);
    TLwMessage msg;
    TLwMailboxListing listing(pop, msg);
    // The pointer is null with --no-cache.
    listing.SetCache(cache.get());
    TListPrinter printer(args.Json, args.JunkOnly, judge);
    // Both callbacks refer to the printer on this stack frame, so the listing must not run once
    // this function has returned.
    listing.OnRow = [&printer](const TLwListedMessage& row, TLwMessage& m) { printer.Print(row, m); };
    listing.OnRestart = [&printer] { printer.Restart(); };
    listing.Run();
    // A log-in that had to be tried again one command at a time is kept for the window too.
    RememberPipelining(pop, cache.get());
    return kExitOk;
}

// ------------------------------------------------------------------ show

int RunShow(TSession& session, int number, const std::string& attachmentDir)
{
    TLwMessage msg;
    TAttachmentFilesGuard cleanup(msg);
    // False means that the server refused. Its reason is read from LastReply at once, before
    // another command can replace it.
    if (!session.Pop().FetchMessage(number, msg)) {
        return Fail({kExitRefused, "The server refused to send message " + std::to_string(number) + ": " +
                                       OneLine(TextOf(session.Pop().LastReply().Text()))});
    }
    std::cout << "From: " << AddressText(msg.From()) << "\n";
    std::cout << "To: " << AddressListText(msg.Recipients()) << "\n";
    if (msg.CCList().Count() > 0) std::cout << "Cc: " << AddressListText(msg.CCList()) << "\n";
    std::cout << "Subject: " << OneLine(msg.Subject()) << "\n";
    std::cout << "Date: " << MessageDate(msg) << "\n\n";
    // The same body and the same part list as the window shows.
    const TLwDisplayedBody body = BuildDisplayedBody(msg);
    const std::string text = VisibleText(body.Text, TLayout::Multiline);
    // Adds a line break only if the body does not end with one, so that what follows starts on a
    // new line.
    std::cout << text << (text.empty() || text.back() == '\n' ? "" : "\n");

    // One attachment that cannot be saved does not stop the others, but the command then ends with
    // the failure status.
    int status = kExitOk;
    if (!body.Listed.empty()) std::cout << "\nAttachments:\n";
    for (const int index : body.Listed) {
        auto* attachment = dynamic_cast<TLwAttachment*>(&msg.Parts()[index]);
        // The name was chosen by the sender, so SafeFileName has to treat it before it becomes
        // part of a path. There is no charset to pass, so ToUtf8 goes straight to its guesses.
        std::string name = SafeFileName(ToUtf8(attachment->Filename(), ""));
        std::cout << "  " << VisibleText(name) << "  " << FileSize(attachment->StoredPath()) << " bytes";
        if (!attachmentDir.empty()) {
            try {
                // The result can differ from the wanted name, so it is printed below. Without
                // overwrite_existing, copy_file would report a file already present at the target
                // as an error.
                std::string target = CreateUniqueFile(attachmentDir, name);
                std::filesystem::copy_file(attachment->StoredPath(), target,
                                           std::filesystem::copy_options::overwrite_existing);
                std::cout << "  saved as " << VisibleText(target);
            } catch (const std::exception& e) {
                // Ends and flushes the unfinished line first, so that on a terminal the error
                // appears below its attachment and not in the middle of the line.
                std::cout << "\n";
                std::cout.flush();
                status = Fail({kExitRefused, "Cannot save " + name + ": " + OneLine(e.what())});
                // Skips the line break below, which was already written here.
                continue;
            }
        }
        std::cout << "\n";
    }
    return status;
}

// ------------------------------------------------------------------ save

int RunSave(TSession& session, int number, const std::string& file, bool original)
{
    TLwMessage msg;
    TAttachmentFilesGuard cleanup(msg);
    if (!session.Pop().FetchMessage(number, msg)) {
        return Fail({kExitRefused, "The server refused to send message " + std::to_string(number) + ": " +
                                       OneLine(TextOf(session.Pop().LastReply().Text()))});
    }
    if (original) {
        msg.Original().SaveToFile(file);
    } else {
        msg.SaveMessageFile(file, false);
    }
    // Reached only when saving did not throw; such an exception goes to the handler in
    // RunWithServer.
    std::cout << "Message " << number << " saved to " << file << "\n";
    return kExitOk;
}

// ------------------------------------------------------------------ deleted

// The record of deleted messages of one account, the most recent first: when,
// size, sender, subject, date sent and UIDL id; or one JSON array.
int RunDeleted(TConnectionOptions c, bool json)
{
    // Fills in this function's own copy of the options, which is why they are passed by value. No
    // connection is made, so the returned password is dropped.
    if (!c.Account.empty()) (void)ApplyAccount(c);
    // The record is looked up by host, port and user, so a port of 0 must first become the real
    // one.
    const int port = c.Port != 0 ? c.Port : DefaultPOP3Port(c.Security.value_or(TLwSecurity::secNone));
    TLwDeletedRecord record(TLwDeletedRecord::FilePathFor(TLwDeletedRecord::DefaultFolder(), c.Host, port, c.User),
                            RecordSettings(c).KeepDays,
                            [](const std::string& note) { std::cerr << "letterwell-cli: " << note << "\n"; });
    if (json) std::cout << "[";
    int rows = 0;
    TLwMessage msg;
    for (const TLwDeletedEntry& entry : record.Entries()) {
        try {
            LoadHeaderBlockText(msg, entry.HeaderBlock);
        } catch (const std::exception&) {
            // A field that cannot be parsed: the raw sender below still says who it was from.
        }
        TLwEMailAddressItem from;
        from.Assign(msg.From());
        if (from.Name().empty() && from.Address().empty()) from.SetName(msg.RawHeaders().GetField("From"));
        const std::string deletedAt = IsoTime(static_cast<std::time_t>(entry.DeletedAt));
        if (json) {
            std::cout << (rows ? ",\n " : "\n ") << "{\"deleted\":" << JsonString(deletedAt)
                      << ",\"uid\":" << JsonOptional(entry.Uid) << ",\"size\":" << entry.Size
                      << ",\"from\":" << JsonAddress(from) << ",\"subject\":" << JsonString(msg.Subject())
                      << ",\"date\":" << JsonOptional(MessageDate(msg)) << "}";
        } else {
            std::cout << deletedAt << '\t' << entry.Size << '\t' << OneLine(AddressText(from)) << '\t'
                      << OneLine(msg.Subject()) << '\t' << MessageDate(msg) << '\t' << entry.Uid << '\n';
        }
        ++rows;
    }
    if (json) std::cout << (rows == 0 ? "]\n" : "\n]\n");
    return kExitOk;
}

// The delete functions return their failure as a value instead of throwing it, so it is printed
// here and not by Describe.
[[nodiscard]] int Report(const TDeleteOutcome& outcome)
{
    return outcome.Status == kExitOk ? kExitOk : Fail({outcome.Status, OneLine(outcome.Error)});
}

// ------------------------------------------------------------------ parse

struct TPartInfo {
    // "text" or "attachment"; stays empty, like the size and checksum, for a part that is neither.
    std::string Kind;
    std::string ContentType;
    std::string Transfer;
    std::string Filename;
    std::int64_t Size = 0;
    std::string Sha256;
};

[[nodiscard]] TPartInfo DescribePart(TLwMessagePart& part)
{
    TPartInfo info;
    info.ContentType = part.ContentType();
    info.Transfer = part.ContentTransfer();
    if (auto* text = dynamic_cast<TLwText*>(&part)) {
        info.Kind = "text";
        // Size and checksum cover the lines as TextOf joins them, not the bytes of the message
        // file.
        TMemoryStream data(TextOf(text->Body()));
        info.Size = data.Size();
        info.Sha256 = Sha256Hex(data);
    } else if (auto* attachment = dynamic_cast<TLwAttachment*>(&part)) {
        info.Kind = "attachment";
        info.Filename = attachment->Filename();
        TFileStream data(attachment->StoredPath(), TFileMode::fmOpenRead);
        info.Size = data.Size();
        info.Sha256 = Sha256Hex(data);
    }
    return info;
}

int RunParse(const std::string& file, bool json)
{
    TLwMessage msg;
    TAttachmentFilesGuard cleanup(msg);
    LoadMessageFile(file, msg);
    // All parts are read and hashed before the first output, so an attachment that cannot be
    // opened gives an error and not half a JSON object.
    std::vector<TPartInfo> parts;
    for (int i = 0; i < msg.Parts().Count(); ++i) parts.push_back(DescribePart(msg.Parts()[i]));
    // Printed next to the converted date, so that the reader can see what the sender really wrote.
    const std::string rawDate = msg.RawHeaders().GetField("Date");
    const std::string date = MessageDate(msg);

    if (json) {
        std::cout << "{\"from\":" << JsonAddress(msg.From()) << ",\"to\":" << JsonAddressList(msg.Recipients())
                  << ",\"cc\":" << JsonAddressList(msg.CCList()) << ",\"subject\":" << JsonString(msg.Subject())
                  << ",\"date\":" << JsonOptional(date) << ",\"date_raw\":" << JsonString(rawDate)
                  << ",\"content_type\":" << JsonString(msg.ContentType())
                  << ",\"charset\":" << JsonString(msg.CharSet())
                  << ",\"priority\":" << JsonString(PriorityName(msg.Priority()))
                  << ",\"message_id\":" << JsonString(msg.MessageId()) << ",\"body_lines\":" << msg.Body().Count()
                  << ",\"parts\":[";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& p = parts[i];
            std::cout << (i ? "," : "") << "{\"kind\":" << JsonString(p.Kind)
                      << ",\"content_type\":" << JsonString(p.ContentType)
                      << ",\"transfer_encoding\":" << JsonString(p.Transfer)
                      << ",\"filename\":" << JsonString(p.Filename) << ",\"size\":" << p.Size
                      << ",\"sha256\":" << JsonString(p.Sha256) << "}";
        }
        std::cout << "]}\n";
        return kExitOk;
    }
    std::cout << "From:         " << AddressText(msg.From()) << "\n"
              << "To:           " << AddressListText(msg.Recipients()) << "\n"
              << "Cc:           " << AddressListText(msg.CCList()) << "\n"
              << "Subject:      " << OneLine(msg.Subject()) << "\n"
              << "Date:         " << date << "\n"
              << "Date (raw):   " << OneLine(rawDate) << "\n"
              << "Content-Type: " << OneLine(msg.ContentType()) << "\n"
              << "CharSet:      " << OneLine(msg.CharSet()) << "\n"
              << "Priority:     " << PriorityName(msg.Priority()) << "\n"
              << "Message-Id:   " << OneLine(msg.MessageId()) << "\n"
              << "Body lines:   " << msg.Body().Count() << "\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& p = parts[i];
        // Parts are counted from 1 here. A "-" marks a missing encoding or file name, so the
        // fields between the semicolons keep their places.
        std::cout << "Part " << i + 1 << ": " << p.Kind << "; " << OneLine(p.ContentType) << "; "
                  << (p.Transfer.empty() ? "-" : OneLine(p.Transfer)) << "; "
                  << (p.Filename.empty() ? "-" : OneLine(p.Filename)) << "; " << p.Size << " bytes; sha256 " << p.Sha256
                  << "\n";
    }
    return kExitOk;
}

// ------------------------------------------------------------------ dispatch

int RunWithServer(const TCliArgs& args)
{
    // A copy, because ApplyAccount completes it. It is declared outside the try block so that the
    // handler can name the server actually used.
    TConnectionOptions c = args.Connection;
    std::string password = c.Account.empty() ? std::string() : ApplyAccount(c);
    std::unique_ptr<TLwOAuthSession> oauth;
    // Looked at only after ApplyAccount has worked on the options. For such an account, password
    // holds the refresh token.
    if (c.OAuth) {
        oauth = AccountOAuthSession(c, password);
    } else if (password.empty()) {
        // Asked for only if the account supplied none, and before connecting, so the server is not
        // kept waiting for someone to type.
        password = ObtainPassword(c.User, c.Host);
    }
    // Cleared once the TSession constructor returns, since that connects and logs in. A refusal
    // after this point is about the command and must not be blamed on the password.
    bool loggingIn = true;
    try {
        TSession session(c, password, oauth.get());
        loggingIn = false;
        NoteAccountAuthUsed(c, session.Pop().UsedAuthMechanism());
        switch (args.Command) {
            case TCommand::List:
                return RunList(session, args);
            case TCommand::Show:
                // front() needs at least one number; ParseArgs has to ensure that for show and
                // save.
                return RunShow(session, args.Numbers.front(), args.AttachmentDir);
            case TCommand::Save:
                return RunSave(session, args.Numbers.front(), args.File, args.Original);
            case TCommand::Delete:
                return Report(args.ByUid ? DeleteByUid(session.Pop(), args.Uids, RecordSettings(c))
                                         : DeleteByNumber(session.Pop(), args.Numbers, RecordSettings(c)));
            default:
                return kExitUsage;
        }
    } catch (const std::exception& e) {
        // The session is already destroyed when this runs, so an open connection has been ended
        // before the error is printed.
        return Fail(Describe(e, c, loggingIn));
    }
}

}  // namespace

int RunCli(const std::vector<std::string>& argv)
{
    // Declared outside the try block for the handler's sake; if ParseArgs throws, its connection
    // options are still the defaults.
    TCliArgs args;
    try {
        args = ParseArgs(argv);
        // Help comes before any command is started, so it needs neither an account nor a server.
        if (args.Help) {
            std::cout << HelpText(args.Command);
            return kExitOk;
        }
        if (NeedsServer(args.Command)) return RunWithServer(args);
        if (args.Command == TCommand::Login) return RunLogin(args);
        if (args.Command == TCommand::Deleted) return RunDeleted(args.Connection, args.Json);
        // Takes whatever the tests above did not, so a new command without a server needs its own
        // line before this one.
        return RunParse(args.File, args.Json);
    } catch (const std::exception& e) {
        // Also catches what RunWithServer throws before its own try block, such as an account or
        // password that cannot be obtained. No log-in is under way then, hence false.
        return Fail(Describe(e, args.Connection, false));
    }
}

}  // namespace lw::cli
