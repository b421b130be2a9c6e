#include "veyla/ar/localizer.h"
