#pragma once
#include "testing/engine_fixture.h"
