#include "SpeakEngines.h"

#include <iostream>

int Fail(const std::string& message)
{
    std::cerr << "parlavox-speak: " << message << std::endl;
    return 1;
}
