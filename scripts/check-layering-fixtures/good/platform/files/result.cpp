#include "platform/files/result.h"
