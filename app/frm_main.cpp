#include "app/frm_main.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

#include "app/details_opening.h"
#include "app/wheel_hook.h"
#include "deals/deal_clock.h"
#include "deals/feed_deals.h"
#include "deals/feed_download.h"
#include "deals/feed_failure.h"
#include "deals/picture_cache.h"
#include "deals/vendor_service.h"
#include "pictures/picture_pipeline.h"
#include "services/program_end.h"
#include "views/deal_grid.h"
#include "views/fonts.h"
#include "views/grid_keys.h"
#include "views/item_panel.h"
#include "views/scroll_box.h"
#include "views/window_centring.h"

namespace {

void CloseQuietly(HttpClient& client) {
    try {
        Disconnect(client);
    } catch (...) {
    }
}

}  // namespace

TfrmZORMain::TfrmZORMain(const StartBudget& budget, const std::string& pictureCacheFolder,
                         const ProgramEnd& end, QWidget* parent)
    : QWidget(parent), IdHTTP1(end), m_budget(budget), m_end(end) {
    setObjectName(QStringLiteral("frmZORMain"));
    setWindowTitle(QString::fromUtf8("ZorviaⅡ"));
    // Title bar with the system menu and minimize only; the fixed size keeps it from resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(PixelFont(kSansFace, 11));

    ScrollBox1 = new TScrollBox(this);
    m_pictures = new PicturePipeline(pictureCacheFolder, &m_end, this);
    m_pictures->setDelivery([this](const std::string& url, const QImage& picture) {
        m_grid->showPicture(url, picture);
    });
    m_grid = new TDealGrid(*ScrollBox1);
    m_grid->onTileClick = [this](TItemPanel* tile, int) { ItemImageButClick(tile); };
    m_grid->onTileBound = [this](TItemPanel* tile, int) { TileBound(tile); };
    connect(m_grid, &TDealGrid::viewMoved, this, [this] {
        if (m_picturesFollowView)
            WantPicturesNearView();
    });
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // A label rather than a passing message: a screen reader reads it as the status bar's text.
    StatusText = new QLabel(StatusBar1);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusText, 1);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    // Never early: the clock moves in whole steps, and an early tick would find none.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TfrmZORMain::Timer1Timer);
    m_feedRetry = new QTimer(this);
    m_feedRetry->setSingleShot(true);
    connect(m_feedRetry, &QTimer::timeout, this, &TfrmZORMain::RetryFeed);
    ApplicationEvents1 = new TApplicationEvents(this);
    ApplicationEvents1->OnMessage = [this](QEvent* event, bool& handled) {
        ApplicationEvents1Message(event, handled);
    };

    FormCreate();
}

void TfrmZORMain::keyPressEvent(QKeyEvent* event) {
    if (!ScrollByKey(*ScrollBox1, *event))
        QWidget::keyPressEvent(event);
}

TfrmZORMain::~TfrmZORMain() {
    // The program's end has been reached by now, so the picture downloads under way end at their
    // next wait, and the pipeline's workers are joined with it below.
    //
    // The children (tiles, details windows, the hook) go first, while AntiFreeze and the
    // client still exist; a details window may still be waiting on a download.
    delete ApplicationEvents1;
    ApplicationEvents1 = nullptr;
    while (!children().isEmpty())
        delete children().last();
}

void TfrmZORMain::FormCreate() {
    ImageUrlList.clear();

    setFixedSize(kClientWidth, kClientHeight);
    ScrollBox1->setGeometry(0, 0, kClientWidth, kClientHeight - kStatusBarHeight);
    StatusBar1->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        CentreWindowIn(*this, screen->availableGeometry());

    const LocalClockReading now = ReadLocalClock();
    m_clockUtcOffset = now.utcOffsetSeconds;
    SetClockTime(now.time);
    // A cache is only pruned against a feed that was read: a feed that could not be had says
    // nothing about which pictures are still wanted. The pruning lists the cache as it is now.
    if (LoadItems())
        m_pictures->pruneCache(ImageUrlList);
}

void TfrmZORMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The window's tries of the feed end with it.
    m_feedRetry->stop();
    emit closed();
}

