#include "platform/engine/render/camera.h"
