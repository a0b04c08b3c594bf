// Idle work on the UI thread: group take-over, transport follow-up and meters.

#include "plugin/Ferrovane.h"

void Ferrovane::ReflectParameterChange(int /*paramIdx*/, int /*source*/) {}

void Ferrovane::PeriodicUpdate() {}
