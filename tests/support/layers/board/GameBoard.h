#pragma once
// The board reaching up into play, against the layer order.
#include "GameEngine.h"
