#include "platform/engine/time.h"
#include "testing/engine_fixture.h"
#include "platform/sim/handset.h"
