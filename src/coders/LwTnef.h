// Outlook's TNEF container (winmail.dat, application/ms-tnef): the files inside
// it, read with the ytnef library, and their listing as attachments of their
// own beside the container, which stays listed and saveable as it came.
//
// The container is outside input: it is read in a child process (the library
// writes its complaints to stdout and has had faults with damaged data), with
// bounds on the container's size, the number of files and the time taken. A
// damaged container gives the files read before the damage, or none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

class TLwAttachment;
class TLwMessage;

// Containers larger than this are listed as they are, without their files.
inline constexpr std::size_t kMaxTnefBytes = 64 * 1024 * 1024;
// At most this many files of one container are listed.
inline constexpr std::size_t kMaxTnefFiles = 256;
// How long reading one container may take, in milliseconds.
inline constexpr int kTnefTimeoutMs = 10000;

struct TLwTnefFile {
    std::string Name;  // UTF-8, hidden control characters dropped (WithoutHiddenControls)
    std::string Data;
};

struct TLwTnefContents {
    std::vector<TLwTnefFile> Files;
    // The container's plain text body (UTF-8), when it holds one.
    std::string Body;
    // The container was damaged or cut short, or its reading was stopped.
    bool Damaged = false;
};

// Whether bytes begin with the TNEF signature.
[[nodiscard]] bool LooksLikeTnef(std::string_view bytes) noexcept;
// Whether an attachment is a TNEF container by its type or name (winmail.dat).
[[nodiscard]] bool IsTnefAttachment(const TLwAttachment& attachment);
// The files of a TNEF container. Raises nothing: data that is no container, or
// a damaged one, gives what could be read (Damaged set).
[[nodiscard]] TLwTnefContents ReadTnef(std::string_view bytes);
// After a message was read: the files inside each TNEF container among its
// parts follow the container as attachments of their own (Extracted), in new
// temporary files like every attachment; a message with no text of its own
// gets the container's body as a text part after them (Extracted too).
// Problems are noted in the debug log.
void ListTnefContents(TLwMessage& message);

}  // namespace lw
