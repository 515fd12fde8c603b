#include "mainwindow/HandoffReceiver.h"

#include "common/LinkHandoff.h"
#include "mainwindow/frmMain.h"

namespace HandoffReceiver {

bool IsPrefixed(const QString& text)
{
    return text.size() >= PrefixLength && text.left(PrefixLength).toUpper() == LinkHandoff::Prefix;
}

QString LinkText(const QString& text)
{
    return IsPrefixed(text) ? text.mid(PrefixLength) : text;
}

void txtCapture_Change(frmMain& form)
{
    const QString text = form.txtCapture->Text();
    if (text.isEmpty())
        return;
    if (!(IsPrefixed(text) && form.DoNothing))
        form.ParseLinks(LinkText(text), false, true);
    form.txtCapture->setText(QString());
    if (form.StartAfterCatch)
        form.StartAllDownloads();
}

} // namespace HandoffReceiver
