#include "veyla/ar/localizer.h"
#include "platform/sim/handset.h"
