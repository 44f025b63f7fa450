#pragma once
// The subcommands of parlavox-cli. Each takes the arguments after its name and returns the exit
// status: 0 success, 1 a path or a fragment failed, 2 a usage error, 130 interrupted.

#include <string>
#include <vector>

using CliArgs = std::vector<std::string>;

int RunText(const CliArgs& args);
int RunConvert(const CliArgs& args);
int RunStatus(const CliArgs& args);
int RunVoices(const CliArgs& args);
int RunPreview(const CliArgs& args);
