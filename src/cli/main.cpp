// parlavox-cli: the conversion pipeline without windows.

#include <cstring>
#include <iostream>

#include "CliCommands.h"
#include "CliSupport.h"

namespace {

const char* const kUsage =
    "Usage: parlavox-cli COMMAND [OPTIONS] ...\n"
    "\n"
    "Turns books into spoken MP3 audio books, without the window.\n"
    "\n"
    "Commands:\n"
    "  text [--json] PATH...       list the books found in files and folders, with their text\n"
    "  convert [OPTIONS] PATH...   convert books to MP3 files (resumes a stopped batch)\n"
    "  status [OPTIONS] PATH...    how far each book's conversion stands, without speaking\n"
    "  voices                      list the voices as ENGINE\\NAME\n"
    "  preview --voice ENGINE\\NAME speak the sample sentence aloud\n"
    "\n"
    "Run 'parlavox-cli COMMAND --help' for the options of a command.\n";

} // namespace

int main(int argc, char** argv)
{
    // Without a command, the usage goes to standard error with exit status 2, as for any usage
    // error.
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    // Help asked for goes to standard output with status 0.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    // The program name and the command are left out of the arguments the command sees.
    const CliArgs args(argv + 2, argv + argc);
    // Any std::exception from a command ends the program with status 1, after its message is
    // printed.
    try {
        if (command == "text") return RunText(args);
        if (command == "convert") return RunConvert(args);
        if (command == "status") return RunStatus(args);
        if (command == "voices") return RunVoices(args);
        if (command == "preview") return RunPreview(args);
    } catch (const std::exception& e) {
        CliError(e.what());
        return 1;
    }
    // Reached only when no command name matched.
    CliError("unknown command '" + command + "' (see parlavox-cli --help)");
    return 2;
}
