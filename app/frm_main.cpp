#include "app/frm_main.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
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
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfrmZORMain::Timer1Timer);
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

    SetClockTime(CurrentLocalDateTime());
    // A cache is only pruned against a feed that was read: a feed that could not be had says
    // nothing about which pictures are still wanted. The pruning lists the cache as it is now.
    if (LoadItems())
        m_pictures->pruneCache(ImageUrlList);
}

void TfrmZORMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit closed();
}

void TfrmZORMain::SetClockTime(DateTime value) {
    ClockTime = value;
    Timer1->start();
}

void TfrmZORMain::Timer1Timer() {
    ClockTime = AddMilliseconds(ClockTime, 100);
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
    std::optional<FeedDeals> feed = ReadFeed();
    if (!feed)
        return false;
    ImageUrlList = std::move(feed->imageUrls);
    // The first screen's pictures are asked for before its tiles are built, so that they are
    // read and decoded on the pipeline's threads while the tiles are set up.
    FetchFirstScreenPictures(feed->deals);
    // The rows beyond the view wait for the first screen (FollowView): at the start they lie
    // below it, out of sight, and the window gets to the screen a row of tiles sooner.
    m_grid->setSpareRows(0);
    bool shown = true;
    try {
        m_grid->setDeals(std::move(feed->deals));
    } catch (...) {
        shown = false;
    }
    m_pictures->waitForFetchBefore();
    return shown;
}

std::optional<FeedDeals> TfrmZORMain::ReadFeed() {
    // The program comes up even when the service or the proxy stall.
    ApplySystemProxy(IdHTTP1);
    try {
        return FetchFeedDeals(IdHTTP1, m_budget);
    } catch (...) {
        // A feed that cannot be had or read leaves the grid empty; nothing is said.
        return std::nullopt;
    }
}

void TfrmZORMain::FetchFirstScreenPictures(const DealRecords& deals) {
    // The first screen as complete as the network allows before the window shows, within the
    // start's picture budget; the rest follows the view once it is up.
    const auto [first, last] = m_grid->dealsInView(static_cast<int>(deals.size()));
    std::vector<std::string> urls;
    for (int index = first; index < last; ++index)
        urls.emplace_back(deals.imagefile(static_cast<size_t>(index)));
    m_pictures->fetchBefore(urls, kTilePictureSuffix, TItemPanel::kDealPictureSize,
                            m_budget.picturesDeadline());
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
    OpenDetailsWindow(this, m_grid->deal(index), ClockTime, *m_pictures);
}

std::vector<TItemPanel*> TfrmZORMain::tiles() const {
    return m_grid->tiles();
}
