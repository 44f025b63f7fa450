#include "EncodeMp3.h"
