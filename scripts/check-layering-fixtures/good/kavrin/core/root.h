#pragma once
#include "platform/ar/ar_device.h"
