#include "testing/engine_fixture.h"
#include "kavrin/core/root.h"
