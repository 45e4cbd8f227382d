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
#include <algorithm>

#include "app/details_opening.h"
#include "app/start_budget.h"
#include "app/wheel_hook.h"
#include "deals/deal_clock.h"
#include "deals/feed_deals.h"
#include "deals/picture_budget.h"
#include "deals/picture_cache.h"
#include "deals/picture_prefetch.h"
#include "deals/vendor_service.h"
#include "pictures/cached_picture.h"
#include "pictures/pictures_decoded_ahead.h"
#include "services/file_utils.h"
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

TfrmZORMain::TfrmZORMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmZORMain"));
    setWindowTitle(QString::fromUtf8("ZorviaⅡ"));
    // Title bar with the system menu and minimize only; the fixed size keeps it from resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(PixelFont(kSansFace, 11));

    ScrollBox1 = new TScrollBox(this);
    m_grid = new TDealGrid(*ScrollBox1);
    m_grid->onTileClick = [this](TItemPanel* tile, int) { ItemImageButClick(tile); };
    m_grid->onTileBound = [this](TItemPanel* tile, int) { TileBound(tile); };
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

    // A new main window is a program that runs (tests make several in one process).
    AntiFreeze::SetQuitting(false);
    FormCreate();
}

void TfrmZORMain::keyPressEvent(QKeyEvent* event) {
    if (!ScrollByKey(*ScrollBox1, *event))
        QWidget::keyPressEvent(event);
}

TfrmZORMain::~TfrmZORMain() {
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
    // nothing about which pictures are still wanted.
    if (LoadItems())
        PruneCache(ImageUrlList);
}

void TfrmZORMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    AntiFreeze::SetQuitting(true);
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
    // The program comes up even when the service, the picture hosts or the proxy stall.
    ApplySystemProxy(IdHTTP1);
    const HttpLimits usual = IdHTTP1.Limits;
    IdHTTP1.Limits.Deadline = FeedDeadline();
    std::string text;
    try {
        text = FetchDealFeed(IdHTTP1);
    } catch (...) {
        // A feed that cannot be had leaves the grid empty; nothing is said.
        IdHTTP1.Limits = usual;
        return false;
    }
    IdHTTP1.Limits = usual;
    try {
        const PictureBudget pictures(PicturesDeadline());
        FeedDeals feed = ReadFeedDeals(text);
        text = std::string();
        // The missing pictures come together first, within the same budget; the tiles then
        // find their own in the cache.
        const TilePicturePrefetch prefetched(feed.imageUrls, pictures.deadline());
        // The pictures of the first tiles are decoded beside their binding.
        std::vector<std::string> firstUrls;
        const size_t firstTiles = std::min<size_t>(feed.deals.size(), 5 * TDealGrid::kColumns);
        for (size_t i = 0; i < firstTiles; ++i)
            firstUrls.push_back(feed.deals[i].Imagefile);
        const PicturesDecodedAhead decoded(firstUrls, kTilePictureSuffix,
                                           TItemPanel::kDealPictureSize);
        ImageUrlList = std::move(feed.imageUrls);
        m_loading = true;
        m_grid->setDeals(std::move(feed.deals));
        m_loading = false;
    } catch (...) {
        m_loading = false;
        return false;  // not a feed that can be read
    }
    return true;
}

void TfrmZORMain::TileBound(TItemPanel* tile) {
    const std::string& url = tile->Imagefile();
    // Once the window is up, a tile that comes into view shows a picture the cache holds; it
    // never waits for a download.
    if (!m_loading) {
        const std::string path = CacheFilePath(url, kTilePictureSuffix);
        if (PictureDownloadInFlight(path) || !IsFile(path))
            return;
    }
    if (const auto picture =
            LoadCachedPicture(url, kTilePictureSuffix, BadCachedPicture::KeepPlaceholder,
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
    const int32_t fallback = m_grid->deal(index).Sales_Num;
    try {
        Disconnect(IdHTTP1);
        const int32_t count = FetchSalesNum(IdHTTP1, m_grid->deal(index).Num_iid, fallback);
        m_grid->setSalesNum(index, count);
        Disconnect(IdHTTP1);
    } catch (...) {
        CloseQuietly(IdHTTP1);
    }
    m_refreshing = false;
    // Closed while the count was asked for: the program is ending, no window opens.
    if (AntiFreeze::Quitting())
        return;
    OpenDetailsWindow(this, m_grid->deal(index), ClockTime);
}

std::vector<TItemPanel*> TfrmZORMain::tiles() const {
    return m_grid->tiles();
}
