/*
 * Turns the arguments of letterwell-cli into a TCliArgs and supplies the help texts. ParseArgs
 * reads the line once, storing connection options directly and setting aside positional arguments
 * and command options, because their meaning depends on a command that may come later. After the
 * loop CheckOptionFits and TakePositionals judge them against the command, and the server details
 * are checked last. Wrong input is reported by throwing EUsageError with a message meant for the
 * user. A request for help ends the work before these later checks.
 */
#include "LwCliArgs.h"

#include <charconv>
#include <string_view>

namespace lw::cli {

namespace {

// Shared by the help of the commands that talk to a server and by the general help; the help of
// parse leaves it out.
constexpr const char* kConnectionHelp =
    "Connection options:\n"
    "  --host HOST        the POP3 server (name or address)\n"
    "  --port PORT        its TCP port (default 110, or 995 with --tls)\n"
    "  --tls              TLS from the first byte (usually port 995)\n"
    "  --starttls         switch to TLS with STLS before logging in (port 110); the\n"
    "                     connection ends before any credential when the server does\n"
    "                     not offer it. A certificate that cannot be verified stops the\n"
    "                     connection; an account's trusted fingerprint is honoured\n"
    "  --user NAME        the user name to log in with\n"
    "  --apop             log in with APOP instead of USER and PASS\n"
    "  --timeout SECONDS  give up when the server does not answer in time (default 60, 0 = never)\n"
    "  --account NAME     take server, port, security, user name and password from this\n"
    "                     account of Letterwell's preferences (options given still win)\n"
    "  --config PATH      the preferences file; without it: letterwell.ini beside this\n"
    "                     program when it exists or that folder is writable, else\n"
    "                     $XDG_CONFIG_HOME/letterwell/letterwell.ini\n"
    "\n"
    "The password is the account's, else taken from the environment variable\n"
    "LETTERWELL_PASSWORD, or asked for on the terminal without echo. It is never taken\n"
    "from the command line.\n";

constexpr const char* kExitHelp =
    "Exit status: 0 done, 1 the server refused something (or a file could not be\n"
    "written), 2 the command line is wrong, 3 the connection failed.\n";

struct TCommandName {
    const char* Name;
    TCommand Command;
};

// The words accepted as commands. "help" is missing because ParseArgs handles it itself, before it
// looks here.
constexpr TCommandName kCommands[] = {
    {"list", TCommand::List},     {"show", TCommand::Show},   {"save", TCommand::Save},
    {"delete", TCommand::Delete}, {"parse", TCommand::Parse},
};

// Compares the whole name and respects letter case, so neither "List" nor "del" is found. The
// empty result leaves the wording of the error to the caller.
[[nodiscard]] std::optional<TCommand> CommandByName(std::string_view name)
{
    for (const auto& entry : kCommands)
        if (name == entry.Name) return entry.Command;
    return std::nullopt;
}

// Accepts text only when it is a number from its first to its last character and lies within min
// and max, both included. With the limits of a port, "110" gives 110, while "70000" is read but
// refused as too large.
[[nodiscard]] int ParseNumber(const std::string& text, const char* what, int min, int max)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking the end pointer refuses "12x", which from_chars would read as 12. The function
    // skips no blanks and takes no plus sign, so " 12" and "+12" fail too, and a number too large
    // for int is reported through ec.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
        throw EUsageError(std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not \"" + text + "\"");
    }
    return value;
}

[[nodiscard]] int ParseMessageNumber(const std::string& text)
{
    // The upper limit is the largest value of a 32-bit int; 0 is refused because message numbers
    // start at 1.
    return ParseNumber(text, "A message number", 1, 2147483647);
}

// A UIDL id as RFC 1939 allows it: 1 to 70 characters from 0x21 to 0x7E.
[[nodiscard]] const std::string& CheckedUid(const std::string& text)
{
    bool valid = !text.empty() && text.size() <= 70;
    // Bytes above 0x7F fail whether char is signed or not: as negative values they are below 0x21,
    // as positive ones above 0x7E.
    for (const char c : text) valid = valid && c >= 0x21 && c <= 0x7E;
    if (!valid) throw EUsageError("\"" + text + "\" is not a UIDL id (1 to 70 visible characters)");
    // Hands back the caller's own string, not a copy, so it must not be kept longer than the
    // argument lives.
    return text;
}

