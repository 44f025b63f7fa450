// main() of the window tests: GoogleTest runs inside a real wx event loop, started from the first
// idle event as wx's own test harness does, so dialogs, timers and queued events behave as they
// do for a user. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

namespace {

/// A failed wx assertion fails the test that made it. wx's own handler would open a modal dialog
/// that nobody answers, and the test would hang until the time limit.
void FailTheTest(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << (msg.empty() ? "" : " (") << msg.utf8_str().data() << (msg.empty() ? "" : ")");
}

class GuiTestApp : public wxApp {
public:
    bool OnInit() override
    {
        // A logged error must not open a modal box that nobody can close.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        Bind(wxEVT_IDLE, &GuiTestApp::OnFirstIdle, this);
        return true;
    }
    int OnRun() override
    {
        wxApp::OnRun();
        return m_result;
    }

private:
    void OnFirstIdle(wxIdleEvent&)
    {
        Unbind(wxEVT_IDLE, &GuiTestApp::OnFirstIdle, this);
        m_result = RUN_ALL_TESTS();
        ExitMainLoop();
    }

    int m_result = 1;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    wxSetAssertHandler(FailTheTest);
    wxApp::SetInstance(new GuiTestApp);
    return wxEntry(argc, argv);
}
