/*
 * Builds the fixed-size, frameless About dialog on the application skin. It shows the name, two
 * taglines, a description, the version and a clickable home-page label. The version text is filled
 * in by Form_Load, not by the constructor. Clicking the label opens HomePage through the shell,
 * and Close unloads the form.
 */
#include "mainwindow/frmAbout.h"

#include "common/AppTexts.h"
#include "mainwindow/AppSkin.h"
#include "platform/shell/ShellOpen.h"

frmAbout::frmAbout(QWidget* parent) : forms::Form(parent)
{
    setWindowTitle(QStringLiteral("About"));
    // A dialog of one size on its own skinned frame.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(420, 300);
    AppSkin::ApplyTo(*this);

    // The header line is Label1's, in the frame's caption strip; the frame
    // draws no caption of its own under it.
    fraAbout = new forms::FramePanel(QString(), this);
    // The panel covers the whole 420×300 dialog, so every label and the button are its children
    // and are drawn on its skin.
    fraAbout->setGeometry(0, 0, 420, 300);
    QWidget* f = fraAbout;

    auto label = [f](const QString& text, QRect geometry) {
        auto* l = new forms::Label(text, f);
        l->setGeometry(geometry);
        l->setWordWrap(true);
        return l;
    };
    // The label's height is titleHeight() - 2, which keeps it inside the frame's caption strip
    // beside the frame's icon area.
    Label1 = label(QStringLiteral("About Haulwise Download manager"),
                   QRect(42, 0, 362, fraAbout->titleHeight() - 2));
    Label1->setWordWrap(false);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // 8.25 × 1.15 gives about 9.49 points, in bold.
    Label1->setFont(forms::Skin::font(8.25 * 1.15, true));

    QFont lucida(QStringLiteral("Lucida Sans"));
    Label2 = label(QStringLiteral("Best Free Software"), QRect(16, 48, 388, 22));
    Label4 = label(QStringLiteral("Get the maximum of sharing sites"), QRect(16, 72, 388, 22));
    for (forms::Label* l : {Label2, Label4}) {
        // Each label gets its own size plus one. The same QFont is reused, but setFont takes the
        // value current at that call.
        lucida.setPointSize(l->font().pointSize() + 1);
        l->setFont(lucida);
    }
    Label3 = label(QStringLiteral("Haulwise Download manager is an easy to use tool to manage and download files from the "
                                  "most popular sharing websites like Rapidshare, Megaupload, Hotfile...etc, Also video "
                                  "sites like Youtube is supported. Enjoy this unique tool.."),
                   QRect(16, 102, 388, 96));
    // This stays empty until Form_Load writes AppVersion::Text into it.
    lblVer = label(QString(), QRect(16, 206, 200, 22));
    lblOptions = label(QStringLiteral("www.haulwise.example"), QRect(16, 232, 250, 22));
    lblOptions->setObjectName(QStringLiteral("lblOptions")); // the skin's link colour
    lblOptions->setCursor(Qt::PointingHandCursor);
    QFont underlined = lblOptions->font();
    underlined.setUnderline(true);
    lblOptions->setFont(underlined);

    cmdClose = new forms::SkinButton(f);
    cmdClose->setCaption(QStringLiteral("&Close"));
    cmdClose->setGeometry(316, 256, 88, 30);

    // Close is both the default and the cancel button, so Enter and Escape both close the dialog.
    setDefaultButton(cmdClose);
    setCancelButton(cmdClose);
    cmdClose->setFocus();

    connect(lblOptions, &forms::Label::Click, this, &frmAbout::lblOptions_Click);
    connect(cmdClose, &forms::SkinButton::Click, this, &frmAbout::cmdClose_Click);
}

QString frmAbout::HomePage()
{
    return QStringLiteral("http://www.haulwise.example/");
}

void frmAbout::Form_Load()
{
    lblVer->setText(AppVersion::Text());
}

void frmAbout::lblOptions_Click()
{
    shell::OpenDocument(HomePage());
}

void frmAbout::cmdClose_Click()
{
    Unload();
}