// Checks the positional arguments against what the command takes.
void TakePositionals(TCliArgs& args, const std::vector<std::string>& positionals)
{
    auto count = positionals.size();
    // Throws unless the count is exact. It has to run before the elements are read, since it is
    // what guarantees that positionals[0] and positionals[1] exist.
    auto want = [&](std::size_t n, const char* usage) {
        if (count != n) throw EUsageError(std::string("usage: letterwell-cli ") + usage);
    };
    switch (args.Command) {
        case TCommand::List:
            want(0, "list [--json] [--junk]");
            break;
        case TCommand::Show:
            want(1, "show N [--save-attachments DIR]");
            // Numbers is a list even for one message, so show, save and delete leave their numbers
            // in the same place.
            args.Numbers.push_back(ParseMessageNumber(positionals[0]));
            break;
        case TCommand::Save:
            want(2, "save N FILE [--original]");
            args.Numbers.push_back(ParseMessageNumber(positionals[0]));
            args.File = positionals[1];
            break;
        case TCommand::Delete:
            // The one command with an open number of arguments, but at least one is needed.
            if (count == 0) throw EUsageError("usage: letterwell-cli delete N... | delete --uidl UIDL...");
            for (const auto& p : positionals) {
                // ByUid is final by now because the whole line has been read, so --uidl may also
                // follow the ids. "delete 3 5" fills Numbers with 3 and 5, while "delete --uidl 3
                // 5" takes the same words as ids and fills Uids. Order and repetitions are kept as
                // given.
                if (args.ByUid) {
                    args.Uids.push_back(CheckedUid(p));
                } else {
                    args.Numbers.push_back(ParseMessageNumber(p));
                }
            }
            break;
        case TCommand::Parse:
            want(1, "parse FILE [--json]");
            args.File = positionals[0];
            break;
        case TCommand::None:
            break;
    }
}

void CheckOptionFits(const TCliArgs& args, const std::string& option)
{
    // An option without a rule below counts as fitting any command. A new command option therefore
    // needs two things: an entry in commandOptions in ParseArgs and a rule here.
    bool fits = true;
    if (option == "--json") fits = args.Command == TCommand::List || args.Command == TCommand::Parse;
    if (option == "--save-attachments") fits = args.Command == TCommand::Show;
    if (option == "--no-cache" || option == "--clear-cache" || option == "--junk")
        fits = args.Command == TCommand::List;
    if (option == "--uidl") fits = args.Command == TCommand::Delete;
    if (option == "--original") fits = args.Command == TCommand::Save;
    if (!fits) throw EUsageError(option + " does not belong to this command (see letterwell-cli --help)");
}

}  // namespace

bool NeedsServer(TCommand command) noexcept
{
    // Leaves out parse, which reads a local file, and None. ParseArgs relies on this to decide
    // whether host and user must be given, so a new command that connects has to be added here.
    return command == TCommand::List || command == TCommand::Show || command == TCommand::Save ||
           command == TCommand::Delete;
}

