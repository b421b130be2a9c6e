#include "platform/ar/ar_device.h"
