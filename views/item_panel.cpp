/*
 * Builds the deal tile's children at fixed positions, and each setter writes its value into the
 * DealRecord before refreshing whatever shows it. Two labels are placed by the text width, counted
 * as kCharWidth per character: setSPrice moves the discount to the right of the original price,
 * and setSales_Num moves the buyer count to the left of its caption. setStock picks the in-stock
 * or the sold-out look. Clicks on the picture and on the buy button both end in OnImageButClick.
 * paintEvent draws the bevels and the focus frame itself.
 */
#include "views/item_panel.h"

#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QStringList>

#include "deals/discount.h"
#include "pictures/packaged_pictures.h"
#include "services/errors.h"
#include "services/number_text.h"
#include "views/activatable.h"
#include "views/dx_image.h"
#include "views/fonts.h"
#include "views/label.h"
#include "views/picture_box.h"
#include "views/plain_text.h"

namespace {

const QColor kTitleColour(0x66, 0x66, 0x66);
const QColor kSalesColour(0xB0, 0xE5, 0x53);
const QColor kWhite(0xFF, 0xFF, 0xFF);

constexpr int kSmallPx = 13;  // 10 pt
constexpr int kTitlePx = 19;  // 14 pt
constexpr int kPricePx = 27;  // 20 pt

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The hint shows only what stands before the first "|"; the rest would be the long form.
QString ShortHint(const QString& text) {
    // "Phone|Phone with case" gives "Phone"; a text with no bar is returned whole.
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    return bar < 0 ? text : text.left(bar);
}

// The captions given here are replaced later by the setters for the prices, the discount and the
// buyer count.
TLabel* MakeLabel(TLabel* label, const char* name, int left, int top, const QFont& font,
                  const QColor& colour, const char* text) {
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setTextColor(colour);
    label->setAutoSize(true);
    label->move(left, top);
    label->setCaption(QString::fromUtf8(text));
    return label;
}

}  // namespace

TItemPanel::TItemPanel(QWidget* parent)
    : QFrame(parent),
      TitleBox(new QLineEdit(this)),
      BackImage(new TImage(this)),
      DealImage(new TImage(this)),
      ShadeImage(new TImage(this)),
      OrigPriceCaption(new TLabel(this)),
      OrigPriceLabel(new TLabel(this)),
      DiscountLabel(new TLabel(this)),
      SalesNumLabel(new TLabel(this)),
      BoughtCaption(new TLabel(this)),
      PriceLabel(new TLabel(this)),
      BuyButton(new TDxImage(this)),
      m_inStockBack(PackagedImage(QStringLiteral("homebak"))),
      m_soldOutBack(PackagedImage(QStringLiteral("homebak2"))),
      m_buyPicture(PackagedImage(QStringLiteral("but1"))),
      m_buyHoverPicture(PackagedImage(QStringLiteral("but2"))) {
    setObjectName(QStringLiteral("ItemPanel"));
    resize(kWidth, kHeight);
    setFrameShape(QFrame::NoFrame);  // the bevels are drawn in paintEvent

    // A display-only text box: disabled, flat, no frame, always the title colour. A disabled
    // line edit would otherwise grey its text out, so the disabled group gets the same colours.
    TitleBox->setObjectName(QStringLiteral("TitleBox"));
    TitleBox->setFont(PixelFont(kSongFace, kTitlePx, true));
    TitleBox->setFrame(false);
    TitleBox->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    TitleBox->setTextMargins(0, 0, 0, 0);
    {
        QPalette p = TitleBox->palette();
        // The Button colour is the same one paintEvent fills the tile with, so the title box
        // blends into the tile.
        const QColor face = palette().color(QPalette::Button);
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Text, kTitleColour);
            p.setColor(group, QPalette::WindowText, kTitleColour);
            p.setColor(group, QPalette::Base, face);
            p.setColor(group, QPalette::Window, face);
        }
        TitleBox->setPalette(p);
    }
    TitleBox->setEnabled(false);
    TitleBox->setFocusPolicy(Qt::NoFocus);
    // The height comes from sizeHint, so it follows the bold title font set above.
    TitleBox->setGeometry(5, 14, 250, TitleBox->sizeHint().height());

    BackImage->setObjectName(QStringLiteral("BackImage"));
    BackImage->move(4, 44);
    BackImage->setAutoSize(true);

    DealImage->setObjectName(QStringLiteral("DealImage"));
    DealImage->setGeometry(QRect(QPoint(5, 45), kDealPictureSize));
    DealImage->setCursor(Qt::PointingHandCursor);
    connect(DealImage, &TImage::clicked, this, [this] { fireImageButClick(); });

    ShadeImage->setObjectName(QStringLiteral("ShadeImage"));
    ShadeImage->move(5, 188);
    ShadeImage->setAutoSize(true);
    // The shade goes in before the labels at y 194 and 220, so they are drawn over it.
    ShadeImage->setPicture(PackagedImage(QStringLiteral("homebak1")));

    const QFont small = PixelFont(kSongFace, kSmallPx);
    QFont struck = small;
    struck.setStrikeOut(true);
    MakeLabel(OrigPriceCaption, "OrigPriceCaption", 8, 194, small, kWhite, "原价");
    MakeLabel(OrigPriceLabel, "OrigPriceLabel", 34, 194, struck, kWhite, "2000.00");
    MakeLabel(DiscountLabel, "DiscountLabel", 85, 194, small, kWhite, "元 折扣0.0折");
    MakeLabel(SalesNumLabel, "SalesNumLabel", 190, 194, PixelFont(kSongFace, kSmallPx, true),
              kSalesColour, "0");
    MakeLabel(BoughtCaption, "BoughtCaption", 200, 194, small, kWhite, "人已购买");
    MakeLabel(PriceLabel, "PriceLabel", 10, 220, PixelFont(kSongFace, kPricePx, true), kWhite,
              "0.00");

    SetUpHoverButton(BuyButton, "BuyButton", QPoint(168, 220), m_buyPicture, m_buyHoverPicture);
    connect(BuyButton, &TImage::clicked, this, [this] {
        // setStock hides the button for the sold-out look, and a click on it then fires nothing.
        if (!BuyButton->isHidden())
            fireImageButClick();
    });

    // For the keyboard and screen readers the tile is one button named with its deal, whose
    // press does what a click on its picture does; its parts are no stops of their own.
    new Activatable(
        this, QAccessible::Button, [this] { return AccessibleName(); },
        [this] { fireImageButClick(); });
}

