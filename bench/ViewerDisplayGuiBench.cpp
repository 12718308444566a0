// Showing a downloaded message in the message display frame (offscreen Qt):
//
//   DisplayPlainText/N   a message without parts, N MB of text in lines of 72
//                        characters (the Text page)
//   DisplayPlainLatin1/N the same text declared ISO-8859-1 (converted first)
//   DisplayHtml/N        a text/html message of N MB (the inert HTML view)
//
// The message is read once through the real reader; each iteration is one
// DisplayMessage (which clears the previous display first). Counter: MB/s of
// body text shown.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include "message/LwMessage.h"
#include "message/LwMessageReadHelpers.h"
#include "prefs/cboZelPreferences.h"
#include "support/LwTestPaths.h"
#include "viewer/frameMailMessage.h"

namespace {

using namespace lw;

// A message in transmission form whose body is about mb MB of lines.
std::string BuildMessage(int mb, const std::string& contentType, const std::string& line)
{
    std::string m =
        "From: Alice <alice@example.org>\r\nTo: bob@example.net\r\nSubject: big\r\n"
        "Date: Tue, 01 Dec 2026 10:00:00 +0000\r\nContent-Type: " +
        contentType + "\r\n\r\n";
    const std::size_t target = static_cast<std::size_t>(mb) * 1024 * 1024;
    m.reserve(target + 1024);
    while (m.size() < target) m += line + "\r\n";
    m += ".\r\n";
    return m;
}

void Display(benchmark::State& state, const std::string& contentType, const std::string& line)
{
    test::TempDir dir;
    AppPreferences = std::make_unique<TZelPreferences>(std::vector<std::string>{"bench"}, dir.File("bench.ini"));
    TLwMessage message;
    {
        test::TStreamReader reader(BuildMessage(static_cast<int>(state.range(0)), contentType, line));
        reader.ReadMessage(message);
    }
    TMailMessageFrame frame;
    frame.InitDisplay();
    for (auto _ : state) {
        frame.DisplayMessage(message);
        QApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1024 * 1024);
    frame.ClearDisplay();
    AppPreferences.reset();
}

const std::string kAsciiLine(72, 'x');
const std::string kLatin1Line = std::string(36, 'x') + std::string(36, '\xE9');

void DisplayPlainText(benchmark::State& state)
{
    Display(state, "text/plain", kAsciiLine);
}
void DisplayPlainLatin1(benchmark::State& state)
{
    Display(state, "text/plain; charset=ISO-8859-1", kLatin1Line);
}
void DisplayHtml(benchmark::State& state)
{
    Display(state, "text/html", "<p>" + std::string(64, 'x') + "</p>");
}

BENCHMARK(DisplayPlainText)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(DisplayPlainLatin1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(DisplayHtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
