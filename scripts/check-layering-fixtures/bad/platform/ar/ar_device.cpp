#include "platform/ar/ar_device.h"
#include "platform/sim/handset.h"
