#pragma once

#include "downloadlist/DownloadList.h"

#include <QString>

// Working-row access for the page handlers: a row that is gone, or a field
// that cannot be written, is a failure of the step (PageText::HandlerFailure).
// A file name put on a row loses its control characters.
namespace PipelineRow {

bool IsSiteCode(int code);
void Put(LinkCursor& row, LinkField field, const QString& value);
QString Get(const LinkCursor& row, LinkField field);

} // namespace PipelineRow
