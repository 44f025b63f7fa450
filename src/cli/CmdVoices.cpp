#include "CliCommands.h"

int RunVoices(const CliArgs&)
{
    CliError("voices is not available yet");
    return 2;
}

int RunPreview(const CliArgs&)
{
    CliError("preview is not available yet");
    return 2;
}
