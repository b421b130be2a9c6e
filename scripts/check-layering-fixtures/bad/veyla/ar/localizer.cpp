#include "veyla/ar/localizer.h"
#include "kavrin/core/root.h"
#include "platform/ar/sim_ar_device.h"
