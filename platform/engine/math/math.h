#pragma once
// The whole engine math library: include this, or just the header you need.
// Shared conventions (floats, metres, degrees, left-handed with Y up and
// forward = +Z, approximate ==) are described in mathf.h and quaternion.h;
// the projection and view conventions in matrix4x4.h.

#include "platform/engine/math/bounds.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/mathf.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/ray.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/math/vector4.h"
