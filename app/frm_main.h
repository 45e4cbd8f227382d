#pragma once
// The main window: the deal grid, the deal clock, the wheel hook and the feed client.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deals/deal_clock.h"
#include "deals/feed_deals.h"
#include "deals/start_budget.h"
#include "pictures/picture_pipeline.h"
#include "services/date_time.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "views/scroll_box.h"

class ProgramEnd;
class QLabel;
class QStatusBar;
class QTimer;
class TApplicationEvents;
class TDealGrid;
class TItemPanel;

class TfrmZORMain : public QWidget {
    Q_OBJECT
public:
    // The client area of the window as the user saw it: an outer frame of 824 x 590 less a
    // classic 3-pixel border on each side and a 19-pixel caption.
    static constexpr int kClientWidth = 818;
    static constexpr int kClientHeight = 565;
    static constexpr int kStatusBarHeight = 19;
    // What the status bar says while the feed cannot be had; the failure's message follows.
    static constexpr const char* kFeedRetryNotice = "团购列表暂时无法载入，稍后自动重试：";

    // Construction runs FormCreate: all loading happens here, within the start's budget. The
    // deal pictures are cached in pictureCacheFolder. `end` is the program's end, which the
    // window's requests and pictures give up at; the window reads it and never reaches it (its
    // owner does, see closed()). It outlives the window.
    TfrmZORMain(const StartBudget& budget, const std::string& pictureCacheFolder,
                const ProgramEnd& end, QWidget* parent = nullptr);
    // Meant to go once the program's end is reached: picture downloads still under way would
    // otherwise hold it until they end by their own limits.
    ~TfrmZORMain() override;

    // Network waits keep the windows responsive from before the first child exists until
    // after the last one is gone (members go before the children otherwise).
    AntiFreeze IdAntiFreeze1;
    HttpClient IdHTTP1;
    DateTime ClockTime = 0;
    std::vector<std::string> ImageUrlList;

    TScrollBox* ScrollBox1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    // The status bar's one line of text (empty unless the feed could not be had).
    QLabel* StatusText = nullptr;
    TApplicationEvents* ApplicationEvents1 = nullptr;

    // ClockTime := value, and from then on the value plus every whole 100 ms step elapsed since
    // (see SteppingClock); starts the timer that keeps ClockTime up to date.
    void SetClockTime(DateTime value);
    void Timer1Timer();
    // The UTC offset ClockTime was read with at the start; it keeps it (the clock follows the
    // time that passes, not the zone's later changes).
    int32_t clockUtcOffset() const { return m_clockUtcOffset; }
    // Where the time that passes is read (the boot-time clock unless set); tests pass their own.
    // The clock goes on from its present value.
    void setElapsedClock(ElapsedClock clock);
    void ApplicationEvents1Message(QEvent* event, bool& handled);

    // Reads the feed (by the start's feed deadline) into the grid, then fetches the first
    // screen's pictures within the start's picture budget. True when a feed was read, even one
    // without deals. False when it could not be fetched or parsed: the status bar says so, and a
    // failure that may pass is tried again while the window is open and has no deals, about 5 s
    // later, then twice as long after each further failure, at most every 5 minutes.
    bool LoadItems();
    // The waits between the tries of a feed that failed (the pictures' rule for theirs); a try
    // that waits already waits by the new rule.
    void setFeedRetryDelays(PicturePipeline::RetryDelays delays);
    // True while a failed feed waits for its next try.
    bool feedRetryPending() const;

    // A tile's picture or button was clicked: refresh the sales count of the deal it shows,
    // then open that deal's details.
    void ItemImageButClick(TItemPanel* tile);
    // True while a tile's sales count is being fetched; clicks are ignored meanwhile.
    bool refreshing() const { return m_refreshing; }

    // Every deal with a tile, in feed order; tile widgets exist for those near the view.
    TDealGrid& grid() const { return *m_grid; }
    // The tile widgets bound now, in feed order.
    std::vector<TItemPanel*> tiles() const;
    // Where the tiles' and the details window's pictures come from.
    PicturePipeline& pictures() const { return *m_pictures; }

signals:
    // The window has closed: the program ends. Emitted as it closes, while a click's request may
    // still wait; the owner reaches the program's end here, so that request is abandoned at once.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The grid's keys scroll it whichever part of the window has the focus.
    void keyPressEvent(QKeyEvent* event) override;
    // Once the window's first screen has been painted, the rows beyond the view are bound and
    // the pictures near the view follow it in the background.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // LoadItems on a budget: the start's, or a later try's own.
    bool LoadItems(const StartBudget& budget);
    // LoadItems' steps: the feed fetched and read (nothing when it could not be), the pictures
    // of its deals in view asked for, the grid given the deals while those pictures are read.
    std::optional<FeedDeals> ReadFeed(const StartBudget& budget);
    void FetchFirstScreenPictures(const DealRecords& deals, const StartBudget& budget);
    // The feed could not be had: say so, and try again later when that may help.
    void FeedFailed(const std::exception_ptr& failure);
    // A later try of the feed, while the window is open and still has no deals; the cache is
    // pruned against the feed it reads.
    void RetryFeed();
    void showStatus(const QString& text);
    void TileBound(TItemPanel* tile);
    // The tile pictures of the deals near the view, those in view first.
    void WantPicturesNearView();
    // What waits for the first screen: the spare rows, and the pictures following the view.
    void FollowView();

    const StartBudget m_budget;
    const ProgramEnd& m_end;
    SteppingClock m_clock;
    int32_t m_clockUtcOffset = 0;
    QTimer* m_feedRetry = nullptr;
    PicturePipeline::RetryDelays m_feedRetryDelays;
    int m_feedFailures = 0;
    TDealGrid* m_grid = nullptr;
    PicturePipeline* m_pictures = nullptr;
    bool m_picturesFollowView = false;
    bool m_refreshing = false;
};
