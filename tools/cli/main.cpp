// letterwell-cli: inspects and cleans a POP3 mailbox from a terminal or a script.
#include <string>
#include <vector>

#include "LwCliCommands.h"
#include "coders/LwMessageCoder.h"

int main(int argc, char** argv)
{
    lw::RegisterStandardCoders();
    std::vector<std::string> args(argv + 1, argv + argc);
    return lw::cli::RunCli(args);
}
