#include "net/LwPOP3.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "message/LwMessage.h"
#include "net/LwAntiFreeze.h"
#include "rtl/LwException.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr std::string_view kLoginFailureTexts[] = {
    "Invalid userid/password",
    "login incorrect",
    "too few arguments",
};

struct TResponseCodeText {
    std::string_view Code;
    const char* Text;
};

constexpr TResponseCodeText kResponseCodeTexts[] = {
    {"IN-USE",
     "The mailbox is in use by another program, for example a phone that is checking mail; try again in a minute"},
    {"LOGIN-DELAY", "The server allows logging in only every so often and it is too soon; try again in a few minutes"},
    {"SYS/TEMP", "The server has a passing problem of its own; try again later"},
    {"SYS/PERM", "The server has a problem of its own that will not pass by itself; ask your mail provider about it"},
};

// What the traffic log shows in place of a credential.
constexpr std::string_view kCredentialsHidden = "[credentials hidden]";
// The longest server challenge looked at (SCRAM's are about 100 octets).
constexpr std::size_t kMaxChallengeLength = 8192;

// The words of a line, split at spaces.
[[nodiscard]] std::vector<std::string> SplitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) words.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// A value that goes into a command line must not be able to end it or start another.
void CheckCommandValue(std::string_view value, const char* what)
{
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw ELwException(std::string("The ") + what + " must not contain a line break (CR or LF) or a NUL.");
    }
}

// The text after the first space of line, or all of it when there is none.
[[nodiscard]] std::string_view AfterFirstSpace(std::string_view line)
{
    auto space = line.find(' ');
    return space == std::string_view::npos ? line : line.substr(space + 1);
}

[[nodiscard]] std::string FirstTextLine(const TLwRFCReply& reply)
{
    return reply.Text().Empty() ? std::string() : reply.Text()[0];
}

// The text before the first space of line (all of it when there is none).
[[nodiscard]] std::string_view BeforeFirstSpace(std::string_view line)
{
    return line.substr(0, line.find(' '));
}

// A message number as LIST and UIDL write it: decimal, 1 and up; 0 when it is none.
[[nodiscard]] int MessageNumberIn(std::string_view line)
{
    const int number = StrToIntDef(BeforeFirstSpace(line), 0);
    return number > 0 ? number : 0;
}

// A header field that could not be parsed after the whole header block was read.
[[nodiscard]] bool IsHeaderFieldError(const std::exception& e)
{
    return dynamic_cast<const ELwEmailParseError*>(&e) != nullptr || dynamic_cast<const EConvertError*>(&e) != nullptr;
}

}  // namespace

