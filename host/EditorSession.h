#pragma once
// The "editor" command: one plug-in instance whose editor is shown by a driver program
// (a browser) connected through standard input and output.
//
// Standard output, one JSON object per line: {"op":"load","html":...} and
// {"op":"eval","script":...} for the web view, {"op":"resize",...} for its size, and
// notes of what the plug-in tells its host ({"op":"host-param","index","value"},
// {"op":"host-latency"}, {"op":"host-resize"}). Standard input, one JSON object per
// line: the page's IPlugSendMsg objects, {"event":"loaded"} when the document has loaded,
// {"event":"close"} to end.

#include <string>

struct EditorOptions {
    bool play = false;     // play a generated signal so the meters move
    std::string trackName; // the host's name for the track
};

int RunEditorSession(const EditorOptions& options);
