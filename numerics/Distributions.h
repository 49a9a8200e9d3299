#pragma once

// The distributions, test statistics and random numbers in one include, for callers
// that use several of them.
#include "numerics/BetaDistribution.h"
#include "numerics/GammaDistribution.h"
#include "numerics/LogisticFamilyDensity.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Random.h"
#include "numerics/SpecialFunctions.h"
#include "numerics/TestStatistic.h"
