// Platform layer: files (declarations arrive with the code that implements them).
#pragma once

#include "platform/types.h"
