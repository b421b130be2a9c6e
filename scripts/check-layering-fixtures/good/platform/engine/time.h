#pragma once
#include "platform/files/result.h"
