// The parts of the single-instance service that need no second process: which folders and
// sockets are trusted, which topics are accepted, and how a command's data becomes a path.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

#include "SingleInstance.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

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

    std::string why;
    EXPECT_TRUE(IsPrivateFolder(good, why)) << why;
    for (const fs::path& bad : {open, groupWritable, link, base / "file", base / "missing"}) {
        why.clear();
        EXPECT_FALSE(IsPrivateFolder(bad, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
    if (::geteuid() == 0) {
        const fs::path foreign = PrivateFolder(base, "foreign");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(IsPrivateFolder(foreign, why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
}

TEST(SingleInstance, PrepareInstanceFolderMakesAPrivateFolderAndRefusesAnOpenOne)
{
    TestFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    std::string why;
    const fs::path folder = PrepareInstanceFolder(why);
    EXPECT_EQ(folder, runtime / "parlavox") << why;
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(folder.c_str(), 0777);
    EXPECT_TRUE(PrepareInstanceFolder(why).empty());
    fs::remove(folder);
    fs::create_directory_symlink(runtime / "elsewhere", folder);
    EXPECT_TRUE(PrepareInstanceFolder(why).empty());
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, TheServiceIsRefusedOnAFolderOrSocketThatIsNotOurs)
{
    TestFolder base;
    std::string why;
    const fs::path open = PrivateFolder(base, "open");
    ::chmod(open.c_str(), 0755);
    EXPECT_EQ(StartAddService(open, {}, why), nullptr);
    EXPECT_FALSE(SendAddCommands(open, {"/x"}, why, 0));

    // Something that is not a socket at the socket's path is left alone: binding would remove it.
    const fs::path folder = PrivateFolder(base, "private");
    WriteBytes(ServiceSocketPath(folder), "user data");
    EXPECT_EQ(StartAddService(folder, {}, why), nullptr);
    EXPECT_EQ(ReadBytes(ServiceSocketPath(folder)), "user data");
    EXPECT_FALSE(SendAddCommands(folder, {"/x"}, why, 0));

    fs::remove(ServiceSocketPath(folder));
    fs::create_symlink(base / "elsewhere", ServiceSocketPath(folder));
    EXPECT_EQ(StartAddService(folder, {}, why), nullptr);

    // A socket left behind by a crash is ours to replace.
    fs::remove(ServiceSocketPath(folder));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", ServiceSocketPath(folder).c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_NE(StartAddService(folder, {}, why), nullptr) << why;
}

TEST(SingleInstance, ServiceAcceptsExactlyTheAddTopicAndHandsOnTheTextUpToItsZero)
{
    std::vector<wxString> received;
    AddService service([&received](const wxString& text) { received.push_back(text); });
    for (const char* topic : {"add", "ADD ", "", "OTHER"}) EXPECT_EQ(service.OnAcceptConnection(topic), nullptr) << topic;
    std::unique_ptr<wxConnectionBase> connection(service.OnAcceptConnection("ADD"));
    ASSERT_NE(connection, nullptr);

    auto* add = static_cast<AddConnection*>(connection.get());
    const char utf8[] = "/home/\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8/a b.txt\0junk";
    EXPECT_TRUE(add->OnExecute("ADD", utf8, sizeof utf8, wxIPC_UTF8TEXT));
    EXPECT_TRUE(add->OnExecute("ADD", nullptr, 0, wxIPC_UTF8TEXT));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], wxString::FromUTF8("/home/Книги/a b.txt"));
    EXPECT_EQ(received[1], wxString());
    // Never connected to a peer: there is nobody to say goodbye to.
    connection->SetConnected(false);
}
