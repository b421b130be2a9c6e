#pragma once
#include "veyla/ar/hwar_flag.h"
