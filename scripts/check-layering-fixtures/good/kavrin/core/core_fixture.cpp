#include "kavrin/core/core_fixture.h"
