/*
 * Reads the three variables once into a PlatformEnvironment, then ChoosePlatform gives a named
 * platform first place, a non-empty QT_QPA_PLATFORM second, and a Wayland session third.
 */
#include "app/platform_choice.h"

#include <cstdlib>

namespace {

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool NotEmpty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

PlatformEnvironment PlatformEnvironment::FromProcess() {
    return {Variable("QT_QPA_PLATFORM"), Variable("WAYLAND_DISPLAY"), Variable("XDG_SESSION_TYPE")};
}

std::optional<std::string> ChoosePlatform(const PlatformEnvironment& environment,
                                          const std::vector<std::string>& args) {
    // The last one counts, as when Qt reads its own arguments.
    std::optional<std::string> named;
    // A trailing "-platform" with no value is ignored, and ++i skips each value. So
    // {"-platform","xcb","--platform","wayland"} yields "wayland", while an empty value keeps the
    // earlier one.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if ((args[i] == "-platform" || args[i] == "--platform") && !args[i + 1].empty())
            named = args[++i];
    }
    if (named)
        return named;
    if (NotEmpty(environment.qtQpaPlatform))
        return std::nullopt;
    // An unset XDG_SESSION_TYPE (nullopt) compares unequal to "wayland".
    if (NotEmpty(environment.waylandDisplay) || environment.sessionType == "wayland")
        return std::string("xcb;wayland");
    return std::nullopt;
}
