// The plug-in's end of the editor protocol: opening, tagged messages, resizing.

#include "plugin/Ferrovane.h"

void Ferrovane::HandleHostWindowResize(int /*width*/, int /*height*/) {}

void Ferrovane::HandleEditorOpen() {}

void Ferrovane::HandleEditorClose() {}

bool Ferrovane::HandleEditorMessage(int /*msgTag*/, int /*ctrlTag*/, int /*dataSize*/, const void* /*data*/) {
    return true;
}
