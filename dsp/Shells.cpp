// Keeps the library non-empty while the signal objects are header-only shells.
#include "dsp/AnalogStage.h"
#include "dsp/AutoGainVU.h"
#include "dsp/LegacyTapeModel.h"
#include "dsp/TapeModel.h"
