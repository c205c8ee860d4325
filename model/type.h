#ifndef KAVREL_MODEL_TYPE_H
#define KAVREL_MODEL_TYPE_H

// The model handles are declared together because they refer to each other.
#include "model/handles.h"

#endif
