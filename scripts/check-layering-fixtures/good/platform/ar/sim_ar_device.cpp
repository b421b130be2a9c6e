#include "platform/ar/sim_ar_device.h"
