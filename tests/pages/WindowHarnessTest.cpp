// The window test harness itself: a real top-level window on the test's X server, with queued
// events delivered by the running event loop.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>

#include "GuiTestSupport.h"

TEST(WindowHarness, ShowsAWindowAndDeliversQueuedCalls)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Harness");
    auto* button = new wxButton(frame, wxID_ANY, "Go");
    frame->Show();
    bool called = false;
    frame->CallAfter([&] { called = true; });
    EXPECT_TRUE(WaitFor([&] { return called && frame->IsShownOnScreen(); }));
    EXPECT_GT(button->GetSize().GetWidth(), 0);
    frame->Destroy();
    WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
}
