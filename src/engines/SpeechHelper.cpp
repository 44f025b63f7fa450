#include "SpeechHelper.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>

#include "CancelToken.h"
#include "ChildProcess.h"
#include "Finally.h"

namespace {

std::string DecimalArg(int32_t value) { return std::to_string(value); }

std::vector<std::string> JobArguments(SpeechEngine engine, const WideText& voiceName, int32_t rate, int32_t pitch)
{
    return {SpeechHelperPath().string(), "--engine", EngineIdOf(engine), "--voice", ToUtf8(voiceName),
            "--rate", DecimalArg(rate), "--pitch", DecimalArg(pitch)};
}

// Starts the helper with its standard input on a pipe; its output goes to a pipe when capture
// is set and is thrown away otherwise (nothing in the pipeline prints). Every descriptor made
// here is close-on-exec, so helpers started at the same time by other workers never inherit
// another job's pipe (which would keep that job's input open for ever). 0 or the error number.
int Spawn(const std::vector<std::string>& args, bool capture, ChildProcess& child)
{
    ChildLaunch launch;
    launch.arguments = args;
    launch.captureOutput = capture;
    return StartChild(launch, child);
}

// Writes the whole text and closes the pipe. A helper that dies (or is killed by Stop) while
// we write must not kill us with SIGPIPE, so the signal is blocked on this thread only and a
// pending one is consumed, rather than changing the disposition for the whole process.
void FeedText(ChildProcess& child, const std::string& text)
{
    sigset_t pipeSet, previous;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    size_t done = 0;
    bool broken = false;
    while (done < text.size()) {
        const ssize_t n = ::write(child.input, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        done += static_cast<size_t>(n);
    }
    CloseDescriptor(child.input);
    if (broken && !sigismember(&previous, SIGPIPE)) {
        const timespec immediately{0, 0};
        sigtimedwait(&pipeSet, nullptr, &immediately);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Waits for the child to end without reaping it, so that whoever may still signal the pid
// (the cancel token, a newer preview) can be told first; only then is the pid released.
template <class BeforeReap>
int WaitAndReap(pid_t pid, BeforeReap&& beforeReap)
{
    WaitForChildEnd(pid);
    beforeReap();
    return ReapChild(pid);
}

std::string ReadAll(int fd)
{
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    return result;
}

// The preview each engine started last. The reaper thread marks it ended (before reaping) under
// the same lock under which a newer preview signals it, so a recycled pid is never signalled.
struct PreviewProcess {
    std::mutex mutex;
    pid_t pid = -1;
    bool ended = false;
};

// The helper's own reason is its last line; libraries may have said more before it.
std::string HelperReason(const std::string& output)
{
    std::string line = output;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    line = line.substr(line.find_last_of('\n') + 1);
    const std::string prefix = "parlavox-speak: ";
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    return line;
}

Failure StatusFailure(int status, const std::string& output)
{
    if (status >= 0 && WIFSIGNALED(status)) {
        return Failure("the speech helper ended with signal " + std::to_string(WTERMSIG(status)) + " (" +
                       strsignal(WTERMSIG(status)) + ")");
    }
    const std::string line = HelperReason(output);
    if (!line.empty()) return Failure(line);
    if (status >= 0 && WIFEXITED(status)) {
        return Failure("the speech helper failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    }
    return Failure("the speech helper failed");
}

std::shared_ptr<PreviewProcess>& LastPreview(SpeechEngine engine)
{
    static std::shared_ptr<PreviewProcess> sapi5, sapi4;
    return engine == SpeechEngine::Sapi5 ? sapi5 : sapi4;
}

std::mutex& PreviewMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Starts a preview process with its input and returns without waiting; ends the process last
// started from the same slot first, if it still runs.
void StartPreviewProcess(std::shared_ptr<PreviewProcess>& last, const std::vector<std::string>& args,
                         const std::string& input)
{
    std::lock_guard<std::mutex> lock(PreviewMutex());
    if (last) {
        std::lock_guard<std::mutex> processLock(last->mutex);
        if (!last->ended) ::kill(last->pid, SIGKILL);
        last.reset();
    }
    ChildProcess child;
    if (Spawn(args, false, child) != 0) return;
    auto process = std::make_shared<PreviewProcess>();
    process->pid = child.pid;
    // Nobody waits for a preview; this thread only releases the pid when the helper ends.
    try {
        std::thread([process] {
            WaitAndReap(process->pid, [&process] {
                std::lock_guard<std::mutex> processLock(process->mutex);
                process->ended = true;
            });
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread to reap it the helper would linger as a zombie: end it now; the
        // preview ends silently.
        ::kill(child.pid, SIGKILL);
        CloseDescriptor(child.input);
        WaitAndReap(child.pid, [] {});
        return;
    }
    last = process;
    FeedText(child, input);
}

// Runs the helper speaking aloud and waits; a failure gives the helper's reason.
Result<> RunAloud(const std::vector<std::string>& args, const std::string& input)
{
    ChildProcess child;
    if (Spawn(args, true, child) != 0) return Failure{"cannot start " + args[0]};
    FeedText(child, input);
    const std::string output = ReadAll(child.output);
    CloseDescriptor(child.output);
    const int status = WaitAndReap(child.pid, [] {});
    if (ExitedCleanly(status)) return {};
    return StatusFailure(status, output);
}

bool ReadFile(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

} // namespace

std::filesystem::path SpeechHelperPath()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path() : self.parent_path()) / "parlavox-speak";
}

std::string SpeechInput(const WideText& text, const std::vector<SpokenBreak>& breaks)
{
    std::string input;
    size_t from = 0;
    const auto piece = [&](size_t to) {
        std::string utf8 = ToUtf8(std::u16string_view(text).substr(from, to - from));
        for (char& c : utf8)
            if (c == '\x1E' || c == '\x1F') c = ' ';
        input += utf8;
        from = to;
    };
    for (const SpokenBreak& pause : breaks) {
        const size_t at = std::min<size_t>(std::max<size_t>(pause.at, from), text.size());
        piece(at);
        input += '\x1E' + std::to_string(pause.milliseconds) + '\x1F';
    }
    piece(text.size());
    return input;
}

Result<> SpeakToFileWithHelper(SpeechEngine engine, const WideText& voiceName, int32_t rate, int32_t pitch,
                               const WideText& text, const std::filesystem::path& wavPath, CancelToken* cancel,
                               const std::vector<SpokenBreak>& breaks, SpeechTiming* timing)
{
    if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
    std::vector<std::string> args = JobArguments(engine, voiceName, rate, pitch);
    args.push_back("--wav");
    args.push_back(wavPath.string());
    const std::filesystem::path timingPath = wavPath.string() + ".timing";
    if (timing) {
        args.push_back("--timing");
        args.push_back(timingPath.string());
    }
    const Finally removeTiming([&timingPath, timing] {
        std::error_code ec;
        if (timing) std::filesystem::remove(timingPath, ec);
    });
    const std::string utf8 = ToUtf8(text);
    ChildProcess child;
    if (const int error = Spawn(args, true, child)) return SystemFailure("cannot start '" + args[0] + "'", error);
    // A Stop that came between the check above and the spawn finds no child on the token, so
    // the token refuses the attachment and the child is ended here.
    if (cancel && !cancel->AttachProcess(child.pid)) ::kill(child.pid, SIGKILL);
    FeedText(child, SpeechInput(text, breaks));
    // The helper reads all its text before it says anything, so its words are read only now.
    const std::string output = ReadAll(child.output);
    CloseDescriptor(child.output);
    const int status = WaitAndReap(child.pid, [cancel] {
        if (cancel) cancel->DetachProcess();
    });
    if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
    if (!ExitedCleanly(status)) return StatusFailure(status, output);
    if (!timing) return {};
    std::string bytes;
    std::optional<SpeechTiming> told;
    if (ReadFile(timingPath, bytes)) told = ParseSpeechTiming(bytes);
    if (!told) return Failure{"the speech helper told no timing of its speech"};
    *timing = TimingInUtf16(std::move(*told), utf8);
    return {};
}

void StartPreviewWithHelper(SpeechEngine engine, const WideText& voiceName, int32_t rate, int32_t pitch,
                            const WideText& text)
{
    std::vector<std::string> args = JobArguments(engine, voiceName, rate, pitch);
    args.push_back("--play");
    StartPreviewProcess(LastPreview(engine), args, ToUtf8(text));
}

Result<> SpeakAloudWithHelper(SpeechEngine engine, const WideText& voiceName, int32_t rate, int32_t pitch,
                              const WideText& text)
{
    std::vector<std::string> args = JobArguments(engine, voiceName, rate, pitch);
    args.push_back("--play");
    return RunAloud(args, ToUtf8(text));
}

void StartWavPreviewWithHelper(const std::filesystem::path& wavPath)
{
    std::string wav;
    if (!ReadFile(wavPath, wav)) return;
    static std::shared_ptr<PreviewProcess> last;
    StartPreviewProcess(last, {SpeechHelperPath().string(), "--play-wav"}, wav);
}

Result<> PlayWavWithHelper(const std::filesystem::path& wavPath)
{
    std::string wav;
    if (!ReadFile(wavPath, wav)) return Failure{"cannot read " + wavPath.string()};
    return RunAloud({SpeechHelperPath().string(), "--play-wav"}, wav);
}

std::vector<WideText> ListVoicesWithHelper(SpeechEngine engine)
{
    ChildProcess child;
    if (Spawn({SpeechHelperPath().string(), "--engine", EngineIdOf(engine), "--list"}, true, child) != 0) return {};
    CloseDescriptor(child.input);
    const std::string output = ReadAll(child.output);
    CloseDescriptor(child.output);
    if (!ExitedCleanly(WaitAndReap(child.pid, [] {}))) return {};
    std::vector<WideText> names;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        if (end > start) names.push_back(FromUtf8(output.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}
