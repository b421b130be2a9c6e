#include "servers/shop/shop.h"
