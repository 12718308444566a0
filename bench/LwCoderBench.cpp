// Throughput of the transfer coders on the shapes mail bodies have: base64 lines of
// 76 characters decoded one call per line, base64 encoded in groups of 57 bytes
// (one line each), both beside OpenSSL's block coders on the same data; and
// quoted-printable text decoded and encoded line by line.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "coders/LwCoderMIME.h"
#include "coders/LwCoderQuotedPrintable.h"
#include "rtl/LwStreams.h"

namespace {

using namespace lw;

// 1,048,576 is a multiple of neither 3 nor 57, so the data ends in a short group: 18,396 groups of
// 57 bytes leave 4 bytes over, and its base64 text ends in padding.
constexpr std::size_t kDataSize = 1 << 20;
// Must stay in step with kLineChars: 57 bytes are 19 groups of three, and 19 groups of four
// characters make 76.
constexpr std::size_t kLineBytes = 57;
constexpr std::size_t kLineChars = 76;

const std::string& RawData()
{
    // Built on the first call and kept, so views and pointers into it stay valid. The fixed seed
    // gives each run the same bytes.
    static const std::string data = [] {
        std::mt19937 random(42);
        std::string bytes(kDataSize, '\0');
        for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
        return bytes;
    }();
    return data;
}

// The data as base64 text without line breaks; each 76 characters are one body line.
const std::string& Base64Text()
{
    static const std::string text = TLwEncoderMIME().Encode(RawData());
    return text;
}

// The views point into the static text and copy nothing. A full line holds 19 whole groups of four
// characters, so it can be decoded on its own; the last view has only 8 characters (1,398,104 =
// 18,396 * 76 + 8).
std::vector<std::string_view> Base64Lines()
{
    std::vector<std::string_view> lines;
    const std::string_view text = Base64Text();
    for (std::size_t i = 0; i < text.size(); i += kLineChars) lines.push_back(text.substr(i, kLineChars));
    return lines;
}

void BM_Base64DecodeLines(benchmark::State& state)
{
    const auto lines = Base64Lines();
    TLwDecoderMIME decoder;
    TMemoryStream out;
    for (auto _ : state) {
        out.SetPosition(0);
        for (const auto line : lines) decoder.DecodeToStream(line, out);
        benchmark::DoNotOptimize(out.Memory());
    }
    // The rate counts base64 characters read, not bytes decoded, as in the OpenSSL decoding
    // benchmark. The base64 encoding benchmarks count raw bytes instead.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Base64Text().size()));
}
BENCHMARK(BM_Base64DecodeLines);

void BM_OpenSSLDecodeBlockLines(benchmark::State& state)
{
    const auto lines = Base64Lines();
    // EVP_DecodeBlock counts padding as zero bytes: the last 8 characters yield 6 bytes, not 4, so
    // a pass writes kDataSize + 2 bytes and needs the spare room.
    std::vector<unsigned char> out(kDataSize + 3);
    for (auto _ : state) {
        unsigned char* p = out.data();
        for (const auto line : lines)
            p += EVP_DecodeBlock(p, reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Base64Text().size()));
}
BENCHMARK(BM_OpenSSLDecodeBlockLines);

void BM_Base64EncodeGroups(benchmark::State& state)
{
    TReadOnlyMemoryStream source(RawData());
    TLwEncoderMIME encoder;
    for (auto _ : state) {
        source.SetPosition(0);
        std::size_t chars = 0;
        // The loop relies on Encode moving the source's position forward; the last call has only 4
        // bytes left to take.
        while (source.Position() < static_cast<std::int64_t>(kDataSize))
            chars += encoder.Encode(source, static_cast<std::int64_t>(kLineBytes)).size();
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}
BENCHMARK(BM_Base64EncodeGroups);

void BM_OpenSSLEncodeBlockGroups(benchmark::State& state)
{
    const auto* in = reinterpret_cast<const unsigned char*>(RawData().data());
    // One byte more than a line, because EVP_EncodeBlock writes a terminating NUL after the 76
    // characters, which its return value leaves out.
    std::vector<unsigned char> out(kLineChars + 1);
    for (auto _ : state) {
        std::size_t chars = 0;
        for (std::size_t i = 0; i < kDataSize; i += kLineBytes) {
            // Clips the last group to the 4 bytes that remain, so nothing is read past the data.
            const auto n = static_cast<int>(std::min(kLineBytes, kDataSize - i));
            chars += static_cast<std::size_t>(EVP_EncodeBlock(out.data(), in + i, n));
            // Each group overwrites the same buffer, so its address is handed over every time to
            // keep the compiler from dropping earlier writes.
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}
BENCHMARK(BM_OpenSSLEncodeBlockGroups);

// About 1 MB of Latin-1 prose with CR LF line ends: mostly plain letters, some
// accented ones, equals signs, lines short and long.
const std::string& PlainText()
{
    static const std::string text = [] {
        const std::string_view words[] = {"le",       "caf\xE9", "d\xE9j\xE0",   "mailbox", "server", "=",
                                          "na\xEFve", "message", "r\xE9sum\xE9", "quota",   "x=y",    "header"};
        std::mt19937 random(7);
        std::string t;
        std::size_t line = 0;
        while (t.size() < kDataSize) {
            const auto& w = words[random() % std::size(words)];
            t += w;
            line += w.size() + 1;
            // The limit, 40 to 119, is drawn anew after each word, which varies the line lengths.
            // The count includes one separator per word.
            if (line > 40 + random() % 80) {
                t += "\r\n";
                line = 0;
            } else {
                t += ' ';
            }
        }
        return t + "\r\n";
    }();
    return text;
}

// Each view keeps its CR LF, and a last line without one is returned as it is: "ab\r\ncd" gives
// "ab\r\n" and "cd". The text must outlive the views.
std::vector<std::string_view> LinesWithBreaks(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::size_t size = end == std::string_view::npos ? text.size() : end + 2;
        lines.push_back(text.substr(0, size));
        text.remove_prefix(size);
    }
    return lines;
}

void BM_QuotedPrintableDecodeLines(benchmark::State& state)
{
    static const std::string encoded = TLwEncoderQuotedPrintable().Encode(PlainText());
    const auto lines = LinesWithBreaks(encoded);
    TLwDecoderQuotedPrintable decoder;
    TMemoryStream out;
    for (auto _ : state) {
        out.SetPosition(0);
        for (const auto line : lines) decoder.DecodeToStream(line, out);
        benchmark::DoNotOptimize(out.Memory());
    }
    // Counts the encoded size, whereas the two quoted-printable encoding benchmarks count the
    // plain text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_QuotedPrintableDecodeLines);

// As text parts are written: EncodeText on each line with its CR LF.
void BM_QuotedPrintableEncodeLines(benchmark::State& state)
{
    const auto lines = LinesWithBreaks(PlainText());
    for (auto _ : state) {
        std::size_t chars = 0;
        for (const auto line : lines) chars += TLwEncoder::EncodeText<TLwEncoderQuotedPrintable>(line).size();
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PlainText().size()));
}
BENCHMARK(BM_QuotedPrintableEncodeLines);

// Encodes the whole text in one call with one encoder, for comparison with the line by line
// figure; both count the same plain bytes.
void BM_QuotedPrintableEncodeWhole(benchmark::State& state)
{
    TLwEncoderQuotedPrintable encoder;
    for (auto _ : state) benchmark::DoNotOptimize(encoder.Encode(PlainText()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PlainText().size()));
}
BENCHMARK(BM_QuotedPrintableEncodeWhole);

}  // namespace

BENCHMARK_MAIN();