std::string ApopDigest(std::string_view stamp, std::string_view password)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), stamp.data(), stamp.size()) != 1 ||
        EVP_DigestUpdate(context.get(), password.data(), password.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        throw ELwException("MD5 digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string ApopTimeStamp(std::string_view greeting)
{
    auto open = greeting.find('<');
    if (open == std::string_view::npos) return {};
    auto close = greeting.find('>', open);
    if (close == std::string_view::npos) return {};
    return std::string(greeting.substr(open, close - open + 1));
}

bool UidsArePositional(const std::vector<TLwUidEntry>& entries)
{
    for (const TLwUidEntry& entry : entries)
        if (entry.Uid != std::to_string(entry.Number)) return false;
    return !entries.empty();
}

bool IsLoginFailureText(std::string_view replyText)
{
    for (auto text : kLoginFailureTexts)
        if (replyText.find(text) != std::string_view::npos) return true;
    return POP3ResponseCode(replyText) == "AUTH";
}

std::string POP3ResponseCode(std::string_view replyText)
{
    const std::size_t open = replyText.find_first_not_of(" \t");
    if (open == std::string_view::npos || replyText[open] != '[') return {};
    const std::size_t close = replyText.find(']', open);
    if (close == std::string_view::npos) return {};
    return UpperCase(std::string(replyText.substr(open + 1, close - open - 1)));
}

std::string ResponseCodeExplanation(std::string_view replyText)
{
    const std::string code = POP3ResponseCode(replyText);
    for (const TResponseCodeText& known : kResponseCodeTexts)
        if (code == known.Code) return known.Text;
    return {};
}

TLwPOP3::TLwPOP3()
{
    SetPort(DefaultPort);
}

std::string TLwPOP3::VersionText()
{
    return LETTERWELL_VERSION;
}

int TLwPOP3::ReadReply(const std::vector<int>& allowedCodes)
{
    try {
        ReadReplyLines();
    } catch (const ELwReadLnMaxLineLengthExceeded&) {
        // The rest of that line would be taken for the next reply.
        DropAfterFailure();
        throw;
    }
    TLwRFCReply& reply = LastReply();
    if (SameText(reply.TextCode(), "+OK")) {
        reply.SetNumericCode(ReplyOk);
    } else if (SameText(reply.TextCode(), "-ERR")) {
        reply.SetNumericCode(ReplyErr);
    } else {
        std::string text;
        for (const auto& line : reply.Text()) text += line + "\r\n";
        throw ELwException("Unrecognized POP3 Response Header:\n\"" + text + "\"");
    }
    return CheckReply(reply.NumericCode(), allowedCodes);
}

int TLwPOP3::FillInputBuffer(bool raiseIfDisconnected, int timeout, bool raiseOnTimeout)
{
    try {
        return TLwMessageClient::FillInputBuffer(raiseIfDisconnected, timeout, raiseOnTimeout);
    } catch (const ELwReadTimeout&) {
        CloseAfterFailure();
        throw;
    }
}

void TLwPOP3::Connect(int timeout)
{
    try {
        ConnectOnce(timeout);
    } catch (const ELwPipeliningFailed&) {
        // The server answered the first of the log-in's commands and dropped the others.
        ConnectOnce(timeout);
    }
}

void TLwPOP3::ConnectOnce(int timeout)
{
    CheckCommandValue(FUsername, "user name");
    if (FAuthMechanism != TLwAuthMechanism::amAPOP) CheckCommandValue(FPassword, "password");
    bool opened = false;
    try {
        const TConnectingScope connecting(*this);
        TLwMessageClient::Connect(timeout);
        opened = true;
        FCapabilities.Clear();
        ReadReply({ReplyOk});
        const std::string greeting = FirstTextLine(LastReply());
        // CAPA before the log-in (RFC 2449 allows it there): whether the server
        // pipelines, and whether it speaks UTF8, must be known before the log-in.
        ReadCapabilities();
        if (Security() == TLwSecurity::secSTARTTLS) StartTLS();
        LogIn(greeting);
    } catch (...) {
        // No longer connecting: a session still open (a refused log-in) says QUIT.
        if (opened) Disconnect();
        throw;
    }
}

void TLwPOP3::StartTLS()
{
    if (!HasCapability("STLS")) {
        throw ELwTLSError(
            "The server does not offer STARTTLS (STLS). The connection was closed before the user name and "
            "password were sent. Choose the security \"TLS\" (usually port 995) if the server offers it.");
    }
    SendCommand("STLS", ReplyOk);
    // Bytes that came with the STLS reply were sent before the handshake and could
    // be anyone's: a server must not send them.
    if (!InputBuffer().empty()) throw ELwTLSError("The server sent data before the TLS handshake.");
    IOHandler()->StartTLS();
    ReadCapabilities();
}

void TLwPOP3::ReadCapabilities()
{
    FCapabilities.Clear();
    FCapabilitiesKnown = false;
    WriteLine("CAPA");
    ReadCapabilityReply();
}

void TLwPOP3::ReadCapabilityReply()
{
    if (ReadReply({}) != ReplyOk) return;
    FCapabilities.Clear();
    CaptureLines(&FCapabilities);
    FCapabilitiesKnown = true;
}

bool TLwPOP3::Pipelines() const
{
    return FPipeliningAllowed && HasCapability("PIPELINING");
}

bool TLwPOP3::HasCapability(std::string_view name) const
{
    for (const auto& line : FCapabilities) {
        const std::string_view word = std::string_view(line).substr(0, std::string_view(line).find(' '));
        if (SameText(word, name)) return true;
    }
    return false;
}

void TLwPOP3::LogIn(const std::string& greeting)
{
    // A session with access tokens holds no password to send (an OAuth 2.0 account's
    // secret is its refresh token, which only the authorization server may see).
    if (OnAccessToken && FAuthMechanism != TLwAuthMechanism::amAutomatic && !UsesAccessToken(FAuthMechanism)) {
        throw ELwAuthChoiceError(
            "An account that signs in with OAuth 2.0 logs in with XOAUTH2, OAUTHBEARER or "
            "\"Automatic\", not " +
            AuthMechanismLabel(FAuthMechanism) +
            ". Nothing was sent. Choose the log-in method in the account's settings.");
    }
    if (FAuthMechanism == TLwAuthMechanism::amUserPass || FAuthMechanism == TLwAuthMechanism::amAPOP) {
        LogInPipelined(greeting, FAuthMechanism);
        return;
    }
    const std::vector<TLwAuthMechanism> tries = SaslTries(greeting);
    // Automatic on a server without a better mechanism: USER and PASS as always.
    if (tries.front() == TLwAuthMechanism::amUserPass) {
        LogInPipelined(greeting, TLwAuthMechanism::amUserPass);
        return;
    }
    // RFC 6856 allows UTF8 before the log-in only; a refusal changes nothing.
    if (HasCapability("UTF8")) SendCommand("UTF8");
    LogInSasl(tries);
    // A server may offer more after the log-in than before it (RFC 2449).
    ReadCapabilities();
}

void TLwPOP3::LogInPipelined(const std::string& greeting, TLwAuthMechanism mechanism)
{
    std::vector<TLwPipelinedCommand> commands;
    // Without UTF8 a server may replace raw UTF-8 headers with a notice. RFC 6856
    // allows it before the log-in only; a refusal changes nothing.
    const bool utf8 = HasCapability("UTF8");
    if (utf8) commands.push_back({"UTF8"});
    if (mechanism != TLwAuthMechanism::amAPOP) {
        commands.push_back({"USER " + FUsername});
        commands.push_back({"PASS " + FPassword, false, "PASS " + std::string(kCredentialsHidden)});
    } else {
        const std::string stamp = ApopTimeStamp(greeting);
        if (stamp.empty()) throw ELwException("Server do not support APOP (no timestamp)");
        commands.push_back({"APOP " + FUsername + " " + ApopDigest(stamp, FPassword)});
    }
    // A server may offer more after the log-in than before it (RFC 2449).
    commands.push_back({"CAPA", true});
    SendPipelined(commands, [&](std::size_t index) {
        if (utf8 && index == 0) {
            ReadReply({});
        } else if (index + 1 < commands.size()) {
            ReadReply({ReplyOk});
        } else {
            ReadCapabilityReply();
        }
    });
    FUsedAuthMechanism = mechanism;
}

void TLwPOP3::LogInUserPass()
{
    SendCommand("USER " + FUsername, ReplyOk);
    WriteHiddenLine("PASS " + FPassword, "PASS " + std::string(kCredentialsHidden));
    ReadReply({ReplyOk});
    FUsedAuthMechanism = TLwAuthMechanism::amUserPass;
}

TLwAuthOffer TLwPOP3::AuthOffer(const std::string& greeting) const
{
    TLwAuthOffer offer;
    for (const auto& line : FCapabilities) {
        std::vector<std::string> words = SplitWords(line);
        if (words.empty() || !SameText(words.front(), "SASL")) continue;
        for (std::size_t i = 1; i < words.size(); ++i) offer.Sasl.push_back(UpperCase(words[i]));
    }
    // A server that lists its capabilities says whether it takes USER; one that does
    // not answer CAPA is taken to (RFC 1939 servers).
    offer.User = !FCapabilitiesKnown || HasCapability("USER");
    offer.Apop = !ApopTimeStamp(greeting).empty();
    return offer;
}

std::vector<TLwAuthMechanism> TLwPOP3::SaslTries(const std::string& greeting) const
{
    const TLwAuthOffer offer = AuthOffer(greeting);
    const bool withToken = static_cast<bool>(OnAccessToken);
    std::vector<TLwAuthMechanism> tries =
        ChooseAuthMechanisms(FAuthMechanism, offer, FMinimumAuthStrength <= TLwAuthStrength::asClearText, withToken);
    std::erase_if(tries, [&](TLwAuthMechanism m) { return AuthStrength(m) < FMinimumAuthStrength; });
    if (tries.empty() && withToken) {
        throw ELwAuthChoiceError(
            "The server offers no log-in with an OAuth 2.0 token (XOAUTH2 or OAUTHBEARER). "
            "Nothing was sent.");
    }
    if (tries.empty()) {
        throw ELwAuthChoiceError(
            "The server offers no log-in method that keeps your password from being sent in clear (it offered "
            "these before). Nothing was sent. If the server really changed, choose the method in the account's "
            "settings.");
    }
    const std::string name = SaslMechanismName(tries.front());
    if (!name.empty() && std::find(offer.Sasl.begin(), offer.Sasl.end(), name) == offer.Sasl.end()) {
        throw ELwAuthChoiceError("The server does not offer the log-in method " + name +
                                 " that the account asks for. Nothing was sent. Choose another method (or "
                                 "\"Automatic\") in the account's settings.");
    }
    return tries;
}

void TLwPOP3::LogInSasl(const std::vector<TLwAuthMechanism>& tries)
{
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const TLwAuthMechanism mechanism = tries[i];
        if (mechanism == TLwAuthMechanism::amUserPass) {
            LogInUserPass();
            return;
        }
        try {
            if (UsesAccessToken(mechanism)) {
                try {
                    Authenticate(mechanism, AccessToken(false));
                } catch (const ELwProtocolReplyError&) {
                    // An access token may have expired in the meantime: one new one, once.
                    Authenticate(mechanism, AccessToken(true));
                }
            } else {
                Authenticate(mechanism, FPassword);
            }
            FUsedAuthMechanism = mechanism;
            return;
        } catch (const ELwProtocolReplyError& e) {
            // A wrong password is no reason to try another way; another mechanism is tried
            // only when it is just as strong (the list holds no weaker one).
            if (i + 1 == tries.size() || IsLoginFailureText(e.what())) throw;
        }
    }
}

std::string TLwPOP3::AccessToken(bool refresh)
{
    if (!OnAccessToken) return FPassword;
    std::string token = OnAccessToken(refresh);
    CheckCommandValue(token, "access token");
    return token;
}

void TLwPOP3::Authenticate(TLwAuthMechanism mechanism, const std::string& secret)
{
    TLwSaslClient sasl(mechanism, FUsername, secret);
    const std::string command = "AUTH " + SaslMechanismName(mechanism);
    std::optional<std::string> pending = sasl.InitialResponse();
    // RFC 5034: an initial response only when the command stays within 255 octets.
    if (pending && command.size() + 1 + pending->size() <= 255) {
        WriteHiddenLine(command + " " + (pending->empty() ? std::string("=") : *pending),
                        command + " " + std::string(kCredentialsHidden));
        pending.reset();
    } else {
        WriteLine(command);
    }
    for (;;) {
        const std::string_view next = PeekLineView(kMaxChallengeLength);
        if (next.empty() || next[0] != '+' || (next.size() > 1 && next[1] != ' ')) break;
        const std::string challenge = Trim(std::string(ReadLine().substr(1)));
        std::string response = pending ? std::exchange(pending, std::nullopt).value() : sasl.Respond(challenge);
        WriteHiddenLine(response, kCredentialsHidden);
    }
    ReadReply({ReplyOk});
}

void TLwPOP3::Disconnect()
{
    // The connection's own disconnect runs also when the QUIT cannot be written;
    // the write's exception then reaches the caller.
    try {
        // Before the log-in has ended no message is marked: a QUIT is of no use, and
        // the transport may still be connecting or in its TLS handshake.
        if (Connected() && !Connecting()) WriteLine("QUIT");
    } catch (...) {
        TLwMessageClient::Disconnect();
        throw;
    }
    TLwMessageClient::Disconnect();
}

void TLwPOP3::Quit(int timeout)
{
    struct TCloseAtEnd {
        TLwPOP3& Pop;
        int ReadTimeout;
        ~TCloseAtEnd()
        {
            Pop.SetReadTimeout(ReadTimeout);
            try {
                Pop.DropConnection();
            } catch (...) {
            }
        }
    } closeAtEnd{*this, ReadTimeout()};
    FQuitWritten = false;
    if (timeout > 0) SetReadTimeout(timeout);
    WriteLine("QUIT");
    FQuitWritten = true;
    ReadReply({ReplyOk});
}

int TLwPOP3::QuitReplyTimeout(std::size_t marks, int base)
{
    const std::size_t scaled = static_cast<std::size_t>(std::max(base, 0)) + marks * QuitTimeoutPerMarkMs;
    return static_cast<int>(std::min<std::size_t>(scaled, std::max(base, QuitLongestTimeoutMs)));
}

void TLwPOP3::Noop()
{
    SendCommand("NOOP", ReplyOk);
}

void TLwPOP3::Reset()
{
    SendCommand("RSET", ReplyOk);
}

int TLwPOP3::MessageCount()
{
    SendCommand("STAT", ReplyOk);
    std::string text = FirstTextLine(LastReply());
    if (text.empty()) return 0;
    auto space = text.find(' ');
    return StrToInt(space == std::string::npos ? std::string() : text.substr(0, space));
}

std::int64_t TLwPOP3::MailboxSize()
{
    try {
        SendCommand("LIST", ReplyOk);
        std::int64_t sum = 0;
        for (std::string line = ReadLine(); line != "." && !line.empty(); line = ReadLine())
            sum += StrToInt64Def(AfterFirstSpace(line), 0);
        return sum;
    } catch (const std::exception&) {
        return -1;
    }
}

std::int64_t TLwPOP3::MessageSize(int number)
{
    SendCommand("LIST " + IntToStr(number), ReplyOk);
    std::string text = FirstTextLine(LastReply());
    if (text.empty()) return -1;
    return StrToInt64Def(AfterFirstSpace(text), -1);
}

bool TLwPOP3::FetchHeader(int number, TLwMessage& msg)
{
    if (SendCommand("TOP " + IntToStr(number) + " 0") != ReplyOk) return false;
    ReadHeaderBlock(msg, ".");
    return true;
}

bool TLwPOP3::FetchMessage(int number, TLwMessage& msg)
{
    if (SendCommand("RETR " + IntToStr(number)) == ReplyOk) {
        if (ReadHeaderBlock(msg, "").empty()) ReadBody(msg, ".");
    }
    return LastReply().NumericCode() == ReplyOk;
}

bool TLwPOP3::FetchMessageStart(int number, int lines, TLwMessage& msg)
{
    if (SendCommand("TOP " + IntToStr(number) + " " + IntToStr(lines < 0 ? 0 : lines)) != ReplyOk) return false;
    try {
        if (ReadHeaderBlock(msg, "").empty()) ReadBody(msg, ".");
    } catch (const ELwException& e) {
        // A part cut off by the "." line is what a preview expects; the reader has read
        // up to that line, so the session is in step. A broken connection goes on.
        if (!Connected()) throw;
        msg.DebugNote("The start of message " + IntToStr(number) + " ends inside a part: " + e.what());
    }
    msg.Original().Discard();
    return true;
}

bool TLwPOP3::DeleteMessage(int number)
{
    SendCommand("DELE " + IntToStr(number), ReplyOk);
    return LastReply().NumericCode() == ReplyOk;
}

template <class TLineHandler>
void TLwPOP3::ForEachListingLine(TLineHandler&& handle)
{
    // A long reply is mostly read from the buffer, with no wait in which the window
    // could take its input: it gets a turn now and then (only after a slice of work).
    constexpr unsigned kLinesPerTurn = 2048;
    unsigned lines = 0;
    for (std::string_view line = ReadListingLine(); line != "."; line = ReadListingLine()) {
        handle(line);
        if (++lines % kLinesPerTurn == 0) TLwAntiFreeze::DoProcess(false);
    }
}

std::string_view TLwPOP3::ReadListingLine()
{
    try {
        return ReadLineView("\n", TimeoutDefault, -1);
    } catch (const ELwReadLnMaxLineLengthExceeded&) {
        // The rest of that line, and of the listing, would be taken for the next reply.
        DropAfterFailure();
        throw;
    }
}

void TLwPOP3::ReadListLines(std::vector<TLwListEntry>& entries)
{
    ForEachListingLine([&entries](std::string_view line) {
        const int number = MessageNumberIn(line);
        if (number > 0) entries.push_back({number, StrToInt64Def(AfterFirstSpace(line), -1)});
    });
}

void TLwPOP3::ReadUidLines(std::vector<TLwUidEntry>& entries)
{
    ForEachListingLine([&entries](std::string_view line) {
        const int number = MessageNumberIn(line);
        std::string uid = Trim(AfterFirstSpace(line));
        if (number > 0 && !uid.empty() && line.find(' ') != std::string_view::npos)
            entries.push_back({number, std::move(uid)});
    });
}

std::vector<TLwListEntry> TLwPOP3::ListMessages()
{
    SendCommand("LIST", ReplyOk);
    std::vector<TLwListEntry> entries;
    ReadListLines(entries);
    return entries;
}

bool TLwPOP3::UniqueIds(std::vector<TLwUidEntry>& entries)
{
    entries.clear();
    if (SendCommand("UIDL") != ReplyOk) return false;
    ReadUidLines(entries);
    return true;
}

TLwMailboxIndex TLwPOP3::ListMessagesAndIds(bool askUids)
{
    TLwMailboxIndex index;
    std::vector<TLwPipelinedCommand> commands = IndexCommands(askUids);
    SendPipelined(commands, [&](std::size_t i) { ReadIndexReply(i, index); });
    return index;
}

void TLwPOP3::ListMessagesAndFetchHeaders(bool askUids, TLwMessage& msg,
                                          const std::function<void(TLwMailboxIndex&)>& indexed,
                                          const TLwHeaderHandler& handler)
{
    TLwMailboxIndex index;
    std::vector<TLwPipelinedCommand> commands = IndexCommands(askUids);
    const std::size_t firstTop = commands.size();
    std::vector<int> numbers;  // indexed may take the index's own lists
    SendPipelined(commands, [&](std::size_t i) {
        if (i >= firstTop) {
            ReadHeaderReply(numbers[i - firstTop], msg, handler);
            return;
        }
        ReadIndexReply(i, index);
        // LIST is read: every message's TOP goes out behind UIDL, whose reply is still coming.
        if (i == 0) {
            numbers.reserve(index.Messages.size());
            for (const TLwListEntry& entry : index.Messages) numbers.push_back(entry.Number);
            AppendTopCommands(commands, numbers);
        }
        if (i + 1 == firstTop) indexed(index);
    });
}

void TLwPOP3::AppendTopCommands(std::vector<TLwPipelinedCommand>& commands, const std::vector<int>& numbers)
{
    commands.reserve(commands.size() + numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        commands.push_back({"TOP " + IntToStr(numbers[i]) + " 0", true});
        // 100,000 commands take a while to make: the window gets its turns meanwhile.
        if (i % 4096 == 4095) TLwAntiFreeze::DoProcess(false);
    }
}

std::vector<TLwPipelinedCommand> TLwPOP3::IndexCommands(bool askUids)
{
    std::vector<TLwPipelinedCommand> commands{{"LIST", true}};
    if (askUids) commands.push_back({"UIDL", true});
    return commands;
}

void TLwPOP3::ReadIndexReply(std::size_t i, TLwMailboxIndex& index)
{
    if (i == 0) {
        ReadReply({ReplyOk});
        ReadListLines(index.Messages);
    } else if (ReadReply({}) == ReplyOk) {
        ReadUidLines(index.Uids);
        index.UidsKnown = true;
    }
}

std::string TLwPOP3::UniqueId(int number)
{
    if (SendCommand("UIDL " + IntToStr(number)) != ReplyOk) return {};
    // "+OK n uid"
    return Trim(std::string(AfterFirstSpace(FirstTextLine(LastReply()))));
}

void TLwPOP3::ReadHeaderReply(int number, TLwMessage& msg, const TLwHeaderHandler& handler)
{
    msg.ResetMessage();
    if (ReadReply({}) != ReplyOk) {
        handler(number, TLwHeaderResult::hrRefused, {});
        return;
    }
    try {
        ReadHeaderBlock(msg, ".");
    } catch (const std::exception& e) {
        if (!IsHeaderFieldError(e)) throw;
        handler(number, TLwHeaderResult::hrUnparsable, e.what());
        return;
    }
    handler(number, TLwHeaderResult::hrRead, {});
}

void TLwPOP3::DrainReplies(const std::vector<TLwPipelinedCommand>& commands, std::size_t from, std::size_t to) noexcept
{
    try {
        for (; from < to && Connected(); ++from) {
            if (ReadReply({}) == ReplyOk && commands[from].MultiLine) CaptureLines(std::monostate{});
        }
    } catch (...) {
        DropAfterFailure();
    }
}

void TLwPOP3::DropAfterFailure() noexcept
{
    // The session is out of step: it ends here, without QUIT (nothing marked gets removed).
    try {
        DropConnection();
    } catch (...) {
    }
}

void TLwPOP3::FetchHeaders(const std::vector<int>& numbers, TLwMessage& msg, const TLwHeaderHandler& handler)
{
    std::vector<TLwPipelinedCommand> commands;
    AppendTopCommands(commands, numbers);
    SendPipelined(commands, [&](std::size_t index) { ReadHeaderReply(numbers[index], msg, handler); });
}

TLwDeleteResult TLwPOP3::DeleteMessages(const std::vector<int>& numbers,
                                        const std::function<void(std::size_t, std::size_t)>& progress)
{
    TLwDeleteResult result;
    std::vector<TLwPipelinedCommand> commands;
    commands.reserve(numbers.size());
    for (const int number : numbers) commands.push_back({"DELE " + IntToStr(number)});
    SendPipelined(
        commands,
        [&](std::size_t index) {
            if (ReadReply({}) == ReplyOk) {
                result.Marked.push_back(numbers[index]);
            } else if (result.RefusedNumber == 0) {
                result.RefusedNumber = numbers[index];
                result.RefusedText = Trim(FirstTextLine(LastReply()));
            }
            if (progress) progress(index + 1, numbers.size());
        },
        [&result] { return result.RefusedNumber == 0; });
    return result;
}

std::size_t TLwPOP3::PipelineByteLimit() const
{
    if (FPipelineBytes > 0) return FPipelineBytes;
    const std::size_t room = IOHandler() != nullptr ? IOHandler()->SendRoom() : 0;
    return std::max(room, DefaultPipelineBytes);
}

void TLwPOP3::SendPipelined(std::vector<TLwPipelinedCommand>& commands, const TLwPipelinedReplyReader& readReply,
                            const std::function<bool()>& keepSending)
{
    const bool pipelining = Pipelines();
    const std::size_t maxCommands = pipelining ? static_cast<std::size_t>(FPipelineWindow) : 1;
    const std::size_t maxBytes = pipelining ? PipelineByteLimit() : std::numeric_limits<std::size_t>::max();
    // More commands go out once an eighth of the window is free, so that they leave
    // in a few larger writes rather than one small write per reply, while the
    // window stays nearly full.
    const std::size_t commandStep = std::max<std::size_t>(maxCommands / 8, 1);
    const std::size_t byteStep = maxBytes / 8;
    const auto octetsOf = [&commands](std::size_t i) { return commands[i].Line.size() + 2; };
    std::size_t sent = 0;
    std::size_t answered = 0;
    std::size_t bytesUnanswered = 0;
    std::string batch;
    // The commands that go out: all of them, also those readReply adds, until keepSending says no.
    std::size_t stoppedAt = std::numeric_limits<std::size_t>::max();
    const auto last = [&] { return std::min(stoppedAt, commands.size()); };
    try {
        while (answered < last()) {
            if (last() > sent && keepSending && !keepSending()) stoppedAt = sent;
            if (answered == last()) break;
            const std::size_t unanswered = sent - answered;
            const bool room = unanswered + commandStep <= maxCommands && bytesUnanswered + byteStep <= maxBytes;
            if (sent < last() && (unanswered == 0 || room)) {
                batch.clear();
                const std::size_t first = sent;
                bool hidden = false;
                for (; sent < last() && sent - answered < maxCommands; ++sent) {
                    if (sent > answered && bytesUnanswered + octetsOf(sent) > maxBytes) break;
                    const TLwPipelinedCommand& command = commands[sent];
                    (batch += command.Line) += "\r\n";
                    hidden = hidden || !command.Shown.empty();
                    bytesUnanswered += octetsOf(sent);
                }
                if (hidden) {
                    std::string shown;  // the batch as the traffic log sees it
                    for (std::size_t i = first; i < sent; ++i)
                        (shown += commands[i].Shown.empty() ? commands[i].Line : commands[i].Shown) += "\r\n";
                    WriteHidden(batch, shown);
                } else if (!batch.empty()) {
                    Write(batch);
                }
            }
            // Counted before readReply runs: when it raises, its reply has been read.
            const std::size_t index = answered++;
            bytesUnanswered -= octetsOf(index);
            readReply(index);
        }
    } catch (const ELwReadTimeout&) {
        // A reply is late: reading on could take its rest for the next reply.
        DropAfterFailure();
        // The server answered commands of this run, then went quiet: it drops commands
        // that come together (answered counts the late one too). From here on, one at a time.
        if (!pipelining || answered < 2) throw;
        FPipeliningAllowed = false;
        throw ELwPipeliningFailed();
    } catch (...) {
        if (sent > answered) DrainReplies(commands, answered, sent);
        throw;
    }
}

}  // namespace lw
