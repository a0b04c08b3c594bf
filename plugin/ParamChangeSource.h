#pragma once
// Where a parameter change comes from, as ApplyParameterChange and
// ReflectParameterChange receive it.

enum ParamChangeSource {
    kFromReset = 0,         // the framework applies every value when processing is prepared
    kFromHost = 1,          // host automation
    kFromStateRestore = 2,  // state reader, once per parameter
    kFromEditor = 3,        // the editor page, and the compensation coupling
    kFromInternal = 6,      // "Auto input" setting "Input level"; values taken over from the group
};
