// The parts of the single-instance service that need no second process: which folders and
// sockets are trusted, which commands are taken, and what no client may do to the service.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ProgramSession.h"
#include "SingleInstance.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

/// Sends the bytes as one request, ends the sending side and returns what comes back before the
/// service closes the connection (at most a few seconds).
std::string Exchange(const fs::path& socket, const std::string& request)
{
    const int fd = ConnectToSocket(socket);
    if (fd < 0) return "(no connection)";
    for (size_t done = 0; done < request.size();) {
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break; // the service dropped the connection
        done += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    pollfd answer{fd, POLLIN, 0};
    char buffer[64];
    while (::poll(&answer, 1, 5000) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

fs::path PrivateFolder(const TestFolder& base, const char* name)
{
    const fs::path folder = base / name;
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

} // namespace

TEST(SingleInstance, OnlyAFolderOfOurOwnThatNobodyElseMayEnterIsTrusted)
{
    TestFolder base;
    const fs::path good = PrivateFolder(base, "good");
    const fs::path open = PrivateFolder(base, "open");
    ::chmod(open.c_str(), 0755);
    const fs::path groupWritable = PrivateFolder(base, "group");
    ::chmod(groupWritable.c_str(), 0770);
    const fs::path link = base / "link";
    fs::create_directory_symlink(good, link);
    WriteBytes(base / "file", "x");

    EXPECT_TRUE(IsPrivateFolder(good)) << IsPrivateFolder(good).Why().Line();
    for (const fs::path& bad : {open, groupWritable, link, base / "file", base / "missing"}) {
        const Result<> checked = IsPrivateFolder(bad);
        EXPECT_FALSE(checked) << bad;
        EXPECT_FALSE(checked.Why().Line().empty()) << bad;
    }
    if (::geteuid() == 0) {
        const fs::path foreign = PrivateFolder(base, "foreign");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        const Result<> checked = IsPrivateFolder(foreign);
        EXPECT_FALSE(checked);
        EXPECT_NE(checked.Why().Line().find("another user"), std::string::npos) << checked.Why().Line();
    }
}

TEST(SingleInstance, PrepareInstanceFolderMakesAPrivateFolderAndRefusesAnOpenOne)
{
    TestFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const Result<fs::path> prepared = PrepareInstanceFolder();
    ASSERT_TRUE(prepared) << prepared.Why().Line();
    const fs::path folder = *prepared;
    EXPECT_EQ(folder, runtime / "parlavox");
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(folder.c_str(), 0777);
    EXPECT_FALSE(PrepareInstanceFolder());
    fs::remove(folder);
    fs::create_directory_symlink(runtime / "elsewhere", folder);
    EXPECT_FALSE(PrepareInstanceFolder());
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, TheServiceIsRefusedOnAFolderOrSocketThatIsNotOurs)
{
    TestFolder base;
    const fs::path open = PrivateFolder(base, "open");
    ::chmod(open.c_str(), 0755);
    EXPECT_FALSE(StartAddService(open, {}));
    EXPECT_FALSE(SendAddCommands(open, {"/x"}, 0));

    // Something that is not a socket at the socket's path is left alone: binding would remove it.
    const fs::path folder = PrivateFolder(base, "private");
    WriteBytes(ServiceSocketPath(folder), "user data");
    EXPECT_FALSE(StartAddService(folder, {}));
    EXPECT_EQ(ReadBytes(ServiceSocketPath(folder)), "user data");
    EXPECT_FALSE(SendAddCommands(folder, {"/x"}, 0));

    fs::remove(ServiceSocketPath(folder));
    fs::create_symlink(base / "elsewhere", ServiceSocketPath(folder));
    EXPECT_FALSE(StartAddService(folder, {}));

    // A socket left behind by a crash is ours to replace.
    fs::remove(ServiceSocketPath(folder));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", ServiceSocketPath(folder).c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_TRUE(StartAddService(folder, {}));
}

// The service as a later start and a hostile client of the same user meet it: whole commands of
// the topic "ADD" arrive byte for byte on the GUI thread; a wrong topic, an oversized command and
// a silent client give nothing and hold nothing up, and the service goes at once.
TEST(SingleInstance, TheServiceTakesWholeBoundedAddCommandsAndNoClientHoldsIt)
{
    TestFolder base;
    const fs::path folder = PrivateFolder(base, "run");
    std::vector<std::string> received;
    Result<std::unique_ptr<AddService>> started =
        StartAddService(folder, [&received](const std::string& text) { received.push_back(text); });
    ASSERT_TRUE(started) << started.Why().Line();
    std::unique_ptr<AddService> service = std::move(*started);
    const fs::path socket = ServiceSocketPath(folder);

    const int silent = ConnectToSocket(socket);
    ASSERT_GE(silent, 0);
    const std::string latin1 = "/home/caf\xe9.txt"; // not UTF-8
    const Result<> sent = SendAddCommands(folder, {"/home/\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8/a b.txt", latin1, ""}, 1000);
    EXPECT_TRUE(sent) << sent.Why().Line();
    const struct {
        std::string request;
        const char* reply;
    } raw[] = {
        {std::string("ADD\0/a.txt\0junk", 15), "OK"},
        {std::string("add\0/x", 6), ""},
        {std::string("ADD \0/x", 7), ""},
        {std::string("\0/x", 3), ""},
        {"ADD", ""}, // no zero after the topic
        {std::string("ADD\0", 4) + std::string(kMaxAddCommandBytes + 1, 'a'), ""},
    };
    for (const auto& r : raw) EXPECT_EQ(Exchange(socket, r.request), r.reply) << r.request.substr(0, 12) << "...";
    ASSERT_TRUE(WaitFor([&] { return received.size() >= 4; }, std::chrono::seconds(10)));
    PumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(received.size(), 4u) << "only the whole commands of the right topic within the bound";
    EXPECT_EQ(received, (std::vector<std::string>{"/home/\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8/a b.txt", latin1, "",
                                                  "/a.txt"}));

    // The silent client is dropped once its time is up.
    pollfd closed{silent, POLLIN, 0};
    EXPECT_EQ(::poll(&closed, 1, kAddCommandTimeoutMs + 5000), 1);
    char byte = 0;
    EXPECT_EQ(::read(silent, &byte, 1), 0);
    ::close(silent);

    const int another = ConnectToSocket(socket);
    const auto start = std::chrono::steady_clock::now();
    service.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "a silent client holds nothing up";
    ::close(another);
}

// Clients that take every place the service has do not make a later start drop its paths: silent
// ones make room for it at once, and where the places are held by clients still sending, the
// later start tries again until their time is up.
TEST(SingleInstance, ALaterStartGetsItsPlaceWhateverOtherClientsHold)
{
    TestFolder base;
    const fs::path folder = PrivateFolder(base, "run");
    std::vector<std::string> received;
    Result<std::unique_ptr<AddService>> started =
        StartAddService(folder, [&received](const std::string& text) { received.push_back(text); });
    ASSERT_TRUE(started) << started.Why().Line();
    std::unique_ptr<AddService> service = std::move(*started);
    const fs::path socket = ServiceSocketPath(folder);
    const auto occupy = [&socket](size_t count, const std::string& say) {
        std::vector<int> clients;
        for (size_t i = 0; i < count; ++i) {
            const int fd = ConnectToSocket(socket);
            if (fd >= 0 && !say.empty()) ::send(fd, say.data(), say.size(), MSG_NOSIGNAL);
            clients.push_back(fd);
        }
        return clients;
    };
    const auto release = [](const std::vector<int>& clients) {
        for (const int fd : clients)
            if (fd >= 0) ::close(fd);
    };

    const std::vector<int> silent = occupy(kMaxAddConnections + 8, "");
    EXPECT_TRUE(SendAddCommands(folder, {"/after silent clients.txt"}));
    release(silent);

    // Commands begun and never ended (not even their topic, so that closing them adds nothing):
    // the places are the service's to keep until their time is up.
    const std::vector<int> slow = occupy(kMaxAddConnections, "AD");
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(SendAddCommands(folder, {"/after slow clients.txt"}));
    release(slow);

    ASSERT_TRUE(WaitFor([&] { return received.size() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(received, (std::vector<std::string>{"/after silent clients.txt", "/after slow clients.txt"}));

    // Once the instance is gone, the later start gives up after its time and says so.
    service.reset();
    const Result<> late = SendAddCommands(folder, {"/too late.txt"}, 300);
    EXPECT_FALSE(late);
    EXPECT_FALSE(late.Why().Line().empty());
}
