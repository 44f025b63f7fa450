#include "CliCommands.h"

int RunConvert(const CliArgs&)
{
    CliError("convert is not available yet");
    return 2;
}