// The list must start with the first real argument, not with the program's name, since element 0
// is already interpreted. Options may stand before, between or after the command and its
// arguments.
TCliArgs ParseArgs(const std::vector<std::string>& argv)
{
    TCliArgs args;
    std::vector<std::string> positionals;
    std::vector<std::string> commandOptions;  // checked once the command is known
    bool helpCommand = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // Takes the next argument and moves i on, so that the loop does not read it again as an
        // option or command. It takes that argument whatever it looks like: "--user --tls" sets
        // the user name to "--tls". The reference arg still points to the option itself, which the
        // error message needs.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= argv.size()) throw EUsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Reading goes on after this, so that "--help list" still finds its command. A wrong
            // option later on the line is still an error.
            args.Help = true;
        } else if (arg == "--host") {
            args.Connection.Host = value();
        } else if (arg == "--port") {
            // Port 0 is refused here because a Port of 0 means that none was given.
            args.Connection.Port = ParseNumber(value(), "The port", 1, 65535);
        } else if (arg == "--tls" || arg == "--starttls") {
            const TLwSecurity security = arg == "--tls" ? TLwSecurity::secTLS : TLwSecurity::secSTARTTLS;
            // Repeating the same option is harmless; the two different ones are refused in either
            // order. Security stays empty when neither is given, which lets an account supply its
            // own.
            if (args.Connection.Security && *args.Connection.Security != security)
                throw EUsageError("--tls and --starttls exclude each other");
            args.Connection.Security = security;
        } else if (arg == "--user") {
            args.Connection.User = value();
        } else if (arg == "--account") {
            args.Connection.Account = value();
        } else if (arg == "--config") {
            args.Connection.ConfigFile = value();
        } else if (arg == "--apop") {
            args.Connection.Apop = true;
        } else if (arg == "--timeout") {
            // Zero is allowed and means no limit; 86400 seconds are one day.
            args.Connection.TimeoutSeconds = ParseNumber(value(), "The timeout", 0, 86400);
        } else if (arg == "--json") {
            args.Json = true;
            // Kept by name as well as by flag, because the command it must fit may not have been
            // read yet, as in "--json list".
            commandOptions.push_back(arg);
        } else if (arg == "--junk") {
            args.JunkOnly = true;
            commandOptions.push_back(arg);
        } else if (arg == "--no-cache") {
            args.NoCache = true;
            commandOptions.push_back(arg);
        } else if (arg == "--clear-cache") {
            args.ClearCache = true;
            commandOptions.push_back(arg);
        } else if (arg == "--uidl") {
            args.ByUid = true;
            commandOptions.push_back(arg);
        } else if (arg == "--original") {
            args.Original = true;
            commandOptions.push_back(arg);
        } else if (arg == "--save-attachments") {
            args.AttachmentDir = value();
            commandOptions.push_back(arg);
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            // Tested before the general case for unknown options so that it gets its own
            // explanation. The message does not repeat the argument, which may contain the
            // password itself.
            throw EUsageError(
                "the password is never taken from the command line; set LETTERWELL_PASSWORD "
                "or type it when asked");
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A single "-" is too short for this test and is treated as an ordinary argument.
            throw EUsageError("unknown option " + arg + " (see letterwell-cli --help)");
        } else if (args.Command == TCommand::None && !helpCommand) {
            if (arg == "help") {
                // Marks that the next plain word names the command to explain. "help show" ends
                // with Show and Help set, while "help" alone leaves None, which selects the
                // general text.
                helpCommand = true;
                args.Help = true;
                // Without this, "help" would be looked up as a command and refused.
                continue;
            }
            auto command = CommandByName(arg);
            if (!command) throw EUsageError("unknown command \"" + arg + "\" (see letterwell-cli --help)");
            args.Command = *command;
        } else if (helpCommand && args.Command == TCommand::None) {
            auto command = CommandByName(arg);
            if (!command) throw EUsageError("unknown command \"" + arg + "\" (see letterwell-cli --help)");
            args.Command = *command;
        } else {
            // Reached once a command is known, so the first plain word is always the command or
            // "help" and the later ones are its arguments.
            positionals.push_back(arg);
        }
    }
    // Comes before the checks below, so that "show --help" works without a message number or a
    // server.
    if (args.Help) return args;
    if (args.Command == TCommand::None) throw EUsageError("no command given (see letterwell-cli --help)");
    // Runs before the positional arguments are counted, so an option that does not belong is
    // reported first.
    for (const auto& option : commandOptions) CheckOptionFits(args, option);
    TakePositionals(args, positionals);
    // With --account the server and user come from the preferences file when the command runs.
    if (NeedsServer(args.Command) && args.Connection.Account.empty()) {
        if (args.Connection.Host.empty()) throw EUsageError("--host is required for this command");
        if (args.Connection.User.empty()) throw EUsageError("--user is required for this command");
    }
    return args;
}

