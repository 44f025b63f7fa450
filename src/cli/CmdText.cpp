#include "CliCommands.h"

int RunText(const CliArgs&)
{
    CliError("text is not available yet");
    return 2;
}
