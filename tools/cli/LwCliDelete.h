// letterwell-cli delete: by number or by UIDL id, all or nothing, each deletion
// confirmed by the server's answer to QUIT and then kept in the record of deleted
// messages.
#pragma once

#include <string>
#include <vector>

#include "net/LwDeletionRecorder.h"

namespace lw {
class TLwPOP3;
}

namespace lw::cli {

// What a delete came to: an exit status and, when it failed, the one line to print.
struct TDeleteOutcome {
    int Status = 0;
    std::string Error;
};

// Marks the messages (numbers of this session) with DELE and ends the session with
// QUIT. Any refused mark drops the connection without QUIT: nothing is removed.
// Prints "Deleted N messages" once the server confirmed. Connection failures before
// QUIT was written go on as exceptions (nothing was removed). What the server removed
// is kept in the record of deleted messages as settings say (see KeepBeforeDeleting).
[[nodiscard]] TDeleteOutcome DeleteByNumber(TLwPOP3& pop, const std::vector<int>& numbers,
                                            const TLwRecordSettings& settings = {});
// The same for UIDL ids, each looked up in this session's UIDL reply first. An id
// that is not there, that the server gives to several messages, or ids that are
// only the message numbers delete nothing.
[[nodiscard]] TDeleteOutcome DeleteByUid(TLwPOP3& pop, const std::vector<std::string>& uids,
                                         const TLwRecordSettings& settings = {});

}  // namespace lw::cli