std::string HelpText(TCommand command)
{
    // There is no default branch, so a compiler that warns about unhandled enumeration values can
    // point out a new command without a help text.
    switch (command) {
        case TCommand::List:
            // The literals are joined by the compiler into one; wrapping it in a std::string is
            // needed because two character pointers cannot be added with +.
            return std::string(
                       "usage: letterwell-cli list [--json] [--junk] [--no-cache] [--clear-cache] --host HOST\n"
                       "                           --user NAME [options]\n"
                       "\n"
                       "Lists every message of the mailbox by its header block alone, one line per\n"
                       "message, fields separated by tabs: number, size in bytes, sender, subject,\n"
                       "date sent (local time, ISO 8601), UIDL id (empty when the server has no\n"
                       "UIDL; delete --uidl takes it) and verdict (friend, clean, suspect or junk).\n"
                       "Nothing but the headers is downloaded. Header blocks are kept in the header\n"
                       "cache ($XDG_CACHE_HOME/letterwell, else ~/.cache/letterwell) and fetched\n"
                       "again only for messages not seen before (servers with UIDL). Control\n"
                       "characters are printed visibly (\\x1b).\n"
                       "\n"
                       "The verdict comes from the header block alone: the provider's own\n"
                       "Authentication-Results and spam flags, a display name that poses as another\n"
                       "sender, a look-alike domain, a Reply-To elsewhere, and the friends and\n"
                       "blocked senders kept in $XDG_DATA_HOME/letterwell/senders (else\n"
                       "~/.local/share/letterwell/senders). Nothing is ever deleted by it.\n"
                       "\n"
                       "  --json          print a JSON array of objects with the fields number, uid,\n"
                       "                  size, from (name and address), subject, date, headers\n"
                       "                  (false when the server sends none without the message)\n"
                       "                  and verdict (level and reasons)\n"
                       "  --junk          list only the messages whose verdict is junk; e.g.\n"
                       "                  delete --uidl $(letterwell-cli list --junk ... | cut -f6)\n"
                       "  --no-cache      neither use nor update the header cache\n"
                       "  --clear-cache   empty the header cache of every account before listing\n\n") +
                   kConnectionHelp + "\n" + kExitHelp;
        case TCommand::Show:
            return std::string(
                       "usage: letterwell-cli show N [--save-attachments DIR] --host HOST --user NAME [options]\n"
                       "\n"
                       "Downloads message N and prints From, To, Cc, Subject and Date, the plain text\n"
                       "(or the HTML source when there is no plain text) and the attachments with\n"
                       "their names and sizes.\n"
                       "\n"
                       "  --save-attachments DIR   also save the attachments in DIR; names are made\n"
                       "                           safe and an existing file is never replaced\n"
                       "                           (\"name (2).ext\" is used instead)\n\n") +
                   kConnectionHelp + "\n" + kExitHelp;
        case TCommand::Save:
            return std::string(
                       "usage: letterwell-cli save N FILE [--original] --host HOST --user NAME [options]\n"
                       "\n"
                       "Downloads message N and writes it to FILE as a message file (the message in\n"
                       "transmission form, ending with a line holding a single dot). An existing\n"
                       "FILE is replaced.\n\n"
                       "  --original   write the message exactly as the server sent it (an .eml\n"
                       "               file: no dot-stuffing, no final dot line)\n\n") +
                   kConnectionHelp + "\n" + kExitHelp;
        case TCommand::Delete:
            return std::string(
                       "usage: letterwell-cli delete N... --host HOST --user NAME [options]\n"
                       "       letterwell-cli delete --uidl UIDL... --host HOST --user NAME [options]\n"
                       "\n"
                       "Deletes the given messages on the server, all or nothing: each one is marked\n"
                       "for deletion, and only when the server accepted every mark is the session\n"
                       "ended normally, which removes them. After any refusal the connection is\n"
                       "dropped without ending the session, so no message is removed.\n"
                       "\n"
                       "Message numbers N belong to one session: another program that deletes or\n"
                       "adds messages changes them. The UIDL ids that list prints do not change.\n"
                       "\n"
                       "  --uidl   the arguments are UIDL ids (see list): each is looked up in this\n"
                       "           session; when one is not on the server (or the server has no\n"
                       "           UIDL), nothing is deleted and the message says which\n\n") +
                   kConnectionHelp + "\n" + kExitHelp;
        case TCommand::Parse:
            // Followed by the exit statuses alone, because the connection options have no use
            // without a server.
            return std::string(
                       "usage: letterwell-cli parse FILE [--json]\n"
                       "\n"
                       "Reads a message file (a saved .msg, or a plain .eml) and prints what the\n"
                       "reader makes of it: sender, recipients, subject, date, content type, charset,\n"
                       "priority, Message-Id, the number of body lines, and every part with its kind,\n"
                       "content type, transfer encoding, file name, size and SHA-256 of the decoded\n"
                       "content. No server is involved.\n"
                       "\n"
                       "  --json   print one JSON object\n\n") +
                   kExitHelp;
        case TCommand::None:
            // Leaves the switch for the general text below, which is the answer to "help" or
            // --help without a command.
            break;
    }
    return std::string(
               "usage: letterwell-cli COMMAND [arguments] [options]\n"
               "\n"
               "Inspects and cleans a POP3 mailbox without downloading all of it.\n"
               "\n"
               "Commands:\n"
               "  list [--json] [--junk] [--no-cache] list every message by its headers\n"
               "  show N [--save-attachments DIR]    download message N and print it\n"
               "  save N FILE [--original]           download message N into a message file\n"
               "  delete N... | --uidl UIDL...       delete messages on the server (all or nothing)\n"
               "  parse FILE [--json]                read a message file and print its structure\n"
               "  help COMMAND                       the help of one command (also COMMAND --help)\n"
               "\n") +
           kConnectionHelp + "\n" + kExitHelp;
}

}  // namespace lw::cli
