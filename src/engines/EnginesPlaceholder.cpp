#include "CancelToken.h"
