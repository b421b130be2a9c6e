#include "kavrin/core/root.h"
#include "veyla/ar/hwar_flag.h"
