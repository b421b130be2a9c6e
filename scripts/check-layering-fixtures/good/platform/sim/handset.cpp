#include "platform/sim/handset.h"
