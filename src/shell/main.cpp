#include "ParlavoxApp.h"

wxIMPLEMENT_APP(ParlavoxApp);
