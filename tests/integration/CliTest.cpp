// letterwell-cli without a server: help, command-line errors, and parse.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/LwRunProgram.h"
#include "support/LwTestPaths.h"

namespace lw::test {
namespace {

// Runs the built letterwell-cli as a separate program and judges it by exit status, standard
// output and standard error. Each test goes through the one helper here, which fixes the time zone
// to UTC so that printed dates do not depend on the machine. The cases need no mail server: help
// and command-line errors end before a connection is made, and parse reads a local file. Status 0
// stands for success, 2 for a bad command line and 1 for a file that could not be read.
TProgramResult Cli(const std::vector<std::string>& args)
{
    return RunProgram(BuiltProgram("tools/cli/letterwell-cli"), args, {"TZ=UTC"}, {"LETTERWELL_PASSWORD"});
}

TEST(Cli, HelpDocumentsEveryCommand)
{
    TProgramResult overview = Cli({"--help"});
    EXPECT_EQ(overview.ExitStatus, 0);
    // The two spaces before and the one after tie the match to a command's own row, so the word
    // "list" inside a sentence does not count.
    for (const char* command : {"list", "show", "save", "delete", "parse"}) {
        EXPECT_NE(overview.Out.find(std::string("  ") + command + " "), std::string::npos) << command;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command}}) {
            TProgramResult help = Cli(args);
            EXPECT_EQ(help.ExitStatus, 0) << command;
            // rfind with start position 0 can only match at the very beginning, so this is a
            // starts-with test that does not scan the whole text.
            EXPECT_EQ(help.Out.rfind(std::string("usage: letterwell-cli ") + command, 0), 0u) << help.Out;
            EXPECT_NE(help.Out.find("Exit status"), std::string::npos) << command;
        }
    }
}

TEST(Cli, CommandLineErrorsExitWithStatusTwo)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        const char* Says;
    };
    const std::vector<std::string> server{"--host", "127.0.0.1", "--user", "u"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), server.begin(), server.end());
        return args;
    };
    // Rows that do not use with() either fail before connection options matter or are about those
    // options themselves. Says is a fragment of the expected message, so wording around it may
    // change.
    const Case cases[] = {
        {"no command", {}, "no command"},
        {"unknown command", {"purge"}, "unknown command"},
        {"unknown option", with({"list", "--all"}), "unknown option --all"},
        {"show without a number", with({"show"}), "usage: letterwell-cli show"},
        {"number not a number", with({"show", "two"}), "whole number"},
        {"number zero", with({"save", "0", "x.msg"}), "whole number"},
        {"delete without numbers", with({"delete"}), "usage: letterwell-cli delete"},
        {"delete --uidl without ids", with({"delete", "--uidl"}), "usage: letterwell-cli delete"},
        {"not a UIDL id", with({"delete", "--uidl", "two words"}), "is not a UIDL id"},
        {"--uidl on another command", with({"list", "--uidl"}), "--uidl"},
        {"port out of range", with({"list", "--port", "70000"}), "port"},
        {"password on the command line", with({"list", "--password", "x"}), "never taken from the command line"},
        {"no host", {"list", "--user", "u"}, "--host"},
        {"no user", {"list", "--host", "h"}, "--user"},
        {"option of another command", with({"show", "1", "--json"}), "--json"},
        {"option without its value", {"list", "--host"}, "--host needs a value"},
    };
    for (const auto& c : cases) {
        TProgramResult r = Cli(c.Args);
        // Status 2 also shows that no connection was tried: a refused connection ends with 3, as
        // DovecotClientTest expects.
        EXPECT_EQ(r.ExitStatus, 2) << c.Name;
        EXPECT_EQ(r.Err.rfind("letterwell-cli: ", 0), 0u) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.Name << ": " << r.Err;
        // Errors belong on standard error alone, so a script reading the output never takes a
        // message for data.
        EXPECT_TRUE(r.Out.empty()) << c.Name;
    }
}

TEST(Cli, ParsePrintsTheStructureOfAMessageFile)
{
    TProgramResult r = Cli({"parse", FixturePath("mailbox/multipart-text-and-attachment.eml"), "--json"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    for (const std::string& expected : {
             std::string("\"from\":{\"name\":\"J\xC3\xB6rg M\xC3\xBCller\",\"address\":\"joerg@example.de\"}"),
             std::string("\"to\":[{\"name\":\"Bob\",\"address\":\"bob@example.net\"},"
                         "{\"name\":\"\",\"address\":\"carol@example.net\"}]"),
             std::string("\"subject\":\"Report f\xC3\xBCr Dezember\""),
             std::string("\"date\":\"2026-12-15T08:00:00+00:00\",\"date_raw\":\"Tue, 15 Dec 2026 08:00:00 +0000\""),
             std::string("\"message_id\":\"<multi-1@example.de>\""),
             std::string("{\"kind\":\"text\",\"content_type\":\"text/plain; charset=utf-8\","
                         "\"transfer_encoding\":\"quoted-printable\""),
             std::string(
                 "{\"kind\":\"attachment\",\"content_type\":\"application/octet-stream; name=\\\"bytes.bin\\\"\","
                 "\"transfer_encoding\":\"base64\",\"filename\":\"bytes.bin\",\"size\":1024,"
                 "\"sha256\":\"785b0751fc2c53dc14a4ce3d800e69ef9ce1009eb327ccf458afe09c242c26c9\"}"),
         }) {
        EXPECT_NE(r.Out.find(expected), std::string::npos) << expected << "\nin " << r.Out;
    }
}

TEST(Cli, ParseReadsAPlainFileWhoseLinesStartWithDots)
{
    TempDir dir;
    const std::string path = dir.File("dots.eml");
    {
        // In a POP3 transfer a lone dot ends the message and a doubled dot loses one. A file on
        // disk has neither rule, so the body must keep all four lines: "one", ".", "..two" and
        // "three". Reading it as a transfer would stop after one line.
        std::string text = "Subject: dots\r\n\r\none\r\n.\r\n..two\r\nthree\r\n";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        // Closing flushes the buffer, which has to happen before the other program opens the file.
        std::fclose(f);
    }
    TProgramResult r = Cli({"parse", path});
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_NE(r.Out.find("Subject:      dots\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Body lines:   4\n"), std::string::npos) << r.Out;
}

TEST(Cli, ParseOfAMissingFileSaysSo)
{
    TProgramResult r = Cli({"parse", "/nonexistent/file.eml"});
    // The command line itself was valid, so the status is 1 and not 2.
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_NE(r.Err.find("/nonexistent/file.eml"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace lw::test
