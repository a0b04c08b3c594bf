#pragma once
// A locale whose decimal separator is a comma, set for the whole process for the life of the
// object, as a host may set one. Tries the machine's locales first, then the one the build
// makes in its own tree (FERROVANE_TEST_LOCALE_DIR, through LOCPATH).

#include <clocale>
#include <cstring>
#include <optional>
#include <string>

#include "support/ScopedDataDir.h"

namespace testsupport {

class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        if (const char* old = std::setlocale(LC_ALL, nullptr)) mOld = old;
        if (Try()) return;
#ifdef FERROVANE_TEST_LOCALE_DIR
        mLocPath.emplace("LOCPATH", std::string(FERROVANE_TEST_LOCALE_DIR));
        Try();
#endif
    }
    ~ScopedCommaLocale() {
        std::setlocale(LC_ALL, mOld.c_str());
    }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    // The locale in force, or empty when none with a decimal comma could be had.
    const std::string& Name() const {
        return mName;
    }

private:
    bool Try() {
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                mName = name;
                return true;
            }
        }
        std::setlocale(LC_ALL, mOld.c_str());
        return false;
    }

    std::string mOld = "C";
    std::string mName;
    std::optional<ScopedEnv> mLocPath;
};

} // namespace testsupport
