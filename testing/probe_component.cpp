#include "testing/probe_component.h"
