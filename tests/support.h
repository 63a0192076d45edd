// Helpers of the tests, one header a job: scratch files, runs of the built
// program, the transfer fixture, what a trace shows crossing the cable,
// golden files.
#pragma once
#include "golden.h"
#include "place.h"
#include "runs.h"
#include "scratch.h"
#include "wire.h"
