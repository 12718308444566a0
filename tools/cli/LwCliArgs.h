// Command line of letterwell-cli: which command, its arguments and the
// connection options. Parsing only; nothing here touches the network.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/LwIOHandlerTLS.h"

namespace lw::cli {

// A command line that cannot be run (exit status 2). The message says why in plain words.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TCommand { None, List, Show, Save, Delete, Parse };

struct TConnectionOptions {
    std::string Account;     // --account: server, user and password from the preferences file
    std::string ConfigFile;  // --config: that file; else the window's rules (see HelpText)
    std::string Host;
    int Port = 0;                         // 0: the account's port, else the default of the security (110 or 995)
    std::optional<TLwSecurity> Security;  // --tls, --starttls; else the account's, else none
    std::string TrustedFingerprint;       // the account's trusted certificate
    std::string User;
    bool Apop = false;
    int TimeoutSeconds = 60;  // connect and read limit; 0 = wait without limit
    std::string AuthservId;   // the account's provider's authserv-id (verdicts); empty: learned
};

struct TCliArgs {
    TCommand Command = TCommand::None;
    bool Help = false;              // --help: print the help of Command (or the overview) and stop
    bool Json = false;              // list, parse
    bool NoCache = false;           // list --no-cache: every header block from the server, none kept
    bool ClearCache = false;        // list --clear-cache: empty the header cache of every account first
    bool JunkOnly = false;          // list --junk: only the rows whose verdict is junk
    std::vector<int> Numbers;       // show, save: one; delete: one or more
    bool ByUid = false;             // delete --uidl: the arguments are UIDL ids, not numbers
    std::vector<std::string> Uids;  // delete --uidl: one or more
    std::string File;               // save: the target; parse: the source
    std::string AttachmentDir;      // show --save-attachments
    bool Original = false;          // save --original: the bytes as the server sent them
    TConnectionOptions Connection;
};

// Parses argv[1..]. Raises EUsageError for anything that is not a valid command line.
[[nodiscard]] TCliArgs ParseArgs(const std::vector<std::string>& args);

// Whether the command talks to a server (and so needs --host and --user).
[[nodiscard]] bool NeedsServer(TCommand command) noexcept;

// The help text of one command, or the overview for TCommand::None.
[[nodiscard]] std::string HelpText(TCommand command);

}  // namespace lw::cli
