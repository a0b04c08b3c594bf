// The state record the host's project and presets keep.

#include "plugin/Ferrovane.h"

bool Ferrovane::WriteStateChunk(iplug::IByteChunk& chunk) const { return IPlugVST3::WriteStateChunk(chunk); }

int Ferrovane::ReadStateChunk(const iplug::IByteChunk& chunk, int startPos) {
    return IPlugVST3::ReadStateChunk(chunk, startPos);
}
