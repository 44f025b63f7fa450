#include "ParlavoxApp.h"

wxIMPLEMENT_APP_NO_MAIN(ParlavoxApp);

int main(int argc, char** argv)
{
    // The arguments as the file manager or the shell gave them: file names are bytes, and the
    // toolkit's conversion through the locale's encoding drops those it cannot convert.
    ParlavoxApp::KeepArguments(argc, argv);
    return wxEntry(argc, argv);
}
