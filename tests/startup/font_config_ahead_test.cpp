// The font configuration is loaded on a thread of its own at the launch, and the toolkit's font
// database then works on that configuration rather than loading one of its own. Checked in a
// process of its own (the death test runs this program again for it), where nothing has loaded
// fontconfig yet.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QStringList>
#include <cstdlib>

#include "app/font_config_ahead.h"

namespace {

// Ends the process with 0 when the toolkit listed its fonts from the configuration loaded ahead;
// at once, as a child ended in the middle of a test is, with no leak check of what it holds.
[[noreturn]] void LoadAheadThenListTheFonts() {
    FontConfigAhead ahead;
    ahead.wait();
    FcConfig* const loaded = ahead.config();
    const bool listed = !QFontDatabase::families().isEmpty();
    std::_Exit(loaded != nullptr && listed && FcConfigGetCurrent() == loaded ? 0 : 1);
}

}  // namespace

TEST(FontConfigAheadDeathTest, TheToolkitsFontDatabaseWorksOnTheConfigurationLoadedAhead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadAheadThenListTheFonts(), ::testing::ExitedWithCode(0), "");
}
