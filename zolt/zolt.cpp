#include "zolt/zolt.h"
