#include "pipeline/PipelineRow.h"

#include "downloadlist/modFiles.h"
#include "pipeline/PageText.h"

namespace PipelineRow {

bool IsSiteCode(int code)
{
    return code >= 1 && code <= SiteCount;
}

void Put(LinkCursor& row, LinkField field, const QString& value)
{
    // Every service's name from a page or an address comes through here: it
    // loses its control characters before anything checks or saves it.
    const QString& text = field == LinkField::LocalFile ? modFiles::RemoveControlCharacters(value) : value;
    if (!row.SetField(field, text))
        throw PageText::HandlerFailure(row.LastError().toStdString());
}

QString Get(const LinkCursor& row, LinkField field)
{
    if (!row.HasRow())
        throw PageText::HandlerFailure("the working row is gone");
    return row.FieldText(field);
}

} // namespace PipelineRow
