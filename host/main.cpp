// ferrovane: the offline host. Loads the plug-in the way a DAW does and runs audio
// files through it.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "host/EditorSession.h"
#include "host/ParamSettings.h"
#include "host/PluginSession.h"
#include "host/Render.h"

namespace {

const char* kRenderUsage =
    "  ferrovane render [IN] [OUT] [--set \"Name=value\"]... [--block N] [--bits 16|24|32|64]\n"
    "                   [--state FILE] [--save-state FILE] [--preset FILE.fxp] [--quiet]\n"
    "                   [--module PATH | --direct]\n"
    "      Runs IN (any file libsndfile reads, mono or stereo) through the plug-in and writes OUT as WAV\n"
    "      (32-bit float unless --bits says otherwise). Without IN a built-in demo is rendered to\n"
    "      ferrovane-demo.wav. Parameters are set by name with real values (dB, 0/1, item index) or\n"
    "      item texts, e.g. --set \"Deck type=Swiss 30 IPS\" --set \"Input level=6\". --state restores a\n"
    "      state record and --preset loads a preset file before the --set values; --save-state\n"
    "      writes the state record after rendering. The plug-in is loaded from its VST3 bundle as a\n"
    "      VST3 host loads it: Ferrovane.vst3 of the build tree, or --module PATH (or $FERROVANE_VST3);\n"
    "      --direct uses the plug-in linked into ferrovane instead.\n"
    "      OUT defaults to IN's name with .ferrovane.wav for its extension when IN is a regular file;\n"
    "      IN and OUT \"-\" are files named \"-\", not standard input or output.\n"
    "      --quiet leaves out the progress shown for inputs longer than a minute. Each option but\n"
    "      --set may be given once. Exit status: 0 done, 1 failed (no output written), 2 a usage error.\n";

const char* kOtherUsage =
    "  ferrovane params\n"
    "      Prints the parameter table.\n"
    "  ferrovane editor [--play] [--track NAME]\n"
    "      Runs one instance with its editor shown by a driver: web-view operations go out as JSON\n"
    "      lines on standard output; the page's messages come in on standard input as {\"page\": TEXT}\n"
    "      lines, the driver's own as {\"event\": \"loaded\"|\"close\"}\n"
    "      (web/editor-driver.mjs connects it to Chromium). --play plays a signal so the meters move.\n";

const std::string kUsage = std::string("usage:\n") + kRenderUsage + kOtherUsage;

bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < -2147483647L || v > 2147483647L) return false;
    value = static_cast<int>(v);
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "ferrovane: %s\n", message.c_str());
    return 2;
}

// The render options that take a file name: the option, what it says when the name is
// missing, and where the name goes.
struct FileOption {
    const char* name;
    const char* missing;
    std::string RenderOptions::*target;
};
constexpr FileOption kFileOptions[] = {
    {"--state", "--state needs a file", &RenderOptions::statePath},
    {"--save-state", "--save-state needs a file", &RenderOptions::saveStatePath},
    {"--preset", "--preset needs a file", &RenderOptions::presetPath},
    {"--module", "--module needs a VST3 bundle or module file", &RenderOptions::modulePath},
};

int Render(int argc, char** argv) {
    RenderOptions options;
    int positional = 0;
    std::vector<std::string> given; // the options but --set seen so far
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(("usage:\n" + std::string(kRenderUsage)).c_str(), stdout);
            return 0;
        }
        // An option but --set given twice is most likely a mistake in a script (which of the
        // two values was meant?): refused rather than the last silently winning.
        if (arg == "--block" || arg == "--bits" || arg == "--quiet" || arg == "--direct" ||
            std::any_of(std::begin(kFileOptions), std::end(kFileOptions),
                        [&](const FileOption& o) { return arg == o.name; })) {
            if (std::find(given.begin(), given.end(), arg) != given.end())
                return Fail(arg + " is given more than once; give it once");
            given.push_back(arg);
        }
        // The option's value, or null when the command line ends after the option.
        auto needValue = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const auto file = std::find_if(std::begin(kFileOptions), std::end(kFileOptions),
                                       [&](const FileOption& o) { return arg == o.name; });
        if (file != std::end(kFileOptions)) {
            const char* v = needValue();
            if (!v || !*v) return Fail(file->missing); // an empty name is a missing one, not "none"
            options.*(file->target) = v;
        } else if (arg == "--set") {
            const char* v = needValue();
            if (!v) return Fail("--set needs \"Name=value\"");
            options.settings.emplace_back(v);
        } else if (arg == "--block") {
            const char* v = needValue();
            if (!v || !ParseInt(v, options.blockSize) || options.blockSize < 1 || options.blockSize > 65536)
                return Fail("--block needs a whole number from 1 to 65536");
        } else if (arg == "--bits") {
            const char* v = needValue();
            if (!v || !ParseInt(v, options.bits) ||
                (options.bits != 16 && options.bits != 24 && options.bits != 32 && options.bits != 64))
                return Fail("--bits needs 16, 24, 32 or 64");
        } else if (arg == "--direct") {
            options.direct = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail("unknown option '" + arg + "'\n" + kUsage);
        } else if (arg.empty()) {
            // Most likely an unset variable in a script: rendering the demo or a derived
            // name instead would look like success.
            return Fail("an empty file name; name the files, or leave IN and OUT out for the demo");
        } else if (positional == 0) {
            options.inputPath = arg;
            ++positional;
        } else if (positional == 1) {
            options.outputPath = arg;
            ++positional;
        } else {
            return Fail("too many file names\n" + kUsage);
        }
    }
    if (options.direct && !options.modulePath.empty())
        return Fail("--direct and --module exclude each other");
    // OUT is named after IN only when IN is a regular file of a folder: a pipe or a device has
    // no name to put the output beside, nor has a name in /dev or /proc ("/dev/stdin",
    // "/dev/fd/3"), which stands for whatever the command was given, a file included. A name
    // that is not there is left to the reading, which says so.
    if (options.outputPath.empty() && !options.inputPath.empty()) {
        std::error_code ec;
        const std::string absolute =
            std::filesystem::absolute(options.inputPath, ec).lexically_normal().string();
        const bool standsIn = absolute.rfind("/dev/", 0) == 0 || absolute.rfind("/proc/", 0) == 0;
        struct stat st {};
        if (::stat(options.inputPath.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || standsIn))
            return Fail(
                "'" + options.inputPath +
                "' is not a regular file of a folder, so no output name can be made from it; name OUT "
                "(ferrovane render IN OUT)");
    }
    return RunRender(options);
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage.c_str(), stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "render") return Render(argc, argv);
    if (command == "params") {
        if (argc > 2) return Fail("'params' takes no arguments");
        const auto session = CreateDirectSession();
        std::fputs(FormatParamTable(*session).c_str(), stdout);
        return 0;
    }
    if (command == "editor") {
        EditorOptions options;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--play") {
                options.play = true;
            } else if (arg == "--track" && i + 1 < argc) {
                options.trackName = argv[++i];
            } else {
                return Fail("unknown editor option '" + arg + "'");
            }
        }
        return RunEditorSession(options);
    }
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage.c_str(), stdout);
        return 0;
    }
    return Fail("unknown command '" + command + "'\n" + kUsage);
}

} // namespace

int main(int argc, char** argv) {
    // A long file can need more memory than there is: say so rather than abort.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ferrovane: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferrovane: %s\n", e.what());
    }
    return 1;
}
