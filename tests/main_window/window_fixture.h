#pragma once
// A main window built against the loopback server, with a picture cache folder of its own and a
// program's end of its own.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "deals/picture_cache.h"
#include "deals/vendor_service.h"
#include "loopback_server.h"
#include "services/program_end.h"
#include "test_main.h"
#include "test_support.h"
#include "views/dx_image.h"
#include "views/item_panel.h"
#include "views/label.h"

#include <QLineEdit>
#include <QScrollBar>

#include "views/deal_grid.h"
#include "views/scroll_box.h"

// Scrolls the grid so that the deal's row is at the top of the view (or as far as it goes) and
// returns the tile that shows the deal then.
inline TItemPanel* ScrollToDeal(TfrmZORMain& w, int index) {
    w.ScrollBox1->verticalScrollBar()->setValue(TDealGrid::CellOrigin(index).y() -
                                                TDealGrid::kMargin);
    return w.grid().tileOf(index);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_cacheDir = MakeTempFolder("zorvia-mw-cache-");
        ASSERT_TRUE(server().resumeListening());
        server().clearReplies();
        server().clearRequests();
        server().hold();
    }
    void TearDown() override {
        server().release();
        endProgram();
        RemoveFolder(m_cacheDir);
    }

    static LoopbackServer& server() { return TestServer(); }

    void serveFeed(const std::string& body, std::vector<std::string> headers = {}) {
        CannedReply reply;
        reply.body = body;
        reply.headers = std::move(headers);
        server().setReply(kDealFeedPath, reply);
    }

    // A main window of a start launched now, within the given limits, for a program of its own
    // that runs: its end is reached when the window closes, as the start-up does. The window open
    // before ends with its program.
    TfrmZORMain& open(bool show = false, StartBudget::Limits limits = {}) {
        endProgram();
        programEnd = std::make_unique<ProgramEnd>();
        window = std::make_unique<TfrmZORMain>(StartBudget(limits), m_cacheDir, *programEnd);
        QObject::connect(window.get(), &TfrmZORMain::closed,
                         [end = programEnd.get()] { end->reach(); });
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        return *window;
    }

    // Ends the program of the window open now as the program ends: its end is reached, then the
    // window goes.
    void endProgram() {
        if (programEnd)
            programEnd->reach();
        window.reset();
    }

    const std::string& cacheDir() const { return m_cacheDir; }
    // Where the window keeps url's picture of the given size.
    std::string CacheFilePath(const std::string& url, std::string_view suffix) const {
        return m_cacheDir + "/" + CacheFileName(url, suffix);
    }

    // Declared before the window, which reads it until it goes.
    std::unique_ptr<ProgramEnd> programEnd;
    std::unique_ptr<TfrmZORMain> window;

private:
    std::string m_cacheDir;
};
