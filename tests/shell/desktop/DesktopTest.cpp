// The window and the desktop's services on the session bus: the notice at the end of a batch, and
// a row's file shown in the file manager. The test plays both services on a private bus.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Converter.h"
#include "GuiTestSupport.h"
#include "InputPage.h"
#include "JobList.h"
#include "MainFrame.h"
#include "TagEditor.h"
#include "TestFolder.h"
#include "../TestFrameFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Introspection data for both fake services. Serve registers interfaces[0] as the notification
// service and interfaces[1] as the file manager, so the order here matters. Notify's eight
// in-arguments put the summary at index 3 and the body at index 4, which is where OnCall reads
// them.
constexpr const char* kServices = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg direction="in" type="as"/><arg direction="in" type="s"/></method>
  </interface>
</node>)";

/// A notification service and a file manager on the session bus, on a thread and a connection of
/// their own (the window's calls wait for their answers on the GUI thread). Records what they
/// were asked: "Notify summary|body" and "ShowItems uri".
class FakeDesktop {
public:
    // Starts the serving thread and waits up to ten seconds until both names are owned or setup
    // has failed. It returns in either case, so callers check Ready() before relying on the
    // services.
    FakeDesktop()
    {
        m_thread = std::thread([this] { Serve(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate guards against spurious wakeups. On a timeout, m_names stays below 2 and
        // DesktopTest::SetUp fails the test.
        m_changed.wait_for(lock, 10s, [this] { return m_names == 2 || m_failed; });
    }
    ~FakeDesktop()
    {
        // The loop runs on the service thread's own context, so the quit is queued there. That
        // makes g_main_loop_run in Serve return, and join then waits for Serve's cleanup to
        // finish.
        g_main_context_invoke(m_context, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, m_loop);
        m_thread.join();
    }
    bool Ready()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names == 2;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void Serve()
    {
        m_context = g_main_context_new();
        // The context is pushed as the thread default so that the connection's method calls and
        // name callbacks are dispatched by this thread's loop, not by the GUI thread's default
        // context.
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, FALSE);
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Without an address there is no bus, and setup is marked failed. MESSAGE_BUS_CONNECTION
        // makes the connection register with the bus, which it needs to own well-known names.
        GDBusConnection* bus = address == nullptr ? nullptr : g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kServices, nullptr);
        if (bus == nullptr || node == nullptr) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failed = true;
            m_changed.notify_all();
        } else {
            // One static vtable serves both objects, because OnCall tells the methods apart by
            // name alone. It is static so that it outlives both registrations.
            static const GDBusInterfaceVTable vtable = {&FakeDesktop::OnCall, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[1], &vtable,
                                              this, nullptr, nullptr);
            // Each acquired name bumps m_names and wakes the constructor, which waits for the
            // count to reach 2. No callback is given for a lost name.
            for (const char* name : {"org.freedesktop.Notifications", "org.freedesktop.FileManager1"}) {
                g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
                                             [](GDBusConnection*, const gchar*, gpointer self) {
                                                 auto* desktop = static_cast<FakeDesktop*>(self);
                                                 std::lock_guard<std::mutex> lock(desktop->m_mutex);
                                                 ++desktop->m_names;
                                                 desktop->m_changed.notify_all();
                                             },
                                             nullptr, this, nullptr);
            }
            // Blocks until the destructor queues g_main_loop_quit. The cleanup below runs only
            // after that, or straight away when setup failed.
            g_main_loop_run(m_loop);
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
    }

    // Records Notify and ShowItems as one string each and answers every call. CloseNotification
    // and ShowItems declare no out-arguments, so they are answered with a null reply.
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* desktop = static_cast<FakeDesktop*>(self);
        const std::string name = method;
        std::string call;
        GVariant* reply = nullptr;
        if (name == "Notify") {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            // "&s" borrows the string from parameters without copying it. That is enough here,
            // because it is copied into call before OnCall returns.
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            call = std::string("Notify ") + summary + "|" + body;
            // Every notice gets the id 1; the window's later calls are not checked against it.
            reply = g_variant_new("(u)", 1u);
        } else if (name == "ShowItems") {
            const gchar** uris = nullptr;
            // "^a&s" yields a freshly allocated array of borrowed strings, so only the array
            // itself is freed. Two URIs would be joined with no separator, as "ShowItems
            // aShowItems b".
            g_variant_get_child(parameters, 0, "^a&s", &uris);
            for (const gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) call += std::string("ShowItems ") + *uri;
            g_free(uris);
        } else if (name == "GetCapabilities") {
            // Advertises only body text, so a notice carries a summary and a body and nothing
            // more.
            const gchar* capabilities[] = {"body", nullptr};
            reply = g_variant_new("(^as)", capabilities);
        } else if (name == "GetServerInformation") {
            reply = g_variant_new("(ssss)", "fake", "parlavox tests", "1", "1.2");
        }
        // The capability and server queries leave call empty and are never recorded, so Calls()
        // holds only what the tests check.
        if (!call.empty()) {
            std::lock_guard<std::mutex> lock(desktop->m_mutex);
            desktop->m_calls.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, reply);
    }

    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Counts the well-known names acquired, from 0 to 2. Ready() is true only when both are held.
    int m_names = 0;
    bool m_failed = false;
    std::vector<std::string> m_calls;
};

class DesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fake is built as a member before SetUp runs, so the frame below starts with both
        // services already on the bus.
        ASSERT_TRUE(m_desktop.Ready()) << "the test's session bus takes the services";
        m_frame = new MainFrame("Parlavox", TestFrameFolders(m_folder.Path()));
        PumpFor(100ms);
    }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpFor(50ms);
    }
    // Polls the recorded calls for up to ten seconds and needs an exact match of the whole string.
    bool Called(const std::string& call)
    {
        return WaitFor([&] {
            for (const std::string& made : m_desktop.Calls())
                if (made == call) return true;
            return false;
        }, 10s);
    }

    FakeDesktop m_desktop;
    TestFolder m_folder;
    MainFrame* m_frame = nullptr;
};

} // namespace

// The bell rings as before; the desktop shows the end too while the user is in another window,
// whether every book finished or some did not.
TEST_F(DesktopTest, TheEndOfABatchIsNotifiedWhileTheWindowIsNotInUse)
{
    // The user works in another window.
    auto* other = new wxFrame(nullptr, wxID_ANY, "Other");
    other->Show();
    other->Raise();
    other->SetFocus();
    // The notice is sent only while the frame is inactive, so focus must first move to the other
    // window.
    ASSERT_TRUE(WaitFor([&] { return !m_frame->IsActive(); }, 5s));
    // A batch with no failures gives the BatchDone text as the body, with the program's name as
    // the summary.
    m_frame->GetConverter().Report(AllFinished, 0, 0);
    EXPECT_TRUE(Called("Notify Parlavox|" + wxGetTranslation("BatchDone").utf8_string()));

    WriteBytes(m_folder / "books" / "Tale.txt", "Once upon a time.");
    m_frame->AddPaths({(m_folder / "books" / "Tale.txt").string()});
    // Marking the one book failed makes the next end of batch report a count of 1 through
    // BooksFailed.
    m_frame->GetConverter().NoteFailure(m_frame->GetConverter().Books().Books().back().key,
                                        Failure("the voice could not speak"));
    m_frame->GetConverter().Report(AllFinished, 0, 0);
    EXPECT_TRUE(Called("Notify Parlavox|" + wxString::Format(wxGetTranslation("BooksFailed %u"), 1u).utf8_string()));
    other->Destroy();

    // Back in the window, the end is seen there: no notice.
    m_frame->Raise();
    m_frame->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return m_frame->IsActive(); }, 5s));
    // An absent call cannot be waited for, so the loop runs for a fixed 300 ms and the count must
    // not change.
    const size_t before = m_desktop.Calls().size();
    m_frame->GetConverter().Report(AllFinished, 0, 0);
    PumpFor(300ms);
    EXPECT_EQ(m_desktop.Calls().size(), before);
}

// A row's menu: the file the book was read from is shown in the file manager; the tag editor
// takes the keyboard for the tags or the voice; Remove can be undone.
TEST_F(DesktopTest, ARowsMenuShowsItsFileEditsItsTagsAndRemovesIt)
{
    // The space in the name checks that the URI sent to ShowItems is percent-encoded, as %20 in
    // the expected call.
    const fs::path tale = m_folder / "books" / "Tale one.txt";
    WriteBytes(tale, "Once upon a time.");
    m_frame->AddPaths({tale.string()});
    InputPage* page = m_frame->GetInputPage();
    const uint32_t key = page->RowKey(0);
    ASSERT_EQ(page->SourceFile(key), wxString::FromUTF8(tale.string()));
    page->OnRowMenu(InputPage::kShowFileItemId, key);
    EXPECT_TRUE(Called("ShowItems file://" + (m_folder / "books").string() + "/Tale%20one.txt"));

    // A selected row shows the tag editor, whose fields the menu items below then focus.
    page->GetList()->SelectRow(0);
    page->OnSelectionChanged();
    page->OnRowMenu(InputPage::kEditTagsItemId, key);
    EXPECT_TRUE(WaitFor([&] { return page->GetEditor()->FieldControl(TagEditor::Title)->HasFocus(); }, 5s));
    page->OnRowMenu(InputPage::kChooseVoiceItemId, key);
    EXPECT_TRUE(WaitFor([&] { return page->GetEditor()->VoiceControl()->HasFocus(); }, 5s));

    // Removing empties the converter's list. Undo must put the row back, which is seen from the
    // list's item count.
    page->OnRowMenu(InputPage::kRemoveItemId, key);
    EXPECT_EQ(m_frame->GetConverter().BookCount(), 0u);
    EXPECT_TRUE(page->Undo());
    EXPECT_EQ(page->GetList()->GetItemCount(), 1);

    // A pasted book has no file to show.
    m_frame->GetConverter().Books().AddPastedText(u"Pasted", u"A text of its own.");
    // The list is rebuilt so that the pasted book gets a row. It has no source file, so SourceFile
    // gives an empty path.
    page->RebuildList();
    EXPECT_TRUE(page->SourceFile(m_frame->GetConverter().Books().Books().back().key).empty());
}