// The bold title font comes first, then the five packaged pictures, then the three other fonts.
// Every font step uses the same sample, so the glyphs for titles, prices and captions are covered.
LoadSteps TItemPanel::LoadAheadSteps() {
    // A deal's title and figures: Chinese text, Latin digits and the yuan sign.
    const QString sample = QString::fromUtf8("限时团购新品原价元折扣人已购买￥0123456789.");
    LoadSteps steps = {OpenFontStep(PixelFont(kSongFace, kTitlePx, true), sample)};
    for (const char* name : {"homebak", "homebak2", "but1", "but2", "homebak1"})
        steps.push_back(DecodePictureStep(QString::fromLatin1(name)));
    steps.push_back(OpenFontStep(PixelFont(kSongFace, kSmallPx), sample));
    steps.push_back(OpenFontStep(PixelFont(kSongFace, kSmallPx, true), sample));
    steps.push_back(OpenFontStep(PixelFont(kSongFace, kPricePx, true), sample));
    return steps;
}

// The parts are joined with ", ": title, deal price, original-price caption with price and
// discount, then the count and its caption.
QString TItemPanel::AccessibleName() const {
    QStringList parts = {TitleBox->text(), PriceLabel->caption(),
                         OrigPriceCaption->caption() + QLatin1Char(' ') +
                             OrigPriceLabel->caption() + DiscountLabel->caption(),
                         SalesNumLabel->caption() + BoughtCaption->caption()};
    // The sold-out notice is drawn in the tile's background; it is said in the same words.
    if (m_look == Look::SoldOut)
        parts.append(QString::fromUtf8("卖光了"));
    return parts.join(QStringLiteral(", "));
}

TItemPanel::~TItemPanel() = default;

void TItemPanel::fireImageButClick() {
    // If OnImageButClick is unset, a click does nothing.
    if (OnImageButClick)
        OnImageButClick(this);
}

void TItemPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& p = palette();
    painter.fillRect(rect(), p.color(QPalette::Button));
    const QColor light = p.color(QPalette::Light);
    const QColor shadow = p.color(QPalette::Dark);
    // Raised outer bevel, then a lowered one just inside it, one pixel each.
    auto bevel = [&painter](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    };
    bevel(rect(), light, shadow);
    // The inner rectangle is one pixel in on every side, with the colours swapped, which makes the
    // lowered bevel.
    bevel(rect().adjusted(1, 1, -1, -1), shadow, light);
    // The keyboard's focus: a frame just inside the bevels, where no part of the tile lies.
    if (const Activatable* activatable = Activatable::Of(this);
        activatable && activatable->showsFocusFrame()) {
        painter.setPen(QPen(p.color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // This is inset 3 pixels, clear of the two bevel pixels on each edge.
        painter.drawRect(rect().adjusted(3, 3, -3, -3));
    }
}

void TItemPanel::setNick(const std::string& value) {
    m_record.Nick = value;
}

void TItemPanel::setPrice(double value) {
    m_record.Price = value;
    PriceLabel->setCaption(QString::fromUtf8("￥") + Text(FormatFixed(value, 2)));
}

void TItemPanel::setSPrice(double value) {
    m_record.SPrice = value;
    const QString shown = Text(FormatFixed(value, 2));
    OrigPriceLabel->setCaption(shown);
    // x = origin x + 7 × length + 2. For example "20.00" is 5 characters, so the label goes to 34
    // + 35 + 2 = 71.
    DiscountLabel->move(OrigPriceLabel->x() + kCharWidth * static_cast<int>(shown.size()) + 2,
                        DiscountLabel->y());
    // By this point the record already holds the refused value and the original price has been
    // redrawn. Only the discount text keeps its former value.
    if (const char* refusal = DiscountRefusal(m_record.Price, value))
        throw ArithmeticError(refusal);
    // This uses the stored Price, so the discount is only right for this deal when setPrice ran
    // before setSPrice.
    const double discount = Discount(m_record.Price, value);
    DiscountLabel->setCaption(QString::fromUtf8("元 ") + Text(FormatFixed(discount, 1)) +
                              QString::fromUtf8("折"));
}

void TItemPanel::setNum_iid(const std::string& value) {
    m_record.Num_iid = value;
}

void TItemPanel::setItemUrl(const std::string& value) {
    m_record.ItemUrl = value;
}

void TItemPanel::setSales_Num(int32_t value) {
    m_record.Sales_Num = value;
    const QString shown = QString::number(value);
    SalesNumLabel->setCaption(shown);
    // x = 200 − 7 × length − 5. For example "123" lands at 200 − 21 − 5 = 174, which ends just
    // before the caption.
    SalesNumLabel->move(BoughtCaption->x() - kCharWidth * static_cast<int>(shown.size()) - 5,
                        SalesNumLabel->y());
}

void TItemPanel::setStock(int32_t value) {
    m_record.Stock = value;
    // A stock equal to the buyer count is sold out: Stock 100 with Sales_Num 100 shows the
    // sold-out look. The test uses the stored Sales_Num, so Sales_Num has to be set first.
    if (value > m_record.Sales_Num) {
        m_look = Look::InStock;
        BuyButton->setVisible(true);
        BackImage->setPicture(m_inStockBack);
    } else {
        m_look = Look::SoldOut;
        BuyButton->setVisible(false);
        BackImage->setPicture(m_soldOutBack);
    }
}

void TItemPanel::setShort_Title(const std::string& value) {
    m_record.Short_Title = value;
    const QString text = Text(value);
    TitleBox->setText(text);
    // Keep the start of a long title in view: the box cuts at the right, it never scrolls.
    TitleBox->setCursorPosition(0);
    DealImage->setToolTip(PlainToolTip(ShortHint(text)));
}

void TItemPanel::setFull_Title(const std::string& value) {
    m_record.Full_Title = value;
}

void TItemPanel::setImagefile(const std::string& value) {
    // The picture of another deal never stays: until this one's is handed over, the
    // placeholder shows.
    if (value != m_record.Imagefile)
        DealImage->clear();
    m_record.Imagefile = value;
}

void TItemPanel::showPicture(const QImage& picture) {
    // Nothing here checks that the picture belongs to the current Imagefile; the caller has to
    // keep the two in step.
    DealImage->setPicture(picture);
}

void TItemPanel::setStop_time(DateTime value) {
    m_record.Stop_time = value;
}
