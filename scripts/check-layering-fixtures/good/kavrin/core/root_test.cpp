#include "kavrin/core/core_fixture.h"
#include "kavrin/core/root.h"
#include "platform/ar/sim_ar_device.h"
#include "servers/shop/shop.h"
