// parlavox-slurm's own command line, refused before anything reaches a cluster. Its work with a
// real cluster is tested in tests/cluster.

#include <gtest/gtest.h>

#include "RunProcess.h"
#include "TestFolder.h"

namespace {

const std::string kSlurm = PROGRAM_DIR "/parlavox-slurm";

TEST(CliSlurm, RefusesWhatItCannotSubmit)
{
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--", "books"}, "--tasks N is needed"},
        {{"--tasks", "0", "--", "books"}, "--tasks takes a whole number from 1 up, not '0'"},
        {{"--tasks=x", "--", "books"}, "not 'x'"},
        {{"--tasks", "3", "--only", "3", "--", "books"}, "there is no task 3 of 3"},
        {{"--tasks", "3", "--only", "1;2", "--", "books"}, "--only takes task numbers separated by commas"},
        {{"--tasks", "2", "--cpus", "0", "--", "books"}, "--cpus takes a whole number from 1 up"},
        {{"--tasks", "2", "--output", "out", "books"}, "unknown option '--output' (convert's options go after --)"},
        {{"--tasks", "2", "--"}, "no PATH given"},
        {{"--tasks"}, "option '--tasks' needs a value"},
    };
    // A PATH with bash and nothing of Slurm: a usage error must come before sbatch is looked for.
    TestFolder bin;
    std::filesystem::create_symlink("/bin/bash", bin / "bash");
    const std::vector<std::pair<std::string, std::string>> env = {{"PATH", bin.Path().string()}};
    for (const auto& c : cases) {
        std::vector<std::string> argv{kSlurm};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = RunProcess(argv, {}, env);
        EXPECT_EQ(run.status, 2) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    const ProcessResult noSlurm = RunProcess({kSlurm, "--tasks", "2", "--", "books"}, {}, env);
    EXPECT_EQ(noSlurm.status, 1);
    EXPECT_NE(noSlurm.err.find("sbatch is not on PATH"), std::string::npos) << noSlurm.err;
}

} // namespace
