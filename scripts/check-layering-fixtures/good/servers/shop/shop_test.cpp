#include "servers/shop/shop.h"
#include "veyla/ar/localizer.h"
#include "testing/engine_fixture.h"