void TfrmZORMain::SetClockTime(DateTime value) {
    m_clock.set(value);
    ClockTime = value;
    Timer1->start();
}

void TfrmZORMain::Timer1Timer() {
    ClockTime = m_clock.now();
}

void TfrmZORMain::setElapsedClock(ElapsedClock clock) {
    m_clock = SteppingClock(std::move(clock));
    m_clock.set(ClockTime);
}

void TfrmZORMain::ApplicationEvents1Message(QEvent* event, bool& /*handled*/) {
    if (event->type() != QEvent::Wheel)
        return;
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    if (!IsVerticalWheelMessage(*wheel))
        return;
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    bar->triggerAction(WheelMessageWord(*wheel) > 0 ? QAbstractSlider::SliderSingleStepSub
                                                    : QAbstractSlider::SliderSingleStepAdd);
}

bool TfrmZORMain::LoadItems() {
    return LoadItems(m_budget);
}

bool TfrmZORMain::LoadItems(const StartBudget& budget) {
    std::optional<FeedDeals> feed = ReadFeed(budget);
    if (!feed)
        return false;
    m_feedRetry->stop();
    m_feedFailures = 0;
    showStatus(QString());
    ImageUrlList = std::move(feed->imageUrls);
    // The first screen's pictures are asked for before its tiles are built, so that they are
    // read and decoded on the pipeline's threads while the tiles are set up.
    FetchFirstScreenPictures(feed->deals, budget);
    // The rows beyond the view wait for the first screen (FollowView): at the start they lie
    // below it, out of sight, and the window gets to the screen a row of tiles sooner. A window
    // on screen already follows its view.
    m_grid->setSpareRows(m_picturesFollowView ? TDealGrid::kSpareRows : 0);
    bool shown = true;
    try {
        m_grid->setDeals(std::move(feed->deals));
    } catch (...) {
        shown = false;
    }
    m_pictures->waitForFetchBefore();
    if (m_picturesFollowView)
        WantPicturesNearView();
    return shown;
}

std::optional<FeedDeals> TfrmZORMain::ReadFeed(const StartBudget& budget) {
    // The program comes up even when the service or the proxy stall.
    ApplySystemProxy(IdHTTP1);
    try {
        return FetchFeedDeals(IdHTTP1, budget);
    } catch (...) {
        // The grid stays empty until a later try brings the feed.
        FeedFailed(std::current_exception());
        return std::nullopt;
    }
}

void TfrmZORMain::FeedFailed(const std::exception_ptr& failure) {
    // Given up because the program is ending: nothing to tell, nothing to try again.
    if (m_end.reached())
        return;
    showStatus(QString::fromUtf8(kFeedRetryNotice) +
               QString::fromStdString(FailureMessage(failure)));
    if (!FeedFailureMayPass(failure))
        return;
    ++m_feedFailures;
    m_feedRetry->start(m_feedRetryDelays.after(m_feedFailures));
}

void TfrmZORMain::setFeedRetryDelays(PicturePipeline::RetryDelays delays) {
    m_feedRetryDelays = delays;
    if (m_feedRetry->isActive())
        m_feedRetry->start(m_feedRetryDelays.after(m_feedFailures));
}

bool TfrmZORMain::feedRetryPending() const {
    return m_feedRetry->isActive();
}

void TfrmZORMain::RetryFeed() {
    if (m_end.reached() || m_grid->dealCount() > 0)
        return;
    // The client carries one request at a time: a try that comes while it is busy waits a
    // moment.
    if (IdHTTP1.busy()) {
        m_feedRetry->start(SteppingClock::kStepMs);
        return;
    }
    // A later try keeps the limits of any request, and its first screen's pictures have the
    // start's picture budget.
    StartBudget::Limits limits;
    limits.feed = std::chrono::minutes(2);
    const StartBudget retryBudget(limits);
    if (LoadItems(retryBudget))
        m_pictures->pruneCache(ImageUrlList);
}

