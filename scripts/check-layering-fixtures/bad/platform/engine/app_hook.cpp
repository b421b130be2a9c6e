#include "platform/engine/time.h"
#include "kavrin/core/root.h"
#include "testing/engine_fixture.h"
#include "platform/engine/render/camera.h"
