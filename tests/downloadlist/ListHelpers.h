#pragma once

#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"

#include <QStringList>

namespace listtest {

// The LinkURLs of one site of the current list, in order.
inline QStringList siteLinks(int siteId)
{
    QStringList out;
    for (LinkCursor c = modDownSession::GetSiteItems(siteId); !c.Eof(); c.MoveNext())
        out << c.FieldText("LinkURL");
    return out;
}

// Link rows of all eight sites.
inline int linkCount()
{
    int n = 0;
    for (int s = 1; s <= SiteCount; ++s)
        n += modDownSession::GetSiteItems(s).RecordCount();
    return n;
}

} // namespace listtest