void TfrmZORMain::showStatus(const QString& text) {
    StatusText->setAccessibleName(text);
    StatusText->setToolTip(text);
    // The bar keeps its one line: a message too long for it ends in an ellipsis.
    const int room = StatusBar1->width() - 16;
    StatusText->setText(StatusText->fontMetrics().elidedText(text, Qt::ElideRight, room));
}

void TfrmZORMain::FetchFirstScreenPictures(const DealRecords& deals, const StartBudget& budget) {
    // The first screen as complete as the network allows before the window shows, within the
    // start's picture budget; the rest follows the view once it is up.
    const auto [first, last] = m_grid->dealsInView(static_cast<int>(deals.size()));
    std::vector<std::string> urls;
    for (int index = first; index < last; ++index)
        urls.emplace_back(deals.imagefile(static_cast<size_t>(index)));
    m_pictures->fetchBefore(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize,
                            budget.picturesDeadline());
}

void TfrmZORMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_picturesFollowView)
        return;
    // The first screen is painted as its window is exposed, from within the expose event.
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
}

bool TfrmZORMain::eventFilter(QObject* watched, QEvent* event) {
    QWindow* window = windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
        window->removeEventFilter(this);
        // Posted, so that it runs once this expose has painted the first screen.
        QTimer::singleShot(0, this, [this] { FollowView(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmZORMain::FollowView() {
    if (m_picturesFollowView)
        return;
    m_picturesFollowView = true;
    // After the first screen, not on the way to it: the spare rows and the pictures near the
    // view are out of sight, and each costs about a millisecond. The rows bound move the grid,
    // which brings the wish for the pictures near the view.
    m_grid->setSpareRows(TDealGrid::kSpareRows);
}

void TfrmZORMain::WantPicturesNearView() {
    // About a screen above and below the view, besides the view itself; the view's rows first,
    // then those below it (where a reader goes on), then those above.
    const auto [first, last] = m_grid->dealsInView();
    const int screen =
        TDealGrid::kColumns * (ScrollBox1->viewport()->height() / TDealGrid::kStep + 1);
    std::vector<std::string> urls;
    const auto add = [&](int from, int to) {
        for (int index = std::max(0, from); index < std::min(to, m_grid->dealCount()); ++index)
            urls.emplace_back(m_grid->imagefile(index));
    };
    add(first, last);
    add(last, last + screen);
    add(first - screen, first);
    m_pictures->want(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize);
}

void TfrmZORMain::TileBound(TItemPanel* tile) {
    // A picture decoded already shows at once; any other comes when the pipeline has it.
    if (const auto picture = m_pictures->decoded(tile->Imagefile(), kTilePictureSuffix,
                                                 TItemPanel::kDealPictureSize))
        tile->showPicture(*picture);
}

void TfrmZORMain::ItemImageButClick(TItemPanel* tile) {
    // The client carries one request at a time, and a click can be dispatched while a
    // refresh waits: such a click is dropped rather than started on the busy client.
    if (tile == nullptr || m_refreshing || IdHTTP1.busy())
        return;
    // The deal the tile shows now; the grid may bind the tile to another while the count is
    // asked for, the deal stays the one clicked.
    const int index = m_grid->dealOf(tile);
    if (index < 0)
        return;
    m_refreshing = true;
    const DealRecord clicked = m_grid->deal(index);
    const int32_t fallback = clicked.Sales_Num;
    try {
        Disconnect(IdHTTP1);
        const int32_t count = FetchSalesNum(IdHTTP1, clicked.Num_iid, fallback);
        m_grid->setSalesNum(index, count);
        Disconnect(IdHTTP1);
    } catch (...) {
        CloseQuietly(IdHTTP1);
    }
    m_refreshing = false;
    // Closed while the count was asked for: the program is ending, no window opens.
    if (m_end.reached())
        return;
    // The clock as it stands now, whatever ticks the request's wait let pass.
    Timer1Timer();
    OpenDetailsWindow(this, m_grid->deal(index), {ClockTime, m_clockUtcOffset}, *m_pictures);
}

std::vector<TItemPanel*> TfrmZORMain::tiles() const {
    return m_grid->tiles();
}
