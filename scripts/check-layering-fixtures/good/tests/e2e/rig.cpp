#include "kavrin/core/root.h"
#include "veyla/ar/localizer.h"
