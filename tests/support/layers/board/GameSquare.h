#pragma once
// Angle-bracket includes: a system header and a header of common below are
// fine, a path that climbs into play is against the layer order.
#include <memory>
#include <Wait.h>
#include <../common/Wait.h>
#include <../play/GameEngine.h>
