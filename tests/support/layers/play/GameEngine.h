#pragma once
#include "Wait.h"
