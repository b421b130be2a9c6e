#include "servers/shop/shop.h"
#include "veyla/ar/localizer.h"
#include "servers/meeting/room.h"
