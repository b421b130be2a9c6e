#include "platform/engine/time.h"
#include <vector>
#include "time.h"
