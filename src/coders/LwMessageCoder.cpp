/*
 * Keeps the registries of part decoders and attachment encoders and gives part decoders their
 * shared access to a line source. Registration must be finished first, because lookups read the
 * registries without a lock. A decoder is found by offering a line to the entries in order, an
 * encoder by its name; a decoder needs SetSource before it can read lines.
 */
#include "coders/LwMessageCoder.h"

#include <mutex>
#include <utility>
#include <vector>

#include "coders/LwMessageCoderMIME.h"
#include "coders/LwMessageCoderUUE.h"
#include "coders/LwMessageCoderXXE.h"
#include "message/LwMessageClient.h"
#include "net/LwException.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// Entries sit behind pointers, so a growing vector moves the pointers alone and a reference
// returned by FindEncoder stays valid. Names are not checked for duplicates; FindEncoder returns
// the first match.
template <class Entry>
using TRegistry = std::vector<std::pair<std::string, std::unique_ptr<Entry>>>;

// The registry is built on the first call, so it exists whenever an entry is added, whatever the
// order of static initialisation.
TRegistry<TLwMessageDecoderInfo>& Decoders()
{
    static TRegistry<TLwMessageDecoderInfo> registry;
    return registry;
}

TRegistry<TLwMessageEncoderInfo>& Encoders()
{
    static TRegistry<TLwMessageEncoderInfo> registry;
    return registry;
}

}  // namespace

TLwMessageDecoder::TLwMessageDecoder(TLwMessage& owner) : FOwner(owner) {}

// Defined here because the header only declares TLwTCPStream, and destroying FSource needs the
// complete type.
TLwMessageDecoder::~TLwMessageDecoder() = default;

std::string TLwMessageDecoder::HeaderValue(std::string_view name) const
{
    for (const std::string& entry : FHeaderValues) {
        const std::size_t eq = entry.find('=');
        // Splits at the first "=", so "name=a=b" yields "a=b"; an entry without "=" is passed
        // over.
        if (eq != std::string::npos && SameText(std::string_view(entry).substr(0, eq), name)) {
            return entry.substr(eq + 1);
        }
    }
    return {};
}

void TLwMessageDecoder::SetSource(std::unique_ptr<TLwTCPStream> source)
{
    FSource = std::move(source);
}

std::string TLwMessageDecoder::ReadSourceLine()
{
    return std::string(ReadSourceLineView());
}

std::string_view TLwMessageDecoder::ReadSourceLineView()
{
    if (!FSource) throw ELwException("Message decoder has no source.");
    return FSource->ReadLineView();
}

bool TLwMessageDecoder::SourceLineContinues() const
{
    // Without a source this answers false, whereas the read methods raise an exception.
    return FSource && FSource->Connection().ReadLineSplit();
}

std::string TLwMessageDecoder::ReadSourceHeaderLine()
{
    if (!FSource) throw ELwException("Message decoder has no source.");
    return ReadHeaderLine(FSource->Connection());
}

void TLwMessageEncoder::Encode(const std::string& fileName, TStream& destination)
{
    TFileStream source(fileName, TFileMode::fmOpenRead);
    Encode(source, destination);
}

void AddDecoder(std::string name, std::unique_ptr<TLwMessageDecoderInfo> entry)
{
    Decoders().emplace_back(std::move(name), std::move(entry));
}

void AddEncoder(std::string name, std::unique_ptr<TLwMessageEncoderInfo> entry)
{
    Encoders().emplace_back(std::move(name), std::move(entry));
}

void RegisterStandardCoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Order matters for decoders: a line that both entries would accept goes to UUE.
        AddDecoder("UUE", std::make_unique<TLwMessageDecoderInfoUUE>());
        AddDecoder("MIME", std::make_unique<TLwMessageDecoderInfoMIME>());
        AddEncoder("UUE", std::make_unique<TLwMessageEncoderInfoUUE>());
        AddEncoder("XXE", std::make_unique<TLwMessageEncoderInfoXXE>());
        AddEncoder("MIME", std::make_unique<TLwMessageEncoderInfoMIME>());
    });
}

std::unique_ptr<TLwMessageDecoder> FindDecoder(TLwMessage& message, const std::string& line,
                                               const TLwNextLinePeek& nextLine)
{
    for (const auto& [name, entry] : Decoders()) {
        if (auto decoder = entry->DetectStart(message, line, nextLine)) return decoder;
    }
    return nullptr;
}

const TLwMessageEncoderInfo& FindEncoder(std::string_view name)
{
    for (const auto& [entryName, entry] : Encoders()) {
        if (SameText(entryName, name)) return *entry;
    }
    throw ELwException("Message encoder not found: " + std::string(name));
}

}  // namespace lw
