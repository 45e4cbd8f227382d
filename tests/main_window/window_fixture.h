#pragma once
// A main window built against the loopback server, with a picture cache folder of its own.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "deals/picture_cache.h"
#include "deals/vendor_service.h"
#include "loopback_server.h"
#include "services/http/anti_freeze.h"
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
        window.reset();
        // A main window that goes abandons the waits of the program; the next test's run anew.
        AntiFreeze::SetQuitting(false);
        RemoveFolder(m_cacheDir);
    }

    static LoopbackServer& server() { return TestServer(); }

    void serveFeed(const std::string& body, std::vector<std::string> headers = {}) {
        CannedReply reply;
        reply.body = body;
        reply.headers = std::move(headers);
        server().setReply(kDealFeedPath, reply);
    }

    // A main window of a start launched now, within the given limits.
    TfrmZORMain& open(bool show = false, StartBudget::Limits limits = {}) {
        window = std::make_unique<TfrmZORMain>(StartBudget(limits), m_cacheDir);
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        return *window;
    }

    const std::string& cacheDir() const { return m_cacheDir; }
    // Where the window keeps url's picture of the given size.
    std::string CacheFilePath(const std::string& url, std::string_view suffix) const {
        return m_cacheDir + "/" + CacheFileName(url, suffix);
    }

    std::unique_ptr<TfrmZORMain> window;

private:
    std::string m_cacheDir;
};
