#pragma once
#include "platform/engine/render/camera.h"
