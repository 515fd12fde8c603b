#include "pipeline/PipelineRow.h"

#include "pipeline/PageText.h"

namespace PipelineRow {

bool IsSiteCode(int code)
{
    return code >= 1 && code <= SiteCount;
}

void Put(LinkCursor& row, LinkField field, const QString& value)
{
    if (!row.SetField(field, value))
        throw PageText::HandlerFailure(row.LastError().toStdString());
}

QString Get(const LinkCursor& row, LinkField field)
{
    if (!row.HasRow())
        throw PageText::HandlerFailure("the working row is gone");
    return row.FieldText(field);
}

} // namespace PipelineRow
