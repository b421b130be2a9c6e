#pragma once
#include "platform/engine/time.h"
