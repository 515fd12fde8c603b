#include "mainwindow/frmCaptcha.h"

#include "downloadlist/modMain.h"
#include "platform/forms/Controls.h"
#include "platform/net/XMLHTTP.h"
#include "platform/shell/PublishedText.h"

#include <QBuffer>
#include <QEvent>
#include <QFont>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <unistd.h>

namespace {

// The page fetch takes no reply bigger than this, the picture's included.
constexpr qsizetype kMaxPictureBytes = net::XMLHTTP::MaxReplyBytes;

// The form's layout is given in pixels of a 96 dpi screen, for the classic
// dialog font.
QFont sansSerif(double pointSize, bool bold = false)
{
    return forms::Skin::font(pointSize, bold);
}

// The decoration bands behind the controls.
QPixmap band(int width, int height, const QColor& top, const QColor& bottom)
{
    QPixmap pm(width, height);
    QPainter painter(&pm);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    painter.fillRect(pm.rect(), g);
    return pm;
}

QIcon dialogIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 6, 28, 20, 4, 4);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(7, 20, 12, 12);
    painter.drawLine(12, 12, 17, 18);
    painter.drawLine(17, 18, 25, 10);
    return QIcon(pm);
}

QLabel* imageAt(QWidget* parent, const QRect& r, const QPixmap& pm)
{
    auto* img = new QLabel(parent);
    img->setGeometry(r);
    img->setPixmap(pm);
    return img;
}

QLabel* labelAt(QWidget* parent, const QRect& r, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(r);
    label->setFont(sansSerif(8.25));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

frmCaptcha::frmCaptcha(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Captcha"));
    setWindowIcon(dialogIcon());
    setFixedSize(351, 286);
    // Dark text for the light pictures, whatever the desktop's colours.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xe3, 0xe8, 0xf1));
    colours.setColor(QPalette::WindowText, QColor(0x1d, 0x20, 0x25));
    setPalette(colours);

    // Pictures first: the labels and controls lie on top of them.
    imgHeader = imageAt(this, QRect(0, 0, 350, 63), band(350, 63, QColor(0x2b, 0x5f, 0xa8), QColor(0x12, 0x33, 0x66)));
    imgMiddle = imageAt(this, QRect(0, 63, 350, 68), band(350, 68, QColor(0xf4, 0xf6, 0xfa), QColor(0xe3, 0xe8, 0xf1)));
    imgFooter = imageAt(this, QRect(0, 131, 350, 153), band(350, 153, QColor(0xe3, 0xe8, 0xf1), QColor(0xc9, 0xd3, 0xe3)));

    lblCaptchaCode = new QLabel(QStringLiteral("Captcha Code Required"), this);
    lblCaptchaCode->setGeometry(118, 32, 135, 13);
    lblCaptchaCode->setFont(sansSerif(8.25, true));
    lblCaptchaCode->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    picCaptcha = new QLabel(this);
    picCaptcha->setGeometry(94, 58, 163, 55);
    picCaptcha->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picCaptcha->setAutoFillBackground(true);

    Label1 = labelAt(this, QRect(7, 122, 344, 27),
                     QStringLiteral("MegaUpload requires that you enter the above captcha to continue download"));

    txtCaptcha = new QLineEdit(this);
    txtCaptcha->setGeometry(115, 159, 121, 30);
    txtCaptcha->setFont(sansSerif(12));
    txtCaptcha->installEventFilter(this);

    Label2 = labelAt(this, QRect(8, 202, 329, 41),
                     QStringLiteral("* Note:- MegaUpload offers each user 3 files to download without captcha until "
                                    "the internet IP changes"));

    cmdProceed = new QPushButton(QStringLiteral("&Proceed"), this);
    cmdProceed->setGeometry(136, 241, 92, 30);
    // Enter belongs to the text box: on an empty box it must not press the button.
    cmdProceed->setAutoDefault(false);
    cmdProceed->setDefault(false);
    connect(cmdProceed, &QPushButton::clicked, this, [this] { cmdProceed_Click(); });
}

frmCaptcha::~frmCaptcha() = default;

std::optional<QString> frmCaptcha::Ask(QWidget* owner)
{
    // On the heap with a guard: the owner may go away while the dialog runs.
    QPointer<frmCaptcha> dialog = new frmCaptcha(owner);
    dialog->exec();
    if (!dialog)
        return std::nullopt;
    const bool confirmed = dialog->ConfirmedText().has_value();
    const QString text = dialog->ConfirmedText().value_or(QString());
    delete dialog.data();
    return confirmed ? std::optional<QString>(text) : std::nullopt;
}

QString frmCaptcha::CaptchaFile()
{
    return modMain::DataFolder() + u'/' + QLatin1String(modMain::CaptchaFileName);
}

void frmCaptcha::Form_Activate()
{
    txtCaptcha->setFocus(Qt::ActiveWindowFocusReason);
    // Only a regular file of bounded size, opened without following a link
    // and without blocking: whatever else is put under the name (a FIFO, a
    // link to another file) shows nothing and never hangs the window.
    QByteArray bytes;
    if (const int folder = modMain::OpenDataFolder(); folder >= 0) {
        bytes = shell::PublishedText::Read(folder, modMain::CaptchaFileName, kMaxPictureBytes);
        ::close(folder);
    }
    // The content decides the format: the service may send any picture, or none.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        picCaptcha->clear();
    else
        picCaptcha->setPixmap(QPixmap::fromImage(image));
}

bool frmCaptcha::txtCaptcha_KeyDown(int KeyCode)
{
    if (KeyCode != 13)
        return false;
    if (!txtCaptcha->text().isEmpty())
        cmdProceed_Click();
    return true;
}

void frmCaptcha::cmdProceed_Click()
{
    m_confirmed = txtCaptcha->text();
    accept();
}

void frmCaptcha::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

bool frmCaptcha::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtCaptcha && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && txtCaptcha_KeyDown(13))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
